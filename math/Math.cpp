// Scalar math functions of the engine.
#include "math/Math.h"

namespace Morvantis
{
    namespace Math
    {
        std::string Hex(int64_t i)
        {
            static const char digits[] = "0123456789abcdef";
            // Written from the unsigned bits so a negative value still gives 16 digits.
            uint64_t value = uint64_t(i);
            std::string text(16, '0');
            for (int n = 15; n >= 0 && value != 0; --n)
            {
                text[size_t(n)] = digits[value & 15];
                value >>= 4;
            }
            return "0x" + text;
        }
    }
}
