// The shared part of physics bodies.
#include "physics/Body.h"

#include "physics/Shape.h"
#include "scene/World.h"

namespace Morvantis
{
    Body::Body()
    {
        world = World::GetCurrent();
        // Without a current world, both pointers stay null.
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
        // Both placements get the same values, so interpolation shows the new place at once
        // instead of sliding from the old one.
        steptranslation[0] = previoustranslation[0] = matrix.t.x;
        steptranslation[1] = previoustranslation[1] = matrix.t.y;
        steptranslation[2] = previoustranslation[2] = matrix.t.z;
        // The rotation is taken from q as given, not from m.
        steprotation[0] = previousrotation[0] = q.x;
        steprotation[1] = previousrotation[1] = q.y;
        steprotation[2] = previousrotation[2] = q.z;
        steprotation[3] = previousrotation[3] = q.w;
    }
}
