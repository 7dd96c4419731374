// The rules that Mat4 and its double twin dMat4 share, written once over the element type. Only the two
// matrix classes include this; where their precision differs they keep their own code.
#pragma once

#include "math/Math.h"
#include "math/Quat.h"
#include "core/Stream.h"

#include <cmath>
#include <string>

namespace Morvantis
{
    namespace MatrixRules
    {
        // Row r of the right operand mapped through a: the product's row, summed x, y, z, w in order.
        template <class M, class Row> Row MapRow(const M& a, const Row& r)
        {
            return Row(((r.x * a.i.x + r.y * a.j.x) + r.z * a.k.x) + r.w * a.t.x,
                       ((r.x * a.i.y + r.y * a.j.y) + r.z * a.k.y) + r.w * a.t.y,
                       ((r.x * a.i.z + r.y * a.j.z) + r.z * a.k.z) + r.w * a.t.z,
                       ((r.x * a.i.w + r.y * a.j.w) + r.z * a.k.w) + r.w * a.t.w);
        }

        template <class M> M Product(const M& a, const M& b)
        {
            return M(MapRow(a, b.i), MapRow(a, b.j), MapRow(a, b.k), MapRow(a, b.t));
        }

        template <class M, class V> V TransformPoint(const M& m, const V& p)
        {
            return V(((p.x * m.i.x + p.y * m.j.x) + p.z * m.k.x) + m.t.x,
                     ((p.x * m.i.y + p.y * m.j.y) + p.z * m.k.y) + m.t.y,
                     ((p.x * m.i.z + p.y * m.j.z) + p.z * m.k.z) + m.t.z);
        }

        template <class M> M Transpose(const M& m)
        {
            return M(m.i.x, m.j.x, m.k.x, m.t.x, m.i.y, m.j.y, m.k.y, m.t.y, m.i.z, m.j.z, m.k.z, m.t.z, m.i.w,
                     m.j.w, m.k.w, m.t.w);
        }

        // The 16 elements in storage order from an array.
        template <class M, class Real> void SetElements(M& m, const Real* e)
        {
            m.i.x = e[0], m.i.y = e[1], m.i.z = e[2], m.i.w = e[3];
            m.j.x = e[4], m.j.y = e[5], m.j.z = e[6], m.j.w = e[7];
            m.k.x = e[8], m.k.y = e[9], m.k.z = e[10], m.k.w = e[11];
            m.t.x = e[12], m.t.y = e[13], m.t.z = e[14], m.t.w = e[15];
        }

        // Up to 16 comma-separated numbers over an all-zero matrix; missing ones do not repeat.
        template <class M> void ReadText(M& m, const std::string& text)
        {
            double values[16] = {};
            Math::ReadComponents(text, values, 16, false);
            decltype(m.i.x) e[16];
            for (int n = 0; n < 16; ++n) e[n] = decltype(m.i.x)(values[n]);
            SetElements(m, e);
        }

        template <class M> std::string Text(const M& m)
        {
            return Math::Format("%f, %f, %f, %f;\n%f, %f, %f, %f;\n%f, %f, %f, %f;\n%f, %f, %f, %f;", double(m.i.x),
                                double(m.i.y), double(m.i.z), double(m.i.w), double(m.j.x), double(m.j.y),
                                double(m.j.z), double(m.j.w), double(m.k.x), double(m.k.y), double(m.k.z),
                                double(m.k.w), double(m.t.x), double(m.t.y), double(m.t.z), double(m.t.w));
        }

        template <class M> std::string DebugText(M& m)
        {
            return "{[0]=" + m.i.Debug() + ",[1]=" + m.j.Debug() + ",[2]=" + m.k.Debug() + ",[3]=" + m.t.Debug() +
                   "}";
        }

        template <class M> void Write(M& m, Stream* stream)
        {
            m.i.Serialize(stream);
            m.j.Serialize(stream);
            m.k.Serialize(stream);
            m.t.Serialize(stream);
        }

        template <class M> void Read(M& m, Stream* stream)
        {
            m.i.Deserialize(stream);
            m.j.Deserialize(stream);
            m.k.Deserialize(stream);
            m.t.Deserialize(stream);
        }

        template <class M> void SetIdentity(M& m)
        {
            typedef decltype(m.i) Row;
            m.i = Row(1, 0, 0, 0);
            m.j = Row(0, 1, 0, 0);
            m.k = Row(0, 0, 1, 0);
            m.t = Row(0, 0, 0, 1);
        }

        template <class M, class Real> void SetOrtho(M& m, Real left, Real right, Real top, Real bottom, Real near, Real far)
        {
            typedef decltype(m.i) Row;
            m.i = Row(2 / (right - left), 0, 0, 0);
            m.j = Row(0, 2 / (top - bottom), 0, 0);
            m.k = Row(0, 0, 2 / (far - near), 0);
            m.t = Row(-(left + right) / (right - left), -(top + bottom) / (top - bottom), -(near + far) / (far - near), 1);
        }

        template <class M, class Vector> void SetScale(M& m, const Vector& s)
        {
            typedef decltype(m.i) Row;
            m.i = Row(s.x, 0, 0, 0);
            m.j = Row(0, s.y, 0, 0);
            m.k = Row(0, 0, s.z, 0);
            m.t = Row(0, 0, 0, 1);
        }

