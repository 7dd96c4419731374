// A node of a world's octree. Each root entity sits in the deepest node whose box holds its
// recursive box, in one list per view range; children are made when a search first needs them.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"
#include "math/iVec3.h"

#include <list>
#include <map>

namespace Morvantis
{
    class Camera;
    class Entity;
    class GraphicsDriver;
    class OcclusionQuery;
    class PickInfo;

    class OctreeNode : public Object
    {
    public:
        AABB box;
        GraphicsDriver* driver = nullptr;
        OctreeNode* parent = nullptr;
        int depth;                              // levels that may still be made below this node
        std::list<Entity*> entities[5];         // by view range, newest first
        std::list<Entity*> lights;              // point and spot lights, also in their view-range list
        OctreeNode* children[8] = {};           // index 4x + 2y + z, 1 for the upper half on that axis
        // Subtree counters: entities of view ranges Near to Max, then Infinite plus point and spot lights.
        int counts[5] = {};
        iVec3 cell;
        // Per camera and rendering context, the query that tests this node; owned.
        std::map<Camera*, std::map<Object*, OcclusionQuery*>> occlusionqueries;

        OctreeNode(const AABB& box, int depth);
        virtual ~OctreeNode();
        std::string GetClassName() override;

        virtual void ForEachLightInAABB(const AABB& box, void (*callback)(Entity*, void*), void* extra);
        virtual void Insert(Entity* entity);
        virtual void Remove(Entity* entity);
        virtual void AddCounts(int near, int medium, int far, int max, int infinite);
        // No entity of any view range, and no light, in this node or below it.
        bool Empty() const;
        // Children whose box meets the box first, then this node's Near to Max lists.
        virtual void ForEachEntityInAABB(const AABB& box, void (*callback)(Entity*, void*), void* extra);
        // The child at (x, y, z), each 0 or 1, made on first request.
        virtual OctreeNode* GetChild(int x, int y, int z);
        virtual void ForEachNodeInAABB(const AABB& box, void (*callback)(OctreeNode*, const AABB&, void*),
                                       void* extra);
        // The deepest node below this one that holds the point, or the box wholly.
        virtual OctreeNode* FindNode(const Vec3& point);
        virtual OctreeNode* FindNode(const AABB& box);

        // The camera walk: children that hold anything and pass the frustum (and occlusion) first,
        // then the lists the node's distance leaves visible, each entity the camera does not cull.
        virtual void ForEachVisibleEntity(Camera* camera, void (*callback)(Camera*, Entity*, void*), void* extra);
        // The node's query for the camera and the current context, made on first request.
        virtual OcclusionQuery* GetOcclusionQuery(Camera* camera);
        // Picks children first, then the node's own lists; in closest mode each hit shortens the segment.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest, int collisiontype, float radius);

        static OctreeNode* Create(const AABB& box, int depth);
    };
}
