// A hardware test of whether any pixel of a box passes the depth test, kept per tested entity or
// octree node, per camera and per rendering context. Results arrive frames later; the driver's
// query class talks to the hardware.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"

#include <list>

namespace Morvantis
{
    class Camera;
    class Entity;
    class OctreeNode;

    class OcclusionQuery : public Object
    {
    public:
        // States of GetState.
        static constexpr int NeverIssued = 0;
        static constexpr int Running = 1;
        static constexpr int Awaited = 2;
        static constexpr int Received = 3;

        // The rendering context that is current; queries are made per context because hardware
        // queries belong to the context that made them.
        static Object* CurrentContext();

        AABB box;                           // the world box drawn by the query
        Entity* entity = nullptr;
        OctreeNode* node = nullptr;
        Camera* camera = nullptr;
        Object* context = nullptr;
        int64_t frame = -1;                 // the world frame that last consulted it
        std::list<OcclusionQuery*>::iterator cameraentry;
        std::list<OcclusionQuery*>::iterator contextentry;

        OcclusionQuery() {}
        // Leaves its owner's map, its camera's and context's lists and the pending lists.
        ~OcclusionQuery() override;
        std::string GetClassName() override { return "OcclusionQuery"; }

        // Counts as visible, not running nor waiting: 1000 samples.
        virtual void Reset() = 0;
        virtual void Begin() = 0;
        virtual void End() = 0;
        // The last count received; 100 before the first result.
        virtual int GetSamples() = 0;
        virtual int GetState() = 0;

        // Files a new query under the camera and the current context in the owner's map.
        void Link(Camera* camera);
    };
}
