// The 3x3 float matrix.
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Math.h"

namespace Morvantis
{
    namespace
    {
        // Row r of the right operand mapped through a, summed x, y, z in order.
        Vec3 MapRow(const Mat3& a, const Vec3& r)
        {
            // Equals r.x * a.i + r.y * a.j + r.z * a.k; the brackets fix the float rounding order.
            return Vec3((r.x * a.i.x + r.y * a.j.x) + r.z * a.k.x, (r.x * a.i.y + r.y * a.j.y) + r.z * a.k.y,
                        (r.x * a.i.z + r.y * a.j.z) + r.z * a.k.z);
        }
    }

    Mat3::Mat3(const Mat4& m) : i(m.i.x, m.i.y, m.i.z), j(m.j.x, m.j.y, m.j.z), k(m.k.x, m.k.y, m.k.z) {}

    Mat3 Mat3::Inverse() const
    {
        // The cofactors below are already transposed and only need scaling by d. For a diagonal of
        // 2, 4, 5 the determinant is 40 and the first element is 4 * 5 / 40 = 0.5.
        float d = 1 / GetDeterminant();
        return Mat3(Vec3((j.y * k.z - j.z * k.y) * d, -(i.y * k.z - i.z * k.y) * d, (i.y * j.z - i.z * j.y) * d),
                    Vec3(-(j.x * k.z - j.z * k.x) * d, (i.x * k.z - i.z * k.x) * d, -(i.x * j.z - i.z * j.x) * d),
                    Vec3((j.x * k.y - j.y * k.x) * d, -(i.x * k.y - i.y * k.x) * d, (i.x * j.y - i.y * j.x) * d));
    }

    Mat3 Mat3::Transpose() const
    {
        // For a pure rotation this equals the inverse, without the division.
        return Mat3(Vec3(i.x, j.x, k.x), Vec3(i.y, j.y, k.y), Vec3(i.z, j.z, k.z));
    }

    float Mat3::GetDeterminant() const
    {
        // Expanded along row i; a negative result means the matrix mirrors.
        return i.x * (j.y * k.z - j.z * k.y) - i.y * (j.x * k.z - j.z * k.x) + i.z * (j.x * k.y - j.y * k.x);
    }

    std::string Mat3::ToString() const
    {
        return Math::Format("%f, %f, %f; %f, %f, %f; %f, %f, %f;", i.x, i.y, i.z, j.x, j.y, j.z, k.x, k.y, k.z);
    }

    // Operand order matters: m acts first, then this matrix.
    Mat3 Mat3::operator*(const Mat3& m) const { return Mat3(MapRow(*this, m.i), MapRow(*this, m.j), MapRow(*this, m.k)); }

    bool Mat3::operator<(const Mat3& m) const
    {
        // Both lists must name the elements in the same order, or the comparison stops being a
        // consistent ordering.
        return Math::LessInOrder({i.x, i.y, i.z, j.x, j.y, j.z, k.x, k.y, k.z},
                                 {m.i.x, m.i.y, m.i.z, m.j.x, m.j.y, m.j.z, m.k.x, m.k.y, m.k.z});
    }
}
