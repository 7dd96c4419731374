// Comparing float vectors within a tolerance, with the vector in the failure text.
#pragma once

#include "math/Vec3.h"

#include <gtest/gtest.h>

#include <cmath>

inline ::testing::AssertionResult Near(const Morvantis::Vec3& v, float x, float y, float z, float tolerance = 1e-4f)
{
    if (std::fabs(v.x - x) <= tolerance && std::fabs(v.y - y) <= tolerance && std::fabs(v.z - z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
