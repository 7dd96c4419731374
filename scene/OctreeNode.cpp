// A node of a world's octree: placement by recursive box, subtree counters and the walks by box.
#include "scene/OctreeNode.h"

#include "core/Debug.h"
#include "scene/Entity.h"

namespace Morvantis
{
    namespace
    {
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
        if (parent) parent->children[cell.x * 4 + cell.y * 2 + cell.z] = nullptr;
    }

    std::string OctreeNode::GetClassName() { return "OctreeNode"; }

    OctreeNode* OctreeNode::Create(const AABB& box, int depth)
    {
        return new OctreeNode(box, depth);
    }

    OctreeNode* OctreeNode::GetChild(int x, int y, int z)
    {
        OctreeNode*& child = children[x * 4 + y * 2 + z];
        if (!child)
        {
            Vec3 half = box.size * 0.5f;
            AABB octant;
            octant.min = Vec3(box.min.x + (x ? half.x : 0), box.min.y + (y ? half.y : 0), box.min.z + (z ? half.z : 0));
            octant.max = octant.min + half;
            octant.Update();
            child = new OctreeNode(octant, depth - 1);
            child->parent = this;
            child->cell = iVec3(x, y, z);
            child->driver = driver;
        }
        return child;
    }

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
                    if (child->box.Contains(target)) return child->FindNode(target);
                }
            }
        }
        return this;
    }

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

    void OctreeNode::Insert(Entity* entity)
    {
        // An entity being deleted is not placed again.
        if (entity->GetRefCount() == 0) return;
        int delta[5] = {};
        delta[entity->viewrange] = 1;
        if (IsSpotOrPointLight(entity))
        {
            bool listed = false;
            for (Entity* light : lights) listed = listed || light == entity;
            if (!listed) lights.push_front(entity);
            delta[4] = 1;
        }
        AddCounts(delta[0], delta[1], delta[2], delta[3], delta[4]);
        std::list<Entity*>& list = entities[entity->viewrange];
        list.push_front(entity);
        entity->octreeentry = list.begin();
        entity->octreenode = this;
    }

    void OctreeNode::Remove(Entity* entity)
    {
        int delta[5] = {};
        delta[entity->viewrange] = -1;
        if (IsSpotOrPointLight(entity)) delta[4] = -1;
        AddCounts(delta[0], delta[1], delta[2], delta[3], delta[4]);
        std::list<Entity*>& list = entities[entity->viewrange];
        size_t before = list.size();
        Debug::Assert(before > 0, "Assert failed.");
        list.erase(entity->octreeentry);
        Debug::Assert(list.size() < before, "Assert failed.");
        entity->octreenode = nullptr;
    }

    void OctreeNode::ForEachEntityInAABB(const AABB& target, void (*callback)(Entity*, void*), void* extra)
    {
        for (OctreeNode* child : children)
        {
            if (child && child->box.IntersectsAABB(target)) child->ForEachEntityInAABB(target, callback, extra);
        }
        // Infinite range entities are left out: they belong to every box and to none.
        for (int range = Entity::NearViewRange; range <= Entity::MaxViewRange; ++range)
        {
            for (auto it = entities[range].begin(); it != entities[range].end();)
            {
                // The callback may take the entity out of this list.
                Entity* entity = *it++;
                if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
                if (entity->recursiveaabb.IntersectsAABB(target)) callback(entity, extra);
            }
        }
    }

    void OctreeNode::ForEachLightInAABB(const AABB& target, void (*callback)(Entity*, void*), void* extra)
    {
        for (OctreeNode* child : children)
        {
            if (child && child->counts[4] != 0 && child->box.IntersectsAABB(target))
                child->ForEachLightInAABB(target, callback, extra);
        }
        for (auto it = lights.begin(); it != lights.end();)
        {
            Entity* light = *it++;
            if (light->recursiveaabb.IntersectsAABB(target)) callback(light, extra);
        }
    }

    void OctreeNode::ForEachNodeInAABB(const AABB& target, void (*callback)(OctreeNode*, const AABB&, void*),
                                       void* extra)
    {
        callback(this, target, extra);
        for (OctreeNode* child : children)
        {
            if (child && child->box.IntersectsAABB(target)) child->ForEachNodeInAABB(target, callback, extra);
        }
    }
}
