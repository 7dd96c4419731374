// A node of a world's octree: placement by recursive box, subtree counters and the walks by box.
#include "scene/OctreeNode.h"

#include "core/Debug.h"
#include "entities/Camera.h"
#include "entities/ConvexHull.h"
#include "entities/Light.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/OcclusionQuery.h"
#include "scene/PickInfo.h"
#include "scene/World.h"

#include <vector>

namespace Morvantis
{
    namespace
    {
        // Lights that pass this test are kept in the node's lights list and counted in counts[4],
        // on top of their ordinary view range list.
        bool IsSpotOrPointLight(Entity* entity)
        {
            int id = entity->GetClass();
            return id == PointLightClass || id == SpotLightClass;
        }
    }

    OctreeNode::OctreeNode(const AABB& box, int depth) : box(box), depth(depth) {}

    OctreeNode::~OctreeNode()
    {
        // Deleted at once, never queued: each child clears its slot here as it goes.
        for (OctreeNode* child : children) delete child;
        while (!occlusionqueries.empty())
        {
            auto& bycontext = occlusionqueries.begin()->second;
            if (bycontext.empty()) occlusionqueries.erase(occlusionqueries.begin());
            else delete bycontext.begin()->second;     // the query leaves the map itself
        }
        // The slot index is the one GetChild uses: cell (1, 0, 1) gives 4 + 0 + 1 = 5. Clearing it
        // lets a later GetChild make a new node there.
        if (parent) parent->children[cell.x * 4 + cell.y * 2 + cell.z] = nullptr;
    }

    std::string OctreeNode::GetClassName() { return "OctreeNode"; }

    OctreeNode* OctreeNode::Create(const AABB& box, int depth)
    {
        return new OctreeNode(box, depth);
    }

    // Returns the child in one octant, making it on first use. Each coordinate is 0 for the lower
    // half and 1 for the upper half of the box. It does not check depth; the searches stop at
    // depth 0 before calling it.
    OctreeNode* OctreeNode::GetChild(int x, int y, int z)
    {
        OctreeNode*& child = children[x * 4 + y * 2 + z];
        if (!child)
        {
            Vec3 half = box.size * 0.5f;
            AABB octant;
            // For a box from 0 to 64 on x, half is 32, so x = 0 gives 0 to 32 and x = 1 gives 32
            // to 64.
            octant.min = Vec3(box.min.x + (x ? half.x : 0), box.min.y + (y ? half.y : 0), box.min.z + (z ? half.z : 0));
            octant.max = octant.min + half;
            octant.Update();
            child = new OctreeNode(octant, depth - 1);
            child->parent = this;
            child->cell = iVec3(x, y, z);
            // The driver is copied once, when the child is made, so a parent needs its driver
            // before the first search goes through it; GetOcclusionQuery returns null without one.
            child->driver = driver;
        }
        return child;
    }

    // Finds the deepest node whose box wholly contains the target. A box that straddles the plane
    // between two children fits neither and stays at this node. So does one that reaches outside
    // this node's box, which means that a search from the root always yields a node.
    OctreeNode* OctreeNode::FindNode(const AABB& target)
    {
        if (depth < 1) return this;
        // Every child is asked for in order, so children are made even where the search goes elsewhere.
        for (int x = 0; x < 2; ++x)
        {
            for (int y = 0; y < 2; ++y)
            {
                for (int z = 0; z < 2; ++z)
                {
                    OctreeNode* child = GetChild(x, y, z);
                    // The first match ends the loops, so a target in octant (0, 1, 0) makes at
                    // most slots 0, 1 and 2 at this level.
                    if (child->box.Contains(target)) return child->FindNode(target);
                }
            }
        }
        return this;
    }