        // The elementary rotations: the float or double sine and cosine of degrees, by the angle's type.
        template <class M, class Real> void SetRotationX(M& m, Real angle)
        {
            SetIdentity(m);
            Real s = Math::Sin(angle), c = Math::Cos(angle);
            m.j.y = c, m.j.z = s, m.k.y = -s, m.k.z = c;
        }

        template <class M, class Real> void SetRotationY(M& m, Real angle)
        {
            SetIdentity(m);
            Real s = Math::Sin(angle), c = Math::Cos(angle);
            m.i.x = c, m.i.z = s, m.k.x = -s, m.k.z = c;
        }

        template <class M, class Real> void SetRotationZ(M& m, Real angle)
        {
            SetIdentity(m);
            Real s = Math::Sin(angle), c = Math::Cos(angle);
            m.i.x = c, m.i.y = s, m.j.x = -s, m.j.y = c;
        }

        // RotY(yaw) * RotX(pitch) * RotZ(roll) into rows i, j, k; t is kept. A zero angle costs no
        // rotation and no product; NaN counts as not zero.
        template <class M, class Real> void SetEuler(M& m, Real pitch, Real yaw, Real roll)
        {
            M turn, r;
            if (yaw != 0) turn.SetRotationY(yaw);
            if (pitch != 0)
            {
                r.SetRotationX(pitch);
                turn = turn * r;
            }
            if (roll != 0)
            {
                r.SetRotationZ(roll);
                turn = turn * r;
            }
            m.i = turn.i;
            m.j = turn.j;
            m.k = turn.k;
        }

        // Turns rows i, j, k so that the axis points along d; the angles are found in float.
        template <class M, class Vector> void AlignToVector(M& m, const Vector& d, uint8_t axis)
        {
            auto h = std::sqrt(d.x * d.x + d.z * d.z);
            decltype(m.i.x) pitch = Math::ATan2(float(-d.y), float(h));
            decltype(m.i.x) yaw = Math::ATan2(float(-d.x), float(d.z));
            M turn;
            turn.SetEuler(pitch, yaw, 0);
            switch (axis)
            {
            case 2: m.i = turn.i, m.j = turn.j, m.k = turn.k; break;
            case 1: m.i = turn.i * -1, m.j = turn.k, m.k = turn.j; break;
            case 0: m.i = turn.k, m.j = turn.j * -1, m.k = turn.i; break;
            default: break;
            }
        }

        // The rotation of the normalised rows, by the largest of trace and diagonal (a tie keeps the
        // earlier case); the sign of case Z is the opposite of the others'.
        template <class M> void ReadQuaternion(const M& m, Quat& q)
        {
            typedef decltype(m.i.x) Real;
            Real li = std::sqrt(m.i.x * m.i.x + m.i.y * m.i.y + m.i.z * m.i.z);
            Real lj = std::sqrt(m.j.x * m.j.x + m.j.y * m.j.y + m.j.z * m.j.z);
            Real lk = std::sqrt(m.k.x * m.k.x + m.k.y * m.k.y + m.k.z * m.k.z);
            Real m00 = m.i.x / li, m01 = m.i.y / li, m02 = m.i.z / li;
            Real m10 = m.j.x / lj, m11 = m.j.y / lj, m12 = m.j.z / lj;
            Real m20 = m.k.x / lk, m21 = m.k.y / lk, m22 = m.k.z / lk;
            Real a = m00 - m11 - m22, b = m11 - m00 - m22, c = m22 - m00 - m11;
            char which = 'W';
            Real value = m00 + m11 + m22;
            if (a > value) which = 'X', value = a;
            if (b > value) which = 'Y', value = b;
            if (c > value) which = 'Z', value = c;
            Real J = Real(0.5 * std::sqrt(double(value) + 1));
            Real H = Real(0.25) / J;
            switch (which)
            {
            case 'W': q = Quat(float((m21 - m12) * H), float((m02 - m20) * H), float((m10 - m01) * H), float(J)); break;
            case 'X': q = Quat(float(J), float((m01 + m10) * H), float((m20 + m02) * H), float((m21 - m12) * H)); break;
            case 'Y': q = Quat(float((m01 + m10) * H), float(J), float((m12 + m21) * H), float((m02 - m20) * H)); break;
            default: q = Quat(float(-(m20 + m02) * H), float(-(m12 + m21) * H), float(-J), float((m01 - m10) * H)); break;
            }
        }

        // Lexicographic over the 16 elements in storage order, NaN after every number.
        template <class M> bool Less(const M& a, const M& b)
        {
            return Math::LessInOrder({a.i.x, a.i.y, a.i.z, a.i.w, a.j.x, a.j.y, a.j.z, a.j.w, a.k.x, a.k.y, a.k.z,
                                      a.k.w, a.t.x, a.t.y, a.t.z, a.t.w},
                                     {b.i.x, b.i.y, b.i.z, b.i.w, b.j.x, b.j.y, b.j.z, b.j.w, b.k.x, b.k.y, b.k.z,
                                      b.k.w, b.t.x, b.t.y, b.t.z, b.t.w});
        }
    }
}
