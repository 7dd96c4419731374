// The rotation quaternion, the bridge between matrices and Euler angles in degrees.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    class Vec3;

    class Quat final : public Object
    {
    public:
        float x = 0, y = 0, z = 0, w = 1;

        Quat() {}
        Quat(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
        // Euler angles (pitch, yaw, roll) in degrees.
        explicit Quat(const Vec3& angles);
        // An angle in degrees about an axis (not normalised).
        Quat(float angle, const Vec3& axis);
        explicit Quat(const std::string& text);

        std::string GetClassName() override { return "Quat"; }
        std::string ToString() override;

        // The conjugate: the inverse of a unit quaternion only.
        Quat Inverse() const { return Quat(-x, -y, -z, w); }
        // The Hamilton product this * q: q's rotation first.
        Quat Multiply(const Quat& q) const;
        Quat operator*(const Quat& q) const { return Multiply(q); }
        Quat Cross(const Vec3& v) const;
        float Dot(const Quat& q) const { return ((x * q.x + y * q.y) + z * q.z) + w * q.w; }
        Quat Normalize() const;
        Quat Slerp(const Quat& q, float t) const;
        void GetAxisAngle(Vec3& axis) const;
        // The angular velocity in degrees per unit of dt that turns q0 into q1.
        static Vec3 CalcAverageOmega(const Quat& q0, const Quat& q1, double dt);
    };
}
