// Scalar math functions of the engine.
#pragma once

#include <cstdint>
#include <string>

namespace Morvantis
{
    namespace Math
    {
        // "0x" and exactly 16 lower-case hexadecimal digits; meant for addresses (i >= 0).
        std::string Hex(int64_t i);
    }
}