    // The same descent for a point. If a point on a shared face counts as inside several children,
    // the first in x, y, z order wins.
    OctreeNode* OctreeNode::FindNode(const Vec3& point)
    {
        if (depth < 1) return this;
        for (int x = 0; x < 2; ++x)
        {
            for (int y = 0; y < 2; ++y)
            {
                for (int z = 0; z < 2; ++z)
                {
                    OctreeNode* child = GetChild(x, y, z);
                    if (child->box.IntersectsPoint(point)) return child->FindNode(point);
                }
            }
        }
        return this;
    }

    // Adds to this node and its ancestors up to the root, so counts describe a whole subtree and a
    // walk can skip a child without entering it. Removal passes negative numbers.
    void OctreeNode::AddCounts(int near, int medium, int far, int max, int infinite)
    {
        for (OctreeNode* node = this; node; node = node->parent)
        {
            node->counts[0] += near;
            node->counts[1] += medium;
            node->counts[2] += far;
            node->counts[3] += max;
            node->counts[4] += infinite;
        }
    }

    bool OctreeNode::Empty() const
    {
        for (int count : counts)
        {
            if (count != 0) return false;
        }
        return true;
    }

    // Lists the entity under its current view range. It is not taken out of a previous node here,
    // so Remove has to come first or the old list keeps a stale entry.
    void OctreeNode::Insert(Entity* entity)
    {
        // An entity being deleted is not placed again.
        if (entity->GetRefCount() == 0) return;
        int delta[5] = {};
        delta[entity->viewrange] = 1;
        if (IsSpotOrPointLight(entity))
        {
            // Listed once: a light put back into its own node (for a new view range) keeps its place.
            Light* light = static_cast<Light*>(entity);
            if (light->lightnode != this)
            {
                lights.push_front(entity);
                light->lightnode = this;
                light->lightnodeentry = lights.begin();
            }
            // Assigned rather than added: a near range light counts once in slot 0 and once in
            // slot 4, while an infinite range light counts only once in slot 4.
            delta[4] = 1;
        }
        AddCounts(delta[0], delta[1], delta[2], delta[3], delta[4]);
        std::list<Entity*>& list = entities[entity->viewrange];
        list.push_front(entity);
        // The iterator is what lets Remove erase the entity without a search.
        entity->octreeentry = list.begin();
        entity->octreenode = this;
    }

    // Mirrors Insert, so the view range must still be the one the entity was inserted with: change
    // it only after this call, or the wrong list and counter are touched. The lights entry and
    // lightnode are left as they are, which is how Insert recognises a light returning to the same
    // node.
    void OctreeNode::Remove(Entity* entity)
    {
        int delta[5] = {};
        delta[entity->viewrange] = -1;
        if (IsSpotOrPointLight(entity)) delta[4] = -1;
        AddCounts(delta[0], delta[1], delta[2], delta[3], delta[4]);
        std::list<Entity*>& list = entities[entity->viewrange];
        size_t before = list.size();
        Debug::Assert(before > 0, "An entity left an octree node that lists nothing in its view range.");
        list.erase(entity->octreeentry);
        Debug::Assert(list.size() < before, "An entity left an octree node that did not list it.");
        entity->octreenode = nullptr;
    }

    // Visits children first, then this node's own lists. This node's box is not tested, so
    // entities that stick out of the root are still checked one by one.
    void OctreeNode::ForEachEntityInAABB(const AABB& target, void (*callback)(Entity*, void*), void* extra)
    {
        for (OctreeNode* child : children)
        {
            if (child && child->box.IntersectsAABB(target)) child->ForEachEntityInAABB(target, callback, extra);
        }
        // Infinite range entities are left out: they belong to every box and to none.
        for (int range = Entity::NearViewRange; range <= Entity::MaxViewRange; ++range)
        {
            // The iterator has already moved on when the callback runs, so the callback may remove
            // the current entity but not the one after it.
            for (auto it = entities[range].begin(); it != entities[range].end();)
            {
                // The callback may take the entity out of this list.
                Entity* entity = *it++;
                // A stale box would give a wrong answer to the test below, so it is refreshed
                // first.
                if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
                if (entity->recursiveaabb.IntersectsAABB(target)) callback(entity, extra);
            }
        }
    }

