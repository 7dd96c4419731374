// The base of every scene object. For now: the transform state and the global matrix that the space
// transforms read; the scene subsystem grows it.
#pragma once

#include "core/Object.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace Morvantis
{
    class ComponentBase;

    class Entity : public Object
    {
    public:
        // Local placement relative to the parent (world space without one).
        Vec3 position;
        Vec3 rotation;
        Quat quaternion;
        Vec3 scale = Vec3(1, 1, 1);
        // The global matrix: the entity's axes and origin in world space, scale included.
        Mat4 mat;
        Entity* parent = nullptr;
        // The script class of an entity-script instance; written only by ComponentBase::InstanceEntityScript.
        ComponentBase* scriptclass = nullptr;

        Entity() {}
        Entity(const Entity&) = delete;
        Entity& operator=(const Entity&) = delete;

        // Global: a copy of mat; local: built from position, quaternion and scale.
        virtual Mat4 GetMatrix(bool global = true);

        // Conversions from src's space into dst's, through the entities' global matrices as they stand;
        // a null entity means world space. The entity forms of Transform are these under other names.
        static Vec3 TransformPoint(const Vec3& point, Entity* src, Entity* dst);
        static Vec3 TransformPoint(float x, float y, float z, Entity* src, Entity* dst);
        static Vec3 TransformVector(const Vec3& vector, Entity* src, Entity* dst);
        static Vec3 TransformVector(float x, float y, float z, Entity* src, Entity* dst);
        static Vec3 TransformNormal(float x, float y, float z, Entity* src, Entity* dst);
        // Euler angles in degrees.
        static Vec3 TransformRotation(float pitch, float yaw, float roll, Entity* src, Entity* dst);
        static Quat TransformRotation(const Quat& rotation, Entity* src, Entity* dst);
        // As TransformRotation, each stage read back through Euler angles.
        static Quat TransformRotationViaEuler(const Quat& rotation, Entity* src, Entity* dst);
    };
}
