// Scalar math functions of the engine: angles in degrees, interpolation, rounding, random numbers.
#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace Morvantis
{
    class Vec3;

    namespace Math
    {
        // Cut after ten decimals on purpose: rotations everywhere depend on these exact factors.
        constexpr double DegreesToRadians = 0.0174532925;
        constexpr double RadiansToDegrees = 57.2957795785523;
        // Slightly below ln 2; Log2 and Pow2 depend on it.
        constexpr double Ln2 = 0.693147;

        float Abs(float x);
        float Sgn(float x);
        float Min(float a, float b);
        float Max(float a, float b);
        Vec3 Min(const Vec3& a, const Vec3& b);
        Vec3 Max(const Vec3& a, const Vec3& b);
        float Clamp(float x, float lo, float hi);
        float Round(float x);
        float Log2(float x);
        int Pow2(int n);
        double Mod(double a, double b);
        float Lerp(float a, float b, float t);
        float Inc(float target, float current, float step);
        float Curve(float target, float current, float divisions);
        float DeltaAngle(float a, float b);
        float IncAngle(float target, float current, float step);
        float CurveAngle(float target, float current, float divisions);
        float Radians(float degrees);
        float Degrees(float radians);
        // The double forms take their angle by reference and only read it.
        double Sin(double& angle);
        double Cos(double& angle);
        double Tan(double& angle);
        float Sin(float angle);
        float Cos(float angle);
        float Tan(float angle);
        float ASin(float x);
        float ACos(float x);
        float ATan(float x);
        float ATan2(float y, float x);
        float Random(float max = 1.0f);
        float Random(float min, float max);
        float Rnd(float min, float max);
        void SeedRandom(int seed);
        // A number as an integer of the given width in bits: NaN and infinities give 0, other values
        // truncate toward zero and wrap modulo 2^bits, so no conversion is undefined.
        uint64_t WrapInteger(double value, int bits);
        // A result taken wide, stored as an int: beyond the ints it becomes the nearer end. Sums and
        // differences of a script's pixel coordinates and sizes, which may lie at the ints' ends,
        // are taken in int64_t (or computed as floats) and stored through these.
        inline int ClampToInt(int64_t value) { return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : int(value); }
        // Truncates toward zero as a cast does; NaN gives 0.
        inline int ClampToInt(double value)
        {
            if (!(value == value)) return 0;
            return value <= double(INT_MIN) ? INT_MIN : value >= double(INT_MAX) ? INT_MAX : int(value);
        }

        // "0x" and exactly 16 lower-case hexadecimal digits; meant for addresses (i >= 0).
        std::string Hex(int64_t i);

        // Helpers shared by the value types' text forms and text constructors.
        // Reads up to count comma-separated numbers (strtod, a piece without a number gives 0); with
        // repeatlast, missing trailing values repeat the last one read, else they are left alone.
        // Returns how many pieces were read (0 for the empty text: values are left alone).
        int ReadComponents(const std::string& text, double* values, int count, bool repeatlast = true);
        // The printf text of a format with float or double arguments, never cut short.
        std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
        // "_{a,b,...}" with each value as String::FromDouble writes it.
        std::string DebugComponents(const double* values, int count);
        // A strict weak ordering on floats for sorted containers: NaN after every number.
        inline bool Less(double a, double b) { return a < b || (a == a && b != b); }
        // Lexicographic Less over the components in order.
        inline bool LessInOrder(std::initializer_list<double> a, std::initializer_list<double> b)
        {
            for (auto p = a.begin(), q = b.begin(); p != a.end() && q != b.end(); ++p, ++q)
            {
                if (Less(*p, *q)) return true;
                if (Less(*q, *p)) return false;
            }
            return false;
        }
    }
}
