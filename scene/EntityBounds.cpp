// Entity boxes, octree placement, view ranges, the draw counters and shadow bookkeeping.
#include "scene/Entity.h"

#include "core/Debug.h"
#include "entities/Camera.h"
#include "entities/ConvexHull.h"
#include "entities/Light.h"
#include "math/SpaceTransform.h"
#include "scene/OctreeNode.h"
#include "scene/Transform.h"
#include "scene/World.h"

#include <cmath>

namespace Morvantis
{
    // Keeps three boxes per entity: a local one, a global one in world space and a recursive one
    // that also takes in the kids. A new global box flags the recursive one as stale, and it is
    // rebuilt when GetAABB, a parent or the octree placement needs it. Entities without a parent
    // are placed in the octree; their moves wait on the world's moved list until UpdateOctreeNode
    // is called with true. Renderable and shadow counts are summed up the parent chain, which lets
    // TouchLights pass over whole subtrees. InvalidateShadows drops an entity from its lights'
    // caster sets, then offers it to the lights its box touches.
    AABB Entity::GetAABB(int mode)
    {
        if (mode == LocalAABB) return localaabb;
        if (mode == RecursiveAABB)
        {
            if (recursiveaabbdirty) UpdateAABB(RecursiveAABB);
            return recursiveaabb;
        }
        return aabb;
    }

    // The flags are bits, and the steps run in the order local, global, recursive because each box
    // is built from the one before. With a pick mode other than sphere or box, the local box stays
    // a default AABB.
    void Entity::UpdateAABB(int flags)
    {
        if (flags & LocalAABB)
        {
            localaabb = AABB();
            if (pickmode == SpherePick)
            {
                float r = pickradius;
                localaabb.max = Vec3(r, r, r);
                localaabb.min = Vec3(-r, -r, -r);
                localaabb.size = Vec3(2 * r, 2 * r, 2 * r);
                localaabb.center = Vec3(0, 0, 0);
                // The radius of a sphere pick is the sphere's own, not half the box's diagonal.
                localaabb.radius = r;
            }
            else if (pickmode == BoxPick)
            {
                localaabb = pickaabb;
            }
        }
        if (flags & GlobalAABB)
        {
            // The flag is set on this entity alone; telling the parents is the work of
            // InvalidateAABB.
            recursiveaabbdirty = true;
            if (localaabb.radius > 0)
            {
                // In place: moving entities come here every physics step.
                SpaceTransform::WorldAABB(localaabb, mat, aabb);
            }
            else
            {
                // A point box, written in place: moving pivots come here every physics frame.
                aabb.min.x = aabb.max.x = aabb.center.x = mat.t.x;
                aabb.min.y = aabb.max.y = aabb.center.y = mat.t.y;
                aabb.min.z = aabb.max.z = aabb.center.z = mat.t.z;
                aabb.size.x = aabb.size.y = aabb.size.z = 0;
                aabb.radius = 0;
            }
            if (pickmode == SpherePick)
            {
                // Scale must not shrink the box below the pick radius. At x = 10 with radius 2,
                // scale 0.5 and no rotation, the transformed box runs from 9 to 11, and the lines
                // below widen it to 8 to 12.
                Vec3 p(mat.t.x, mat.t.y, mat.t.z);
                float r = pickradius;
                aabb.min = Vec3(std::fmin(aabb.min.x, p.x - r), std::fmin(aabb.min.y, p.y - r),
                                std::fmin(aabb.min.z, p.z - r));
                aabb.max = Vec3(std::fmax(aabb.max.x, p.x + r), std::fmax(aabb.max.y, p.y + r),
                                std::fmax(aabb.max.z, p.z + r));
                aabb.Update();
            }
            // A body's shape does not join the box: the box is the entity's own.
        }
        // A box that is not flagged is left alone, so repeated requests do not walk the subtree
        // again. Hidden kids count towards the box too.
        if ((flags & RecursiveAABB) && recursiveaabbdirty)
        {
            recursiveaabb = aabb;
            for (Entity* kid : kids)
            {
                if (kid->recursiveaabbdirty) kid->UpdateAABB(Entity::RecursiveAABB);
                recursiveaabb.min = Vec3(std::fmin(recursiveaabb.min.x, kid->recursiveaabb.min.x),
                                         std::fmin(recursiveaabb.min.y, kid->recursiveaabb.min.y),
                                         std::fmin(recursiveaabb.min.z, kid->recursiveaabb.min.z));
                recursiveaabb.max = Vec3(std::fmax(recursiveaabb.max.x, kid->recursiveaabb.max.x),
                                         std::fmax(recursiveaabb.max.y, kid->recursiveaabb.max.y),
                                         std::fmax(recursiveaabb.max.z, kid->recursiveaabb.max.z));
            }
            recursiveaabb.Update();
            recursiveaabbdirty = false;
        }
        if (navigationmode) SetChangedFlag();
    }

