// Joints: the factories and the bookkeeping that ties a joint to its two entities.
#include "entities/Joint.h"

#include "physics/Body.h"
#include "physics/PhysicsDriver.h"

namespace Morvantis
{
    // Creates joints and keeps the two-way link between a joint and the entities it holds: the
    // joint points at its child and parent, and their joints lists hold the joint. The public
    // factories differ in kind and pin and hand over to Make, which checks the child, links the
    // ends, has the bodies built and then calls Build. The stored list positions let the
    // destructor or Detach take the joint out of those lists again.
    Joint::Joint()
    {
        classid = JointClass;
        collisiontype = 0;
    }

    Joint::~Joint()
    {
        if (child) child->joints.erase(childNode);
        if (parent) parent->joints.erase(parentNode);
        child = parent = nullptr;
    }

    void Joint::Detach(Entity* entity)
    {
        DestroyConstraint();
        // The list of the entity passed in is left alone, since erasing here would invalidate an
        // entry its owner may be standing on.
        if (child && child != entity) child->joints.erase(childNode);
        if (parent && parent != entity) parent->joints.erase(parentNode);
        // With both ends null the destructor later finds no list to erase from.
        child = parent = nullptr;
    }

    Joint* Joint::Make(int type, const Vec3& position, const Vec3& pin, Entity* child, Entity* parent)
    {
        // A joint needs a child with a body in a world.
        if (!child || !child->body) return nullptr;
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        Held<Joint> joint(driver ? driver->CreateJoint() : nullptr);
        if (!joint) return nullptr;
        // The ends' list entries are made before either end holds the joint: running out of
        // memory leaves both as they were.
        if (parent == child) parent = nullptr;
        std::list<Entity*> childentry(1, joint.Get()), parententry;
        if (parent) parententry.push_front(joint.Get());
        joint->jointPosition = position;
        joint->pin = pin;
        joint->childMatrix = child->GetMatrix(true);
        if (parent) joint->parentMatrix = parent->GetMatrix(true);
        joint->type = type;
        // Splicing moves the prepared node without allocating, and begin() is then the position to
        // erase later.
        child->joints.splice(child->joints.begin(), childentry);
        joint->child = child;
        joint->childNode = child->joints.begin();
        if (parent)
        {
            parent->joints.splice(parent->joints.begin(), parententry);
            joint->parent = parent;
            joint->parentNode = parent->joints.begin();
        }
        child->body->EnsureBuilt();
        if (parent && parent->body) parent->body->EnsureBuilt();
        joint->Build();
        return joint.Give();
    }

    Joint* Joint::Hinge(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent)
    {
        // The pin is stored as a unit vector: (0, 2, 0) becomes (0, 1, 0).
        return Make(HingeKind, Vec3(x, y, z), Vec3(px, py, pz).Normalize(), child, parent);
    }

    Joint* Joint::Ball(float x, float y, float z, Entity* child, Entity* parent)
    {
        return Make(BallKind, Vec3(x, y, z), Vec3(0, 0, 1), child, parent);
    }

    Joint* Joint::Slider(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent)
    {
        return Make(SliderKind, Vec3(x, y, z), Vec3(px, py, pz).Normalize(), child, parent);
    }

    Joint* Joint::Fixed(float x, float y, float z, Entity* child, Entity* parent)
    {
        return Make(FixedKind, Vec3(x, y, z), Vec3(0, 0, 1), child, parent);
    }

    Joint* Joint::Kinematic(float x, float y, float z, Entity* child)
    {
        return Make(KinematicKind, Vec3(x, y, z), Vec3(0, 0, 1), child, nullptr);
    }
}
