// The entity's side of rendering: the per-camera draw step with its script functions and hooks,
// the material, and the occlusion tests that cameras ask of it.
#include "scene/Entity.h"

#include "core/Debug.h"
#include "entities/Camera.h"
#include "entities/ConvexHull.h"
#include "graphics/Material.h"
#include "render/GraphicsDriver.h"
#include "scene/OcclusionQuery.h"
#include "scene/World.h"

#include <vector>

namespace Morvantis
{
    // Shared by every entity: true only while Draw runs the functions and hooks of one entity for
    // a light's camera.
    bool Entity::shadowlock = false;

    void Entity::DrawKids(Camera* camera, bool flag)
    {
        // A kid's draw may re-parent or release kids: walk a snapshot.
        std::vector<Entity*> snapshot(kids.begin(), kids.end());
        for (Entity* kid : snapshot)
        {
            // A kid skipped here takes its whole subtree with it, since the kids below are reached
            // only through its own Draw.
            if (kid->Hidden() || kid->renderablecount == 0 || camera->CullsEntity(kid)) continue;
            kid->Draw(camera, true, flag);
        }
    }

    // The base adds no batch of its own and only passes the call down. Unlike DrawKids it walks
    // the live list, so the kids must not change during the walk.
    void Entity::CollectBatches(Camera* camera, bool recursive)
    {
        if (!recursive) return;
        for (Entity* kid : kids)
        {
            if (kid->Hidden() || kid->renderablecount == 0 || camera->CullsEntity(kid)) continue;
            kid->CollectBatches(camera, true);
        }
    }

    void Entity::SetMaterial(Material* newmaterial, bool recursive)
    {
        if (newmaterial != material)
        {
            // The new material is held before the old one is let go, in case that release drops
            // the last other reference to it. Either may be null.
            if (newmaterial) newmaterial->AddRef();
            if (material) material->Release();
            material = newmaterial;
        }
        if (recursive)
        {
            // Outside the comparison above: kids may hold another material even when this entity
            // already has the new one.
            for (Entity* kid : kids) kid->SetMaterial(newmaterial, true);
        }
    }

    bool Entity::SetMaterial(const std::string& path, bool recursive)
    {
        Material* loaded = Material::Load(path, 0, 0);
        // A failed load is passed on as null, so it clears the present material, and the kids' too
        // when recursive.
        SetMaterial(loaded, recursive);
        if (!loaded) return false;
        // Gives back the reference from the load; the entities that took the material hold their
        // own.
        loaded->Release();
        return true;
    }

    Material* Entity::GetMaterial() { return material; }

    void Entity::Draw(Camera* camera, bool recursive, bool flag)
    {
        bool light = camera->islight;
        if (light) shadowlock = true;
        // An entity released earlier in this frame waits for its deletion: as in the walks, its
        // functions are not called.
        bool live = GetRefCount() > 0;
        if (world && lastdrawframe != world->frame)
        {
            // Marked before the call, so a nested draw in the same frame doesn't run "Draw" again.
            // With three cameras in a frame, "Draw" runs once and "DrawEach" three times.
            lastdrawframe = world->frame;
            if (hasdrawfunction && live) CallFunction("Draw");
            CallHooks(DrawHook);
        }
        if (hasdraweachfunction && live) CallFunction("DrawEach", camera);
        cameradrawframes[camera] = camera->frame;
        if (hooks)
        {
            auto range = hooks->equal_range(DrawEachHook);
            // Copied first: a hook that adds or removes hooks could invalidate the iterators of
            // the range.
            std::vector<void*> functions;
            for (auto it = range.first; it != range.second; ++it) functions.push_back(it->second);
            for (void* function : functions) reinterpret_cast<void (*)(Entity*, Camera*)>(function)(this, camera);
        }
        // Cleared before the kids are drawn; each kid sets it again for itself.
        if (light) shadowlock = false;
        if (recursive) DrawKids(camera, flag);
    }

    // Queries are kept per camera and, below that, per graphics context, and made on first demand.
    // Null when there is none yet and no camera is current or the driver gives none.
    OcclusionQuery* Entity::GetCameraData(Camera* camera)
    {
        auto bycamera = occlusionqueries.find(camera);
        if (bycamera != occlusionqueries.end())
        {
            auto bycontext = bycamera->second.find(OcclusionQuery::CurrentContext());
            if (bycontext != bycamera->second.end()) return bycontext->second;
        }
        if (!Camera::current) return nullptr;
        OcclusionQuery* query = graphicsdriver ? graphicsdriver->CreateOcclusionQuery() : nullptr;
        if (!query) return nullptr;
        Debug::Assert(!query->deleted, "Assert failed.");
        occlusionqueries[camera][OcclusionQuery::CurrentContext()] = query;
        query->entity = this;
        query->Link(camera);
        return query;
    }

    // True means hidden. The answer comes from an earlier query's result, while fallback stands in
    // whenever there is no result to read.
    bool Entity::TestOcclusion(Camera* camera, bool fallback)
    {
        if (!occlusioncullingmode) return fallback;
        // A camera inside the box (within its near range) always sees the entity.
        if (OctreeBoxIntersects(camera->GetPosition(true), camera->range.x * 1.01f)) return false;
        OcclusionQuery* query = GetCameraData(camera);
        if (!query) return fallback;
        if (!camera->islight && world) query->frame = world->frame;
        int state = query->GetState();
        // A query still in flight is not queued again; its result has to arrive first.
        if (state != OcclusionQuery::NeverIssued && state != OcclusionQuery::Received) return fallback;
        int group = occlusionquerygroup == 1 ? 1 : 0;
        camera->occlusionqueries[group].push_back(query);
        query->box = recursiveaabb;
        // The first call only queues the query: there are no samples to read yet.
        if (state == OcclusionQuery::NeverIssued) return fallback;
        // Read after queueing the next test: 0 samples gives true, 12 gives false.
        return query->GetSamples() <= 0;
    }

    void Entity::BuildMesh() {}

    Surface* Entity::GetEntitySurface() { return surface; }

    void Entity::DeleteOcclusionQueries()
    {
        // Starts from begin() on every pass, because each delete changes the maps and no iterator
        // may be kept across it.
        while (!occlusionqueries.empty())
        {
            auto& bycontext = occlusionqueries.begin()->second;
            if (bycontext.empty())
            {
                occlusionqueries.erase(occlusionqueries.begin());
                continue;
            }
            // The query takes itself out of the map.
            delete bycontext.begin()->second;
        }
    }
}