    void Entity::InvalidateAABB()
    {
        // The climb stops at a parent that is already flagged, and a root queues itself for a new
        // octree place. The test reads the parent's flag, not this entity's own, since UpdateAABB
        // may have set the own flag without telling the parent.
        if (!parent) UpdateOctreeNode(false);
        else if (!parent->recursiveaabbdirty) parent->InvalidateAABB();
        recursiveaabbdirty = true;
    }

    void Entity::SetPickAABB(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        if (Vec3(x0, y0, z0) == pickaabb.min && Vec3(x1, y1, z1) == pickaabb.max) return;
        // The corners may come in any order: x0 = 1 and x1 = -1 are stored as min.x = -1 and max.x
        // = 1.
        pickaabb.min = Vec3(std::fmin(x0, x1), std::fmin(y0, y1), std::fmin(z0, z1));
        pickaabb.max = Vec3(std::fmax(x0, x1), std::fmax(y0, y1), std::fmax(z0, z1));
        pickaabb.Update();
        // The local box has to be first, as the global one is transformed from it.
        UpdateAABB(LocalAABB);
        UpdateAABB(GlobalAABB);
    }

    AABB Entity::GetPickAABB() { return pickaabb; }

    // Octree placement

    void Entity::RemoveFromOctree()
    {
        if (!octreenode) return;
        octreenode->Remove(this);
        octreenode = nullptr;
    }

    bool Entity::OctreeBoxIntersects(const Vec3& point, float radius)
    {
        // Tests the recursive box as it is stored, without a refresh.
        return recursiveaabb.IntersectsPoint(point, radius);
    }

    // With now false the entity only joins the moved list, so many moves between two updates cost
    // one placement. With now true it leaves that list and is placed at once.
    void Entity::UpdateOctreeNode(bool now)
    {
        if (parent)
        {
            // A kid's box is already part of its parent's recursive box, so it needs no place of
            // its own.
            RemoveFromOctree();
            return;
        }
        if (!now)
        {
            if (octreequeued || !world) return;
            octreequeued = true;
            world->movedlist.push_front(this, octreequeueentry);
            return;
        }
        if (octreequeued)
        {
            // Unlinked before the returns below, so that a hidden entity does not stay queued.
            octreequeued = false;
            if (world) world->movedlist.erase(octreequeueentry);
        }
        if (recursiveaabbdirty) UpdateAABB(RecursiveAABB);
        if (!world) return;
        if (Hidden())
        {
            RemoveFromOctree();
            return;
        }
        OctreeNode* root = world->octree;
        OctreeNode* target;
        // The search starts at the present node while that still contains the box, which keeps
        // small moves cheap. The root needs no such test, since the fallback starts there as well.
        if (GetClass() == TerrainClass) target = root;
        else if (octreenode && (octreenode == root || octreenode->box.Contains(recursiveaabb)))
            target = octreenode->FindNode(recursiveaabb);
        else
            target = root->FindNode(recursiveaabb);
        if (target == octreenode) return;
        RemoveFromOctree();
        target->Insert(this);
    }

    // View range, occlusion flag and the counters that let walks skip subtrees

    int Entity::GetViewRange() { return viewrange; }

