// Space-to-space transforms: the arithmetic is exactly that of the product with a translation matrix.
#include "math/SpaceTransform.h"
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Plane.h"
#include "math/Quat.h"
#include "math/dMat4.h"
#include "math/dVec3.h"

#include <cmath>
#include <xmmintrin.h>

namespace Morvantis
{
    namespace
    {
        Mat4 WithoutTranslation(Mat4 m)
        {
            m.t.x = m.t.y = m.t.z = 0;
            return m;
        }

        Mat4 RotationOnly(Mat4 m)
        {
            m.t = Vec4(0, 0, 0, 1);
            return m;
        }

        // A point as plain floats.
        struct Corner
        {
            float x, y, z;
        };

        // The rows of a matrix as four-float lanes (w unused).
        struct Rows
        {
            __m128 i, j, k, t;
            explicit Rows(const Mat4& m)
                : i(_mm_loadu_ps(&m.i.x)), j(_mm_loadu_ps(&m.j.x)), k(_mm_loadu_ps(&m.k.x)), t(_mm_loadu_ps(&m.t.x))
            {
            }
        };

        // One corner from its three products with src's rows, carried on by the inverse.
        inline __m128 CarryCorner(__m128 a, __m128 b, __m128 d, const Rows& s, const Rows& n)
        {
            __m128 p = _mm_add_ps(_mm_add_ps(_mm_add_ps(a, b), d), s.t);
            __m128 x = _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0));
            __m128 y = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
            __m128 z = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, n.i), _mm_mul_ps(y, n.j)), _mm_mul_ps(z, n.k)), n.t);
        }

        // The corners of the box around the eight corners carried into world space by src and out of
        // it by the inverse of dst, in the order of the entity form. Each lane does the sums of Mat4's
        // product with a point in its order, ((x * i + y * j) + z * k) + t, so the corners are those
        // of the point products to the bit; the products of a corner coordinate with src are made
        // once for the two values it takes. minps and maxps keep the old value unless the new one is
        // smaller or larger, as comparisons one by one would.
        void EncloseCarried(const AABB& box, const Mat4& src, const Mat4& inverse, Corner& low, Corner& high)
        {
            const Rows s(src), n(inverse);
            const __m128 x0 = _mm_mul_ps(_mm_set1_ps(box.min.x), s.i), x1 = _mm_mul_ps(_mm_set1_ps(box.max.x), s.i);
            const __m128 y0 = _mm_mul_ps(_mm_set1_ps(box.min.y), s.j), y1 = _mm_mul_ps(_mm_set1_ps(box.max.y), s.j);
            const __m128 z0 = _mm_mul_ps(_mm_set1_ps(box.min.z), s.k), z1 = _mm_mul_ps(_mm_set1_ps(box.max.z), s.k);
            __m128 lowest = CarryCorner(x0, y0, z0, s, n), highest = lowest;
            const __m128 corners[7] = {CarryCorner(x1, y0, z0, s, n), CarryCorner(x1, y1, z0, s, n),
                                       CarryCorner(x1, y1, z1, s, n), CarryCorner(x0, y1, z1, s, n),
                                       CarryCorner(x0, y0, z1, s, n), CarryCorner(x0, y1, z0, s, n),
                                       CarryCorner(x1, y0, z1, s, n)};
            for (const __m128& q : corners)
            {
                lowest = _mm_min_ps(q, lowest);
                highest = _mm_max_ps(q, highest);
            }
            float l[4], h[4];
            _mm_storeu_ps(l, lowest);
            _mm_storeu_ps(h, highest);
            low = {l[0], l[1], l[2]};
            high = {h[0], h[1], h[2]};
        }

        AABB EncloseCarried(const AABB& box, const Mat4& src, const Mat4& inverse)
        {
            Corner low, high;
            EncloseCarried(box, src, inverse, low, high);
            AABB result = box;
            result.min = Vec3(low.x, low.y, low.z);
            result.max = Vec3(high.x, high.y, high.z);
            result.Update();
            return result;
        }

        // World space as a destination: its inverse, made once.
        const Mat4& WorldInverse()
        {
            static const Mat4 inverse = Mat4().Inverse();
            return inverse;
        }
    }

    namespace SpaceTransform
    {
        // The translation row of a product with a translation matrix is the matrix applied to the
        // point (the w term adds 1 * t exactly): the same sums without building the products.
        Vec3 Point(float x, float y, float z, const Mat4& src, const Mat4& dst)
        {
            return dst.Inverse() * (src * Vec3(x, y, z));
        }

        Vec3 Point(const Vec3& point, const Mat4& src, const Mat4& dst) { return Point(point.x, point.y, point.z, src, dst); }

        Vec3 Point(float x, float y, float z, Mat4* src, Mat4* dst)
        {
            Vec3 p(x, y, z);
            if (src) p = *src * p;
            if (dst) p = dst->Inverse() * p;
            return p;
        }

        Vec3 Point(const Vec3& point, Mat4* src, Mat4* dst) { return Point(point.x, point.y, point.z, src, dst); }

        dVec3 Point(double x, double y, double z, const dMat4& src, const dMat4& dst)
        {
            dMat4 m;
            m.SetTranslation(x, y, z);
            m = src.Multiply(m);
            dMat4 w;
            w.SetTranslation(m.t.x, m.t.y, m.t.z);
            m = dst.Inverse() * w;
            return dVec3(m.t.x, m.t.y, m.t.z);
        }

        dVec3 Point(const dVec3& point, const dMat4& src, const dMat4& dst)
        {
            return Point(point.x, point.y, point.z, src, dst);
        }

        Vec3 Vector(float x, float y, float z, const Mat4& src, const Mat4& dst)
        {
            Vec3 v(x, y, z);
            const Mat4 identity;
            if (src != identity) v = WithoutTranslation(src) * v;
            if (dst != identity) v = RotationOnly(dst.Inverse()) * v;
            return v;
        }

        Vec3 Vector(const Vec3& vector, const Mat4& src, const Mat4& dst) { return Vector(vector.x, vector.y, vector.z, src, dst); }

        Vec3 Normal(float x, float y, float z, const Mat4& src, const Mat4& dst)
        {
            Vec3 v = Vector(x, y, z, src, dst);
            v /= v.Length();
            return v;
        }

        Vec3 Normal(const Vec3& normal, const Mat4& src, const Mat4& dst) { return Normal(normal.x, normal.y, normal.z, src, dst); }

        Quat Rotation(const Quat& rotation, const Mat4& src, const Mat4& dst)
        {
            Mat4 b;
            b.SetQuaternion(rotation);
            Quat r = (WithoutTranslation(src) * b).GetQuaternion();
            b.SetQuaternion(r);
            return (WithoutTranslation(dst.Inverse()) * b).GetQuaternion();
        }

        Quat RotationViaEuler(const Quat& rotation, const Mat4& src, const Mat4& dst)
        {
            Mat4 b;
            b.SetQuaternion(rotation);
            Quat r((RotationOnly(src) * b).GetRotation());
            b.SetQuaternion(r);
            return Quat((RotationOnly(dst.Inverse()) * b).GetRotation());
        }

        Vec3 Rotation(const Vec3& angles, const Mat4& src, const Mat4& dst)
        {
            return Vec3(RotationViaEuler(Quat(angles), src, dst));
        }

        Vec3 Rotation(float pitch, float yaw, float roll, const Mat4& src, const Mat4& dst)
        {
            return Rotation(Vec3(pitch, yaw, roll), src, dst);
        }

        Morvantis::Plane Plane(const Morvantis::Plane& plane, const Mat4& src, const Mat4& dst)
        {
            Vec3 p = Point(-plane.a * plane.d, -plane.b * plane.d, -plane.c * plane.d, src, dst);
            Vec3 n = Normal(plane.GetNormal(), src, dst);
            return Morvantis::Plane(p, n);
        }

        void WorldAABB(const Morvantis::AABB& box, const Mat4& src, Morvantis::AABB& result)
        {
            Corner low, high;
            EncloseCarried(box, src, WorldInverse(), low, high);
            // What assigning a copy of box with these corners, updated, leaves: the same sums as
            // AABB::Update, and no user data but the box's own.
            result.userdata = box.userdata;
            result.min.x = low.x, result.min.y = low.y, result.min.z = low.z;
            result.max.x = high.x, result.max.y = high.y, result.max.z = high.z;
            Vec3 &size = result.size, &center = result.center;
            size.x = high.x - low.x, size.y = high.y - low.y, size.z = high.z - low.z;
            center.x = float(double(low.x) + double(size.x) * 0.5);
            center.y = float(double(low.y) + double(size.y) * 0.5);
            center.z = float(double(low.z) + double(size.z) * 0.5);
            result.radius = std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z) * 0.5f;
            result.min.userdata = result.max.userdata = size.userdata = center.userdata = nullptr;
        }

        Morvantis::AABB AABB(const Morvantis::AABB& box, const Mat4& src, const Mat4& dst)
        {
            return EncloseCarried(box, src, dst.Inverse());
        }
    }
}
