// A screenshot read back for probing: the player's 24-bit TGA, rows bottom first, as pixels
// addressed from the top-left corner like 2D drawing.
#pragma once

#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace MorvantisTest
{
    struct TgaFrame
    {
        std::string bytes;
        int width = 0;
        int height = 0;

        explicit TgaFrame(const std::string& path) : bytes(ReadFile(path))
        {
            if (bytes.size() < 18) return;
            width = (unsigned char)bytes[12] | ((unsigned char)bytes[13] << 8);
            height = (unsigned char)bytes[14] | ((unsigned char)bytes[15] << 8);
            if (bytes.size() != 18 + size_t(width) * size_t(height) * 3) width = height = 0;
        }

        // Channel 0 red, 1 green, 2 blue of the pixel at (x, y) from the top; -1 outside.
        int At(int x, int y, int channel) const
        {
            if (x < 0 || y < 0 || x >= width || y >= height) return -1;
            size_t at = 18 + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3;
            return (unsigned char)bytes[at + size_t(2 - channel)];
        }

        // Whether the pixel is within 2 of (r, g, b).
        bool Is(int x, int y, int r, int g, int b) const
        {
            return std::abs(At(x, y, 0) - r) <= 2 && std::abs(At(x, y, 1) - g) <= 2 && std::abs(At(x, y, 2) - b) <= 2;
        }

        // Within 3 of (r, g, b) in every channel; else what the pixel holds.
        ::testing::AssertionResult Near(int x, int y, int r, int g, int b) const
        {
            int got[3] = {At(x, y, 0), At(x, y, 1), At(x, y, 2)};
            if (std::abs(got[0] - r) <= 3 && std::abs(got[1] - g) <= 3 && std::abs(got[2] - b) <= 3)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is (" << got[0] << ", " << got[1] << ", "
                                                 << got[2] << "), not (" << r << ", " << g << ", " << b << ")";
        }
    };
}