    void Entity::SetViewRange(int range, bool recursive)
    {
        // The octree keeps one list per range: anything else would index past them.
        if (range < NearViewRange || range > InfiniteViewRange) return;
        if (OctreeNode* node = octreenode)
        {
            // The range chooses the list within the node, so the entity has to leave under its old
            // range and join under the new one.
            node->Remove(this);
            viewrange = range;
            node->Insert(this);
        }
        else
        {
            viewrange = range;
        }
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetViewRange(range, true);
        }
    }

    void Entity::SetOcclusionCullingMode(bool mode, bool recursive)
    {
        occlusioncullingmode = mode;
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetOcclusionCullingMode(mode, true);
        }
    }

    bool Entity::GetOcclusionCullingMode() { return occlusioncullingmode; }

    void Entity::AddRenderableCount(int n)
    {
        // The change n may be negative and is applied to each ancestor up to the root. The check
        // for a negative total comes after the climb, so the ancestors have been changed by the
        // time it is reported.
        if (n == 0) return;
        renderablecount += n;
        if (parent) parent->AddRenderableCount(n);
        if (renderablecount < 0) Debug::Error("Renderable entity count error.");
    }

    bool Entity::GetCulled(Camera* camera)
    {
        if (camera)
        {
            auto it = cameradrawframes.find(camera);
            // A camera not met before gets an entry with frame 0, so the entity counts as culled
            // for it unless the camera's own frame is 0 too.
            if (it == cameradrawframes.end()) it = cameradrawframes.emplace(camera, 0).first;
            return it->second != camera->frame;
        }
        if (!world) return false;
        return lastdrawframe != world->frame;
    }

    // Shadows: the lights that hold an entity in their caster sets hear of its moves. Lights come
    // with the renderer; until then no entity is in a caster set and these only keep the flags.

    void Entity::AddShadowCount(int n)
    {
        // TouchLights takes this as the number of point and spot lights at and below the entity,
        // so additions and removals must balance along the whole parent chain.
        shadowcount += n;
        if (parent) parent->AddShadowCount(n);
    }

    void Entity::ClearShadowDirty() { shadowdirty = false; }

    void Entity::SetShadowMode(int mode, bool recursive)
    {
        if (mode != shadowmode)
        {
            // Must run before the mode changes: the old mode tells in which caster set of each
            // light the entity is.
            ClearCameraData();
            shadowmode = mode;
            QueueShadowUpdate();
        }
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetShadowMode(mode, true);
        }
    }

    int Entity::GetShadowMode() { return shadowmode; }

    void Entity::QueueShadowUpdate()
    {
        if (shadowlock || shadowqueued || !world || !shadowcapable) return;
        ClearCameraData();
        // An entity that casts no shadow still leaves its caster sets above, but is not queued.
        if (shadowmode <= 0) return;
        shadowqueued = true;
        world->shadowqueue.push_front(this, shadowqueueentry);
    }

    void Entity::ClearCameraData()
    {
        // Every placement comes here, and most entities are in no light's caster set.
        if (shadowlights.empty()) return;
        // Copy first: a light's invalidation may not touch our map, but the walk must not depend on it.
        std::map<Entity*, bool> lights;
        lights.swap(shadowlights);
        for (auto& entry : lights)
        {
            Light* light = static_cast<Light*>(entry.first);
            // The modes are compared as whole values, not as bits; with another mode the light is
            // left as it is.
            if (shadowmode == Light::DynamicBit) light->dynamiccasters.erase(this);
            else if (shadowmode == Light::StaticBit) light->staticcasters.erase(this);
            else continue;
            light->InvalidateShadowMap(shadowmode);
        }
    }

    namespace
    {
        bool IsPointOrSpotLight(Entity* entity)
        {
            int id = entity->GetClass();
            return id == PointLightClass || id == SpotLightClass;
        }

        // Tells the point and spot lights at and below x that e, which has moved or changed, may
        // now cast their shadows.
        void TouchLights(Entity* x, Entity* e)
        {
            if (x->shadowcount <= 0) return;
            if (e->shadowmode != Light::DynamicBit && e->shadowmode != Light::StaticBit) return;
            // Lights still to be found in this subtree. With a count of 3, where x is a light
            // itself and its first kid holds 2, it falls to 0 and the other kids are not visited.
            int remaining = x->shadowcount;
            if (IsPointOrSpotLight(x))
            {
                Light* light = static_cast<Light*>(x);
                if (light->aabb.IntersectsAABB(e->aabb))
                {
                    // A mode of 0 from TakeCaster means there is no shadow map to invalidate.
                    if (int mode = light->TakeCaster(e)) light->InvalidateShadowMap(mode);
                }
                --remaining;
            }
            for (Entity* kid : x->kids)
            {
                if (remaining <= 0) break;
                if (kid->Hidden() || kid->shadowcount <= 0) continue;
                if (kid->recursiveaabbdirty) kid->UpdateAABB(Entity::RecursiveAABB);
                if (!kid->recursiveaabb.IntersectsAABB(e->aabb)) continue;
                remaining -= kid->shadowcount;
                TouchLights(kid, e);
            }
        }

        void TouchLightsCallback(Entity* x, void* extra) { TouchLights(x, static_cast<Entity*>(extra)); }
    }

    void Entity::InvalidateShadows()
    {
        ClearCameraData();
        // The search uses the stored global box, so that box has to be up to date before this
        // call.
        if (shadowmode != 0 && world && world->octree)
            world->octree->ForEachEntityInAABB(aabb, TouchLightsCallback, this);
        shadowdirty = true;
    }
}
