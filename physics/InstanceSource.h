// What an instanced shape asks of its owner whenever the library wants its faces in a box: the
// matrices of the instances whose template may meet that box. Vegetation layers answer it.
#pragma once

#include "math/AABB.h"
#include "math/Mat4.h"

#include <vector>

namespace Morvantis
{
    class InstanceSource
    {
    public:
        // Appends the matrices (shape space) and returns how many it appended.
        virtual int ListInstances(const AABB& box, std::vector<Mat4>& out) = 0;

    protected:
        ~InstanceSource() = default;
    };
}
