// Entity transforms: the local placement, the global matrix built from it, the update that passes
// every change on, and the relative motions built on the setters.
#include "scene/Entity.h"

#include "math/Math.h"
#include "physics/Body.h"
#include "entities/CharacterController.h"

#include <cmath>

namespace Morvantis
{
    // Writes nothing but mat; the body, the kids, the bounds and the hooks learn of it from the
    // caller, UpdateMatrix or MatrixPlaced. The parent's mat must already be current, since it is
    // read as it is.
    void Entity::BuildMatrix()
    {
        mat.SetTransform(position, quaternion, scale);
        // The parent's matrix applied after the local one, the parent as it stands.
        if (parent) mat = parent->mat * mat;
    }

    // Rebuilds mat from position, quaternion and scale, then passes it on. It does not test
    // matrixlock itself: the setters do that before calling, and Move calls it regardless.
    void Entity::UpdateMatrix()
    {
        int lock = matrixlock;
        BuildMatrix();
        // The lock count is zeroed just for the kids' update and then put back, so a Move made
        // under a lock leaves the count as LockMatrix set it.
        matrixlock = 0;
        UpdateKidBodies();
        matrixlock = lock;
        QueueShadowUpdate();
        if (body)
        {
            body->SetMatrix(mat, quaternion);
            body->SetScale(GetScale(true));
        }
        if (charactercontroller) charactercontroller->SetPosition(mat.t.x, mat.t.y, mat.t.z);
        UpdateAABB(GlobalAABB);
        InvalidateAABB();
        if (!parent) UpdateOctreeNode(false);
        if (navigationmode) SetChangedFlag();
        // Sounds are placed at GetPosition(true), which reads mat, so this has to follow
        // BuildMatrix.
        UpdateSoundPositions();
        // Hooks run last, so they find the matrix, body, bounds and sounds already moved.
        CallHooks(UpdateMatrixHook);
    }

    // Works in the opposite direction to BuildMatrix: mat is the input and stays untouched, while
    // position, quaternion and scale are derived from it. Without this step the next UpdateMatrix
    // would rebuild mat from the old local values.
    void Entity::UpdateGlobalMatrix()
    {
        if (!parent)
        {
            // World space is the parent space: the general transform's identity steps are skipped.
            // Physics interpolation comes here for every moving body: values are written in place.
            position.x = mat.t.x, position.y = mat.t.y, position.z = mat.t.z;
            mat.GetQuaternion(quaternion);
            FollowQuaternion();
            scale = mat.GetScale();
            return;
        }
        position = TransformPoint(mat.t.x, mat.t.y, mat.t.z, nullptr, parent);
        quaternion = TransformRotation(mat.GetQuaternion(), nullptr, parent);
        FollowQuaternion();
        scale = mat.GetScale();
        // Global scale divided by the parent's gives the local one: 6 under a parent scaled by 2
        // leaves 3, which BuildMatrix multiplies back to 6.
        if (parent) scale = scale / parent->mat.GetScale();
    }

    // Takes effect at once, even while the matrix is locked. Under an unrotated, unscaled parent
    // at x = 10, a matrix with x = 3 gives mat.t.x = 3 and position.x = -7 when global, but
    // position.x = 3 and mat.t.x = 13 when local.
    void Entity::SetMatrix(const Mat4& m, bool global)
    {
        mat = m;
        if (global)
        {
            UpdateGlobalMatrix();
        }
        else
        {
            position = m.GetTranslation();
            quaternion = m.GetQuaternion();
            FollowQuaternion();
            scale = m.GetScale();
            BuildMatrix();
        }
        MatrixPlaced();
    }

    // Passes on a mat that is already final. Unlike UpdateMatrix it does not call BuildMatrix, so
    // a global matrix stays exactly as it was given until the next rebuild from the local values.
    void Entity::MatrixPlaced()
    {
        int lock = matrixlock;
        matrixlock = 1;
        ClearCameraData();
        QueueShadowUpdate();
        UpdateKidBodies();
        matrixlock = lock;
        UpdateAABB(GlobalAABB);
        InvalidateAABB();
        if (!parent) UpdateOctreeNode(false);
        if (body)
        {
            body->SetMatrix(mat, quaternion);
            body->SetScale(GetScale(true));
        }
        if (navigationmode) SetChangedFlag();
        // A matrix set outright moves the entity's sounds as any other change does.
        UpdateSoundPositions();
        if (charactercontroller) charactercontroller->SetPosition(mat.t.x, mat.t.y, mat.t.z);
        CallHooks(UpdateMatrixHook);
    }

    // Locks nest: two calls need two UnlockMatrix calls. Meanwhile setters such as SetPosition
    // store their local value and leave mat as it was.
    void Entity::LockMatrix() { ++matrixlock; }

    void Entity::UnlockMatrix()
    {
        // Several changes made under the lock cost one update here, which runs even if nothing
        // changed. Calls must be paired, because the setters update at a count of exactly 0.
        if (--matrixlock == 0) UpdateMatrix();
    }

