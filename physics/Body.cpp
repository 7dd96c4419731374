// The shared part of physics bodies.
#include "physics/Body.h"

#include "physics/Shape.h"
#include "scene/World.h"

namespace Morvantis
{
    Body::Body()
    {
        world = World::GetCurrent();
        if (world) simulation = world->simulation;
    }

    Body::~Body()
    {
        if (shape) shape->Release();
        shape = nullptr;
    }

    void Body::SetMatrix(const Mat4& m, const Quat& q)
    {
        matrix = m.Normalize();
        previousmatrix = matrix;
        previousrotation = rotation = q;
    }
}