    void OctreeNode::ForEachLightInAABB(const AABB& target, void (*callback)(Entity*, void*), void* extra)
    {
        for (OctreeNode* child : children)
        {
            // counts[4] also includes infinite range entities, so a nonzero value may lead into a
            // subtree without lights; that costs time but gives no false result.
            if (child && child->counts[4] != 0 && child->box.IntersectsAABB(target))
                child->ForEachLightInAABB(target, callback, extra);
        }
        for (auto it = lights.begin(); it != lights.end();)
        {
            Entity* light = *it++;
            if (light->recursiveaabb.IntersectsAABB(target)) callback(light, extra);
        }
    }

    // Reports this node without testing its box, then the children that touch the target, so a
    // parent comes before its descendants.
    void OctreeNode::ForEachNodeInAABB(const AABB& target, void (*callback)(OctreeNode*, const AABB&, void*),
                                       void* extra)
    {
        callback(this, target, extra);
        for (OctreeNode* child : children)
        {
            if (child && child->box.IntersectsAABB(target)) child->ForEachNodeInAABB(target, callback, extra);
        }
    }

    // Returns the query for this camera in the current context, making it on first use. Null means
    // no driver or no query from it, and the visibility walk then goes on without occlusion
    // culling.
    OcclusionQuery* OctreeNode::GetOcclusionQuery(Camera* camera)
    {
        auto bycamera = occlusionqueries.find(camera);
        if (bycamera != occlusionqueries.end())
        {
            auto bycontext = bycamera->second.find(OcclusionQuery::CurrentContext());
            if (bycontext != bycamera->second.end()) return bycontext->second;
        }
        OcclusionQuery* query = driver ? driver->CreateOcclusionQuery() : nullptr;
        if (!query) return nullptr;
        // These are the keys that Link stores in the query next; its destructor finds the map
        // entry by them.
        occlusionqueries[camera][OcclusionQuery::CurrentContext()] = query;
        query->node = this;
        query->box = box;
        query->Link(camera);
        return query;
    }

