// One agent of a navigation mesh's crowd. Character controllers make one for an entity that is to
// walk to a point or follow another, and steer the entity after its position.
#pragma once

#include "math/Vec3.h"

#include <cstdint>
#include <list>

namespace Morvantis
{
    class NavMesh;

    class Agent
    {
    public:
        NavMesh* mesh;                      // not counted
        // The agent's index in the crowd; -1 when the crowd (64 agents) was full.
        int index = -1;
        // As last copied from the crowd by NavMesh::Update.
        Vec3 position;
        std::list<Agent*>::iterator meshentry;
        uint64_t targetpolygon = 0;
        float radius, height;
        float maxspeed = 3.5f;
        float maxacceleration = 8;
        bool avoidance = false;
        Vec3 target;
        bool hastarget = false;

        Agent(NavMesh* mesh, const Vec3& position);
        virtual ~Agent();
        // Moves to its own position and forgets the target; what MoveTo answered.
        virtual bool Stop();
        // Re-seats the crowd agent at the point (nothing when it is where it was) and asks for the
        // standing target again.
        virtual void SetPosition(float x, float y, float z);
        // Asks the crowd to move to the point; false when no walkable polygon lies within 1.01 radius
        // across or 2.01 heights up or down.
        virtual bool MoveTo(float x, float y, float z);
        // The crowd agent's maximum speed and acceleration, and whether it avoids other agents.
        virtual void SetParameters(float maxspeed, float maxacceleration, bool avoidance);
    };
}