    void Entity::SetPosition(const dVec3& p, bool global)
    {
        SetPosition(float(p.x), float(p.y), float(p.z), global);
    }

    void Entity::SetPosition(const Vec3& p, bool global) { SetPosition(p.x, p.y, p.z, global); }

    void Entity::SetPosition(float x, float y, float z, bool global)
    {
        // A null entity stands for world space, so this goes from world to parent space: x = 12
        // under an unrotated, unscaled parent at x = 10 is stored as 2.
        if (global) position = TransformPoint(x, y, z, nullptr, parent);
        else position = Vec3(x, y, z);
        if (matrixlock == 0) UpdateMatrix();
    }

    void Entity::SetRotation(const Vec3& r, bool global) { SetRotation(r.x, r.y, r.z, global); }

    void Entity::SetRotation(float pitch, float yaw, float roll, bool global)
    {
        if (global)
        {
            StoreRotation(TransformRotation(float(Math::Mod(pitch, 360)), float(Math::Mod(yaw, 360)),
                                            float(Math::Mod(roll, 360)), nullptr, parent));
        }
        else
        {
            StoreRotation(Vec3(pitch, yaw, roll));
        }
        // Here the angles lead and the quaternion is built from them; the quaternion setters go
        // the other way through FollowQuaternion.
        quaternion = Quat(eulerangles);
        if (matrixlock == 0) UpdateMatrix();
    }

    void Entity::SetRotation(const Quat& q, bool global)
    {
        quaternion = global ? TransformRotation(q, nullptr, parent) : q;
        FollowQuaternion();
        if (matrixlock == 0) UpdateMatrix();
    }

    void Entity::SetQuaternion(const Quat& q, bool global)
    {
        if (!global)
        {
            quaternion = q;
            FollowQuaternion();
            if (matrixlock == 0) UpdateMatrix();
            return;
        }
        // The global case goes through SetMatrix and so ignores the lock, whereas SetRotation with
        // a quaternion honours it.
        Mat4 m = mat;
        m.SetRotation(q);
        SetMatrix(m, true);
    }

    Quat Entity::GetQuaternion(bool global) { return global ? mat.GetQuaternion() : quaternion; }

    void Entity::SetScale(float s) { SetScale(s, s, s); }

    void Entity::SetScale(const Vec3& s) { SetScale(s.x, s.y, s.z); }

    void Entity::SetScale(float x, float y, float z)
    {
        scale = Vec3(x, y, z);
        if (matrixlock == 0) UpdateMatrix();
    }

    // Under a lock the two answers can differ: the local position is the newly set one, the global
    // one still comes from the mat of the last update.
    Vec3 Entity::GetPosition(bool global) { return global ? Vec3(mat.t.x, mat.t.y, mat.t.z) : position; }

    Vec3 Entity::GetRotation(bool global) { return global ? mat.GetRotation() : LocalRotation(); }

    Vec3 Entity::GetScale(bool global) { return global ? mat.GetScale() : scale; }

    Mat4 Entity::GetMatrix(bool global)
    {
        if (global) return mat;
        Mat4 local;
        local.SetTransform(position, quaternion, scale);
        return local;
    }

    double Entity::GetDistanceToEntity(Entity* entity)
    {
        if (!entity) return 0;
        return double(GetPosition(true).DistanceToPoint(entity->GetPosition(true)));
    }

    double Entity::GetDistance(Entity* entity) { return GetDistanceToEntity(entity); }

    // Relative motion

    void Entity::Translate(const Vec3& offset, bool global) { Translate(offset.x, offset.y, offset.z, global); }

    void Entity::Translate(float x, float y, float z, bool global)
    {
        // A zero offset returns before the setter, so no update and no hooks follow.
        if (x == 0 && y == 0 && z == 0) return;
        Vec3 p = GetPosition(global);
        SetPosition(dVec3(double(p.x) + x, double(p.y) + y, double(p.z) + z), global);
    }

    void Entity::Move(const Vec3& offset, bool global) { Move(offset.x, offset.y, offset.z, global); }

    void Entity::Move(float x, float y, float z, bool global)
    {
        if (x == 0 && y == 0 && z == 0) return;
        if (!global)
        {
            // The offset runs along the entity's own axes, turned into the parent's space;
            // Translate with global false adds it along the parent's axes instead.
            position = position + TransformVector(x, y, z, this, parent);
        }
        else
        {
            Vec3 offset(x, y, z);
            // Length and direction are split so that the length is applied after the transform:
            // (0, 0, 5) becomes 5 times the transformed (0, 0, 1).
            float length = offset.Length();
            Vec3 n = offset.Normalize();
            Vec3 d = TransformNormal(n.x, n.y, n.z, this, nullptr);
            mat.t.x += length * d.x;
            mat.t.y += length * d.y;
            mat.t.z += length * d.z;
            // UpdateMatrix rebuilds mat from position, so the shift just made to mat.t would be
            // lost without this.
            position = TransformPoint(mat.t.x, mat.t.y, mat.t.z, nullptr, parent);
        }
        // Move does not honour the matrix lock.
        UpdateMatrix();
    }