    void OctreeNode::ForEachVisibleEntity(Camera* camera, void (*callback)(Camera*, Entity*, void*), void* extra)
    {
        // Distances are measured from the reference camera, while the frustum, the modes and the
        // query lists are those of the camera passed in.
        Camera* reference = camera->GetReferenceCamera();
        Vec3 position = reference->GetPosition(true);
        ++camera->nodesvisited;
        box.Update();
        double d = box.DistanceToPoint(position);

        // Lists of view range level and up are visible here; Infinite always is.
        int level = 0;
        // Other projections keep level 0, so distance hides no list.
        if (camera->projectionmode == Camera::Perspective)
        {
            const float* distances = camera->world ? camera->world->viewrangedistances : nullptr;
            double near = distances ? distances[0] : 15, medium = distances ? distances[1] : 30,
                   far = distances ? distances[2] : 100;
            // With the default distances, d = 50 is past 30 but under 100, so level is 2: near and
            // medium lists are skipped, and far, max and infinite ones are walked.
            if (d < near) level = 0;
            else if (d < medium) level = 1;
            else if (d < far) level = 2;
            else if (d < double(camera->range.y)) level = 3;
            else level = 4;
        }
        // A child lies inside this box, so it is no nearer and its level is no lower. If the
        // subtree has nothing in the lists from level up and nothing in slot 4, no descendant can
        // report anything.
        if (counts[4] == 0 && level < 4)
        {
            bool any = false;
            for (int i = level; i <= 3; ++i) any = any || counts[i] != 0;
            if (!any) return;
        }

        for (OctreeNode* child : children)
        {
            if (!child) continue;
            // A subtree that holds nothing would report nothing: it needs neither the frustum test
            // nor an occlusion query (searches make children that stay empty). The octree view
            // still shows every node.
            if (!camera->debugoctreemode && child->Empty()) continue;
            // The same enlarged box serves the frustum test, the camera proximity test and the
            // query, so all three judge the same volume.
            AABB grown(child->box.min - Vec3(2, 2, 2), child->box.max + Vec3(2, 2, 2));
            if (!camera->volume->IntersectsAABB(grown)) continue;
            if (camera->occlusioncullingmode && camera->GetClass() == CameraClass)
            {
                if (OcclusionQuery* query = child->GetOcclusionQuery(camera))
                {
                    if (camera->world) query->frame = camera->world->frame;
                    // With the camera in or almost touching the box, its faces may be clipped away
                    // and a count of zero would prove nothing, so the child is treated as visible.
                    if (grown.IntersectsPoint(position, camera->range.x))
                    {
                        query->Reset();
                    }
                    else
                    {
                        int state = query->GetState();
                        // A query that is running or awaited is not queued again; the last count
                        // received decides until a new one arrives.
                        if (state == OcclusionQuery::NeverIssued || state == OcclusionQuery::Received)
                        {
                            camera->occlusionqueries[0].push_back(query);
                            query->box = grown;
                        }
                        // Tested after queueing, so a hidden subtree keeps being measured and can
                        // reappear. Before the first result the count is 100, which lets the
                        // subtree through.
                        if (query->GetSamples() <= 0) continue;
                    }
                }
            }
            child->ForEachVisibleEntity(camera, callback, extra);
        }

        if (camera->debugoctreemode) camera->DrawBox(box, true);

        // A callback may move entities between nodes: walk a snapshot of each list. The snapshots
        // of the nodes being walked lie one above the other in one array kept across frames, read
        // by index as a callback may walk again and grow it.
        static std::vector<Entity*> snapshots;
        for (int i = 0; i < 5; ++i)
        {
            if (i != 4 && i < level) continue;
            if (entities[i].empty()) continue;
            // A nested walk appends above this base: if the outer list fills 0 to 9, the inner one
            // starts at 10 and cuts back to 10 when done, leaving the outer entries intact. The
            // entries are plain pointers without a reference, so a callback must not delete an
            // entity still to come.
            size_t base = snapshots.size();
            snapshots.insert(snapshots.end(), entities[i].begin(), entities[i].end());
            size_t end = snapshots.size();
            for (size_t n = base; n < end; ++n)
            {
                Entity* entity = snapshots[n];
                if (entity->renderablecount <= 0 || entity->Hidden() || camera->CullsEntity(entity)) continue;
                callback(camera, entity, extra);
            }
            snapshots.resize(base);
        }
    }

    // Tests the segment from p0 to p1 against the subtree and leaves the result in pick. With
    // closest false, the first hit found ends the search, whichever it is.
    bool OctreeNode::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest, int collisiontype, float radius)
    {
        Vec3 end = p1;
        bool hit = false;
        // No distance order: the closest hit comes from shortening the segment.
        for (OctreeNode* child : children)
        {
            if (!child || !child->box.IntersectsLine(p0, end, radius)) continue;
            if (!child->Pick(p0, end, pick, closest, collisiontype, radius)) continue;
            if (!closest) return true;
            // If the segment ran from 0 to 100 and the hit is at 40, later tests cover only 0 to
            // 40, so a further hit can replace pick only with something no farther away.
            end = pick.position;
            hit = true;
            // The segment has shrunk to its start, so nothing can be nearer.
            if (end == p0) return true;
        }
        // Infinite range entities are included here, unlike in ForEachEntityInAABB, as view range
        // does not limit picking.
        for (int range = Entity::NearViewRange; range <= Entity::InfiniteViewRange; ++range)
        {
            for (auto it = entities[range].begin(); it != entities[range].end();)
            {
                Entity* entity = *it++;
                if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
                if (!entity->recursiveaabb.IntersectsLine(p0, end, radius)) continue;
                if (!entity->Pick(p0, end, pick, radius, closest, true, collisiontype)) continue;
                if (!closest) return true;
                end = pick.position;
                hit = true;
                if (end == p0) return true;
            }
        }
        return hit;
    }
}
