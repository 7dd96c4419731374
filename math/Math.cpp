// Scalar math functions of the engine.
#include "math/Math.h"
#include "math/MersenneTwister.h"
#include "math/Vec3.h"
#include "core/String.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // The one process-wide generator; drawn from on the main thread only.
        MersenneTwister generator;

        // float to int as the processor truncates: NaN and out-of-range values give the most negative int.
        int Truncate(double x)
        {
            // The bounds are open and one beyond the int range because truncation drops the
            // fraction: 2147483647.5 still gives 2147483647. The negated form also catches NaN,
            // and the cast below would be undefined for whatever is caught.
            if (!(x > double(INT_MIN) - 1.0 && x < double(INT_MAX) + 1.0)) return INT_MIN;
            return int(x);
        }
    }

    namespace Math
    {
        float Abs(float x) { return x < 0 ? -x : x; }
        // Zero counts as positive: the result is 1 or -1, not 0.
        float Sgn(float x) { return x < 0 ? -1.0f : 1.0f; }
        // With a NaN the comparison fails and b is returned, while Max returns a, so argument
        // order matters there.
        float Min(float a, float b) { return a < b ? a : b; }
        float Max(float a, float b) { return b > a ? b : a; }

        Vec3 Min(const Vec3& a, const Vec3& b)
        {
            return Vec3(Min(a.x, b.x), Min(a.y, b.y), Min(a.z, b.z));
        }

        Vec3 Max(const Vec3& a, const Vec3& b)
        {
            return Vec3(Max(a.x, b.x), Max(a.y, b.y), Max(a.z, b.z));
        }

        float Clamp(float x, float lo, float hi)
        {
            // The upper bound is applied last and wins if the bounds are crossed: x = 4, lo = 5,
            // hi = 3 gives 3.
            float t = lo > x ? lo : x;
            return hi < t ? hi : t;
        }

        float Round(float x)
        {
            float f = std::floor(x);
            // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
            if (x - f < 0.5f) return f;
            return std::ceil(x);
        }

        float Log2(float x)
        {
            // Zero gives 0 instead of negative infinity, which makes Pow2(0) equal 1.
            if (x == 0) return 0;
            return float(std::log(double(x)) / Ln2);
        }

        int Pow2(int n)
        {
            // Cutting the logarithm's fraction picks the lower power: 100 gives 6.64, then 6, then
            // 64. A negative n has a NaN logarithm, which Truncate turns into the most negative
            // int, and the power then becomes 0.
            int k = Truncate(Log2(float(n)));
            float p = float(std::pow(2.0, double(k)));
            return Truncate(Round(p));
        }

        double Mod(double a, double b)
        {
            double whole;
            double r = std::modf(a / b, &whole) * b;
            // The remainder takes the sign of a, so with a positive b it is lifted by one period:
            // Mod(-30, 360) gives 330.
            if (r < 0) return r + b;
            return r;
        }

        float Lerp(float a, float b, float t)
        {
            // t is not clamped, so values outside 0 to 1 extrapolate.
            return float((1.0 - t) * a + double(t * b));
        }

        float Inc(float target, float current, float step)
        {
            // Min and Max stop the move at the target: from 8 towards 10 by 5 gives 10. The step
            // must not be negative, or the value moves away; IncAngle takes its magnitude instead.
            if (target > current) return Min(target, current + step);
            return Max(target, current - step);
        }

        float Curve(float target, float current, float divisions)
        {
            // Covers one part in divisions of the remaining way, so 0 towards 10 with 4 gives 2.5,
            // then 4.375. Divisions below 1 count as 1 and land on the target.
            return current + (target - current) / Max(1.0f, divisions);
        }

        namespace
        {
            // Steps shared by DeltaAngle and CurveAngle: b moved by a turn where that is shorter, and the turn.
            void ShortestTurn(float a, float b, float& bmoved, float& turn)
            {
                // Both angles must already be wrapped to one turn. With a = 350 and b = 10, 340
                // exceeds 20, so b becomes 370 and the turn 20.
                if (a - b > b + 360.0f - a)
                {
                    bmoved = b + 360.0f;
                    turn = bmoved - a;
                }
                else
                {
                    bmoved = b;
                    turn = b - a;
                }
                // The opposite crossing: a = 10 and b = 350 start with a turn of 340, which
                // exceeds 20 and becomes -20.
                if (turn > a + 360.0f - bmoved) turn = bmoved - (a + 360.0f);
            }
        }

        float DeltaAngle(float a, float b)
        {
            float bmoved, turn;
            ShortestTurn(float(Mod(a, 360)), float(Mod(b, 360)), bmoved, turn);
            return turn;
        }

        float IncAngle(float target, float current, float step)
        {
            // This is current minus target, so a positive d means stepping down. Current is not
            // wrapped: from 350 towards 10 by 30 gives 370.
            float d = DeltaAngle(target, current);
            float s = step < 0 ? -step : step;
            if (d > 0) return current - Min(s, d);
            if (d < 0) return current + Min(s, -d);
            return current;
        }

        float CurveAngle(float target, float current, float divisions)
        {
            float bmoved, turn;
            ShortestTurn(float(Mod(target, 360)), float(Mod(current, 360)), bmoved, turn);
            // Starts from the shifted angle so the path crosses 0 the short way; the result is not
            // wrapped and can reach 360 or more.
            return bmoved - turn / Max(1.0f, divisions);
        }

        float Radians(float degrees) { return float(degrees * DegreesToRadians); }
        float Degrees(float radians) { return float(radians * RadiansToDegrees); }

        // The non-const reference binds only to double variables, which keep full precision; a
        // double literal or temporary goes to the float overload. The angle is not changed.
        double Sin(double& angle) { return std::sin(DegreesToRadians * angle); }
        double Cos(double& angle) { return std::cos(DegreesToRadians * angle); }
        double Tan(double& angle) { return std::tan(DegreesToRadians * angle); }
        float Sin(float angle) { return float(std::sin(DegreesToRadians * angle)); }
        float Cos(float angle) { return float(std::cos(DegreesToRadians * angle)); }
        float Tan(float angle) { return float(std::tan(DegreesToRadians * angle)); }
        // Input outside -1 to 1 gives NaN, for ACos too, so clamp a computed cosine that may have
        // rounded past 1.
        float ASin(float x) { return float(std::asin(double(x)) * RadiansToDegrees); }
        float ACos(float x) { return float(std::acos(double(x)) * RadiansToDegrees); }
        float ATan(float x) { return float(std::atan(double(x)) * RadiansToDegrees); }
        float ATan2(float y, float x) { return float(std::atan2(double(y), double(x)) * RadiansToDegrees); }

        float Random(float max) { return Rnd(0, max); }
        float Random(float min, float max) { return Rnd(min, max); }

        float Rnd(float min, float max)
        {
            // Each draw advances the shared generator, so an added call shifts the numbers all
            // later callers get.
            float u = float(generator.NextClosed());
            return (max - min) * u + min;
        }

        void SeedRandom(int seed) { generator.Seed(uint32_t(seed)); }

        uint64_t WrapInteger(double value, int bits)
        {
            if (!std::isfinite(value)) return 0;
            const double two64 = 18446744073709551616.0, two63 = 9223372036854775808.0;
            // fmod is exact; the shifted values are multiples of 2^11 below 2^63, so exact too.
            double m = std::fmod(std::trunc(value), two64);
            // Brings the value into the signed 64-bit range, since converting a double outside it
            // is undefined. The unsigned cast then gives two's complement bits: -1 with 8 bits
            // masks to 255.
            if (m >= two63) m -= two64;
            else if (m < -two63) m += two64;
            uint64_t wrapped = uint64_t(int64_t(m));
            // A shift by 64 would be undefined, so the full width skips the mask.
            if (bits < 64) wrapped &= (uint64_t(1) << bits) - 1;
            return wrapped;
        }

        std::string Hex(int64_t i)
        {
            static const char digits[] = "0123456789abcdef";
            // Written from the unsigned bits so a negative value still gives 16 digits.
            uint64_t value = uint64_t(i);
            std::string text(16, '0');
            // Fills from the right and stops once the value is used up, leaving the zeros as
            // padding: 255 ends in 00ff.
            for (int n = 15; n >= 0 && value != 0; --n)
            {
                text[size_t(n)] = digits[value & 15];
                value >>= 4;
            }
            return "0x" + text;
        }

        int ReadComponents(const std::string& text, double* values, int count, bool repeatlast)
        {
            std::vector<std::string> pieces = String::Split(text, ",");
            int n = 0;
            for (; n < count && n < int(pieces.size()); ++n)
                values[n] = std::strtod(pieces[size_t(n)].c_str(), nullptr);
            // "1,2" with count 4 fills 1, 2, 2, 2 but still returns 2, the number read. Without
            // repeatlast the remaining values keep what the caller put there.
            if (n > 0 && repeatlast)
                for (int m = n; m < count; ++m) values[m] = values[n - 1];
            return n;
        }

        std::string Format(const char* format, ...)
        {
            char buffer[1024];
            va_list args;
            va_start(args, format);
            int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
            va_end(args);
            if (length < 0) return "";
            // vsnprintf reports the full length even when it cut the text, and a length of 1024
            // already lacks room for the terminator.
            if (size_t(length) < sizeof(buffer)) return std::string(buffer, size_t(length));
            // Huge doubles print long: give them the room instead of cutting the text.
            std::string text(size_t(length) + 1, '\0');
            // The first pass used up the argument list, so it must be started again before the
            // second.
            va_start(args, format);
            std::vsnprintf(&text[0], text.size(), format, args);
            va_end(args);
            text.resize(size_t(length));
            return text;
        }

        std::string DebugComponents(const double* values, int count)
        {
            std::string text = "_{";
            for (int n = 0; n < count; ++n)
            {
                if (n > 0) text += ",";
                text += String::FromDouble(values[n]);
            }
            return text + "}";
        }
    }
}
