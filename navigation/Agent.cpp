// Crowd agents: one Detour crowd agent each, re-seated when its walker is moved by other means.
#include "navigation/Agent.h"

#include "navigation/NavMesh.h"

#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMeshQuery.h>

namespace Morvantis
{
    namespace
    {
        // Anticipate turns, separation, visibility and topology optimisation.
        const unsigned char BaseFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_SEPARATION | DT_CROWD_OPTIMIZE_VIS |
                                        DT_CROWD_OPTIMIZE_TOPO;

        // Builds Detour's parameters from the agent's current fields. The constructor, SetPosition
        // and SetParameters all go through it, so a re-added agent keeps its settings.
        dtCrowdAgentParams Parameters(const Agent* agent)
        {
            dtCrowdAgentParams params = {};
            params.radius = agent->radius;
            params.height = agent->height;
            params.maxAcceleration = agent->maxacceleration;
            params.maxSpeed = agent->maxspeed;
            // Both ranges grow with the agent: a radius of 0.5 gives a collision range of 6 and a
            // path optimisation range of 15.
            params.collisionQueryRange = agent->radius * 12;
            params.pathOptimizationRange = agent->radius * 30;
            params.separationWeight = 1;
            params.updateFlags = BaseFlags | (agent->avoidance ? DT_CROWD_OBSTACLE_AVOIDANCE : 0);
            params.obstacleAvoidanceType = 0;
            params.userData = nullptr;
            return params;
        }

        dtQueryFilter WalkableFilter()
        {
            dtQueryFilter filter;
            // A polygon passes only if its flags contain bit 1.
            filter.setIncludeFlags(1);
            return filter;
        }
    }

    Agent::Agent(NavMesh* owner, const Vec3& start)
        : mesh(owner), radius(owner->agentradius), height(owner->agentheight)
    {
        dtCrowdAgentParams params = Parameters(this);
        const float at[3] = {start.x, start.y, start.z};
        // Detour returns -1 when the crowd has no free slot. The agent is still listed in the
        // mesh, which is why the other methods test index.
        index = mesh->crowd->addAgent(at, &params);
        try
        {
            mesh->agents.push_back(this);
        }
        catch (...)
        {
            // The crowd's slot goes with an agent that is never made.
            if (index >= 0) mesh->crowd->removeAgent(index);
            throw;
        }
        // Keeping the entry lets the destructor erase it without a search.
        meshentry = std::prev(mesh->agents.end());
    }

    Agent::~Agent()
    {
        // An agent that outlived its mesh has nothing to leave.
        if (mesh == nullptr) return;
        if (index != -1) mesh->crowd->removeAgent(index);
        mesh->agents.erase(meshentry);
    }

    bool Agent::MoveTo(float x, float y, float z)
    {
        // Cleared first, so a request that fails below leaves no target behind.
        hastarget = false;
        if (mesh == nullptr) return false;
        const float point[3] = {x, y, z};
        // Half sizes of the search box: radius 0.5 and height 2 reach 0.505 sideways and 4.02 up
        // and down.
        const float extents[3] = {1.01f * radius, 2.01f * height, 1.01f * radius};
        dtQueryFilter filter = WalkableFilter();
        dtPolyRef polygon = 0;
        float nearest[3];
        dtStatus status = mesh->query->findNearestPoly(point, extents, &filter, &polygon, nearest);
        // A search can succeed and still find nothing, leaving polygon at 0, so both tests are
        // needed.
        if (dtStatusFailed(status) || polygon == 0) return false;
        targetpolygon = polygon;
        // An agent without a crowd slot keeps its request unanswered.
        if (index != -1) mesh->crowd->requestMoveTarget(index, polygon, point);
        hastarget = true;
        // Keeps the point asked for, not the nearest one on the mesh, so that SetPosition can
        // repeat the request.
        target = Vec3(x, y, z);
        return true;
    }

    bool Agent::Stop()
    {
        bool result = MoveTo(position.x, position.y, position.z);
        // MoveTo has just set this on success; left set, the next SetPosition would send the agent
        // back to the stopping point.
        hastarget = false;
        return result;
    }

    void Agent::SetPosition(float x, float y, float z)
    {
        if (x == position.x && y == position.y && z == position.z) return;
        if (mesh == nullptr) return;
        // Removing before adding frees this agent's slot, so even a full crowd has room for it
        // again.
        if (index != -1) mesh->crowd->removeAgent(index);
        dtCrowdAgentParams params = Parameters(this);
        const float at[3] = {x, y, z};
        index = mesh->crowd->addAgent(at, &params);
        targetpolygon = 0;
        // Must follow addAgent, because the request goes to the new index. If no polygon is found,
        // MoveTo leaves hastarget false.
        if (hastarget) MoveTo(target.x, target.y, target.z);
        position = Vec3(x, y, z);
    }

    void Agent::SetParameters(float speed, float acceleration, bool avoid)
    {
        // The fields are stored before the test, so an agent without a slot passes them on when
        // SetPosition next adds it.
        maxspeed = speed;
        maxacceleration = acceleration;
        avoidance = avoid;
        if (mesh == nullptr || index == -1) return;
        dtCrowdAgentParams params = Parameters(this);
        mesh->crowd->updateAgentParameters(index, &params);
    }
}