    void Entity::Turn(const Vec3& angles, bool global) { Turn(angles.x, angles.y, angles.z, global); }

    void Entity::Turn(float pitch, float yaw, float roll, bool global)
    {
        if (pitch == 0 && yaw == 0 && roll == 0) return;
        if (!global)
        {
            Quat u = mat.GetQuaternion();
            Quat q(Vec3(pitch, yaw, roll));
            quaternion = (q * u).Normalize();
        }
        else
        {
            // Normalize takes the scale out of mat, so it is saved here and multiplied back row by
            // row below. That matters while a lock holds back the rebuild.
            Vec3 s = mat.GetScale();
            Mat4 r;
            r.SetQuaternion(Quat(Vec3(pitch, yaw, roll)));
            mat = r * mat.Normalize();
            quaternion = mat.GetQuaternion();
            for (int row = 0; row < 3; ++row)
            {
                Vec4& v = mat[row];
                float f = row == 0 ? s.x : row == 1 ? s.y : s.z;
                v.x *= f;
                v.y *= f;
                v.z *= f;
            }
        }
        // Both branches leave a world rotation in quaternion; with a parent it still has to be
        // brought into the parent's space.
        if (parent) quaternion = TransformRotationViaEuler(quaternion, nullptr, parent);
        FollowQuaternion();
        if (matrixlock == 0) UpdateMatrix();
    }

    namespace
    {
        // Exchanges rows so that the chosen axis stands in place of z; its own inverse.
        void PermuteRows(Mat4& m, int axis)
        {
            // Copies, because the rows are overwritten in turn. Swapping two rows alone would
            // mirror the matrix; negating the third keeps its handedness. Axis 0 applied twice
            // takes i to k and back, and j to -j and back. Other axes than 0 and 1 change nothing.
            Vec4 i = m.i, j = m.j, k = m.k;
            if (axis == 0)
            {
                m.i = Vec4(k.x, k.y, k.z, i.w);
                m.j = Vec4(-j.x, -j.y, -j.z, j.w);
                m.k = Vec4(i.x, i.y, i.z, k.w);
            }
            else if (axis == 1)
            {
                m.i = Vec4(-i.x, -i.y, -i.z, i.w);
                m.j = Vec4(k.x, k.y, k.z, j.w);
                m.k = Vec4(j.x, j.y, j.z, k.w);
            }
        }
    }

    void Entity::AlignToVector(const Vec3& v, int axis, float rate, float roll)
    {
        AlignToVector(v.x, v.y, v.z, axis, rate, roll);
    }

    void Entity::AlignToVector(float x, float y, float z, int axis, float rate, float roll)
    {
        // Pitch and yaw that bring z onto the vector: (1, 0, 0) gives a = 0 and b = 90, while (0,
        // 1, 0) gives a = 90, passed on as a pitch of -90, and b = 0.
        float a = Math::ATan2(y, std::sqrt(x * x + z * z));
        float b = Math::ATan2(x, z);
        mat = mat.Normalize();
        if (rate == 1)
        {
            SetRotation(-a, b, roll, true);
        }
        else
        {
            // The target describes where z should point, so the chosen axis is put in z's place
            // before the current rotation is blended towards it by rate.
            PermuteRows(mat, axis);
            Quat target(Vec3(-a, b, roll));
            Quat current = mat.GetQuaternion();
            quaternion = current.Slerp(target, rate);
            SetRotation(Vec3(quaternion), true);
        }
        // For axis 0 or 1, z now holds the direction meant for the chosen axis, so the rows are
        // exchanged and the local rotation is taken again from the result. Unlocked, UpdateMatrix
        // and its hooks thus run twice.
        if (axis != 0 && axis != 1) return;
        PermuteRows(mat, axis);
        quaternion = TransformRotation(mat.GetQuaternion(), nullptr, parent);
        FollowQuaternion();
        if (matrixlock == 0) UpdateMatrix();
    }

    void Entity::Point(Entity* target, int axis, float rate, float roll)
    {
        if (!target) return;
        Vec3 d = target->GetPosition(true) - GetPosition(true);
        // Two entities at the same place give a zero vector, which is passed on as it is instead
        // of being normalized.
        Vec3 n = d.Length() > 0 ? d.Normalize() : Vec3(0, 0, 0);
        AlignToVector(n.x, n.y, n.z, axis, rate, roll);
    }

    void Entity::ApplyScale()
    {
        // Read before the loop, while the scale is still in mat. Kids go first for the same
        // reason: their global scale includes this entity's until SetScale below. With a scale of
        // 2, a kid at local x = 3 moves to 6 and so keeps its place in the world.
        Vec3 s = GetScale(true);
        int count = CountChildren();
        for (int i = 0; i < count; ++i)
        {
            Entity* kid = GetChild(i);
            kid->ApplyScale();
            kid->SetPosition(kid->GetPosition(false) * s, false);
        }
        // Animation keys are scaled with the animation data, which arrives with models.
        SetScale(1, 1, 1);
    }
}
