// Conversions between the engine's math values and Bullet's, for the physics driver files only.
#pragma once

#include "math/Mat4.h"
#include "math/Vec3.h"

#include <LinearMath/btTransform.h>

namespace Morvantis
{
    inline btVector3 ToLibrary(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

    inline Vec3 FromLibrary(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

    // Rows i, j, k of a matrix are the images of the axes: Bullet's basis holds them as columns.
    inline btTransform ToLibrary(const Mat4& m)
    {
        btMatrix3x3 basis(m.i.x, m.j.x, m.k.x, m.i.y, m.j.y, m.k.y, m.i.z, m.j.z, m.k.z);
        return btTransform(basis, btVector3(m.t.x, m.t.y, m.t.z));
    }

    // In place, for the per-step paths: no temporaries.
    inline void CopyFromLibrary(const btVector3& v, Vec3& out)
    {
        out.x = v.x();
        out.y = v.y();
        out.z = v.z();
    }

    inline void CopyFromLibrary(const btTransform& transform, Mat4& out)
    {
        const btMatrix3x3& b = transform.getBasis();
        const btVector3& o = transform.getOrigin();
        out.i.x = b[0].x(), out.i.y = b[1].x(), out.i.z = b[2].x(), out.i.w = 0;
        out.j.x = b[0].y(), out.j.y = b[1].y(), out.j.z = b[2].y(), out.j.w = 0;
        out.k.x = b[0].z(), out.k.y = b[1].z(), out.k.z = b[2].z(), out.k.w = 0;
        out.t.x = o.x(), out.t.y = o.y(), out.t.z = o.z(), out.t.w = 1;
    }

    inline Mat4 FromLibrary(const btTransform& transform)
    {
        const btMatrix3x3& b = transform.getBasis();
        const btVector3& o = transform.getOrigin();
        return Mat4(b[0].x(), b[1].x(), b[2].x(), 0, b[0].y(), b[1].y(), b[2].y(), 0, b[0].z(), b[1].z(), b[2].z(), 0,
                    o.x(), o.y(), o.z(), 1);
    }
}
