// Space-to-space transforms: the arithmetic is exactly that of the product with a translation matrix.
#include "math/SpaceTransform.h"
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Plane.h"
#include "math/Quat.h"
#include "math/dMat4.h"
#include "math/dVec3.h"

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

        Morvantis::AABB AABB(const Morvantis::AABB& box, const Mat4& src, const Mat4& dst)
        {
            return Enclose(box, [&src, &dst](const Vec3& p) { return Point(p, src, dst); });
        }
    }
}
