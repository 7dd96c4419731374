// Lights: shadow modes and dirty maps, shadow offsets, the range that sizes their volumes, and the
// caster sets that tie them to the models and brushes they shade.
#include "entities/Light.h"

#include "entities/ConvexHull.h"
#include "render/GraphicsDriver.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"

namespace Morvantis
{
    // Keeps lights linked to the models and brushes they shade, and tracks when shadow maps must
    // be drawn again. Changes of position, range or shadow mode drop the caster sets, raise dirty
    // flags and leave the drawing to the renderer. Casters come back through TakeCaster, which
    // records the link on both sides; clearing must undo both. While shadowlock is set, clearing,
    // queued updates and map invalidation do nothing.
    int Light::Static = 1;
    int Light::Dynamic = 2;
    int Light::Buffered = 4;

    namespace
    {
        // Called for entities the world finds in the light's box. It offers the entity itself to
        // TakeCaster, then descends into kids whose recursive box meets the light's.
        void CollectCaster(Entity* e, void* extra)
        {
            Light* light = static_cast<Light*>(extra);
            int kind = e->GetClass();
            if (light->shadowmode != 0 && (kind == ModelClass || kind == BrushClass) && e->aabb.IntersectsAABB(light->aabb))
                light->TakeCaster(e);
            if (e->renderablecount <= 0) return;
            for (Entity* kid : e->kids)
            {
                if (kid->Hidden() || kid->renderablecount <= 0) continue;
                // The recursive box is refreshed lazily, so a stale one must be rebuilt before the
                // test or a moved kid could be missed.
                if (kid->recursiveaabbdirty) kid->UpdateAABB(Entity::RecursiveAABB);
                if (kid->recursiveaabb.IntersectsAABB(light->aabb)) CollectCaster(kid, extra);
            }
        }
    }

    int Light::TakeCaster(Entity* e)
    {
        if (GetClass() == SpotLightClass)
        {
            // The cone volume has to match the light's current placement before the entity's
            // bounding sphere is tested against it.
            UpdateFrustum();
            if (!volume->IntersectsPoint(e->aabb.center, e->aabb.radius)) return 0;
        }
        e->shadowdirty = true;
        // The entity's mode must equal one bit exactly, while the light's may hold several: an
        // entity of mode 1 joins a light of mode 3 as a static caster.
        if (e->shadowmode == DynamicBit && (shadowmode & DynamicBit))
        {
            dynamiccasters[e] = true;
            e->shadowlights[this] = true;
            return DynamicBit;
        }
        if (e->shadowmode == StaticBit && (shadowmode & StaticBit))
        {
            staticcasters[e] = true;
            e->shadowlights[this] = true;
            return StaticBit;
        }
        return 0;
    }

    Light::Light()
    {
        range = Vec2(0.1f, 5);
        collisiontype = 0;
        islight = true;
        lightflag = 1;
        if (world)
        {
            world->lights.push_front(this);
            lightentry = world->lights.begin();
        }
        // A virtual call inside a constructor stays at this class, so this runs Light's own
        // version even for a derived light.
        SetShadowMode(StaticBit | DynamicBit, false);
        texturemode = 0;
        rendermode = 4;
    }

    Light::~Light()
    {
        ClearCameraData();
        ReleaseShadowBuffers(StaticSlot);
        ReleaseShadowBuffers(DynamicSlot);
        if (world) world->lights.erase(lightentry);
        LeaveNodeLights();
        if (octreenode) Entity::RemoveFromOctree();
    }

    std::string Light::GetClassName() { return "Light"; }

    bool Light::IsDirectional() { return GetClass() == DirectionalLightClass; }

    void Light::QueueShadowUpdate()
    {
        if (shadowlock) return;
        ClearCameraData();
        casterrefresh = true;
    }

    void Light::RemoveFromOctree()
    {
        LeaveNodeLights();
        Entity::RemoveFromOctree();
    }

    // Clearing lightnode makes a second call harmless, which matters because both the destructor
    // and RemoveFromOctree come here.
    void Light::LeaveNodeLights()
    {
        if (!lightnode) return;
        lightnode->lights.erase(lightnodeentry);
        lightnode = nullptr;
    }

    void Light::ClearCameraData()
    {
        if (shadowlock) return;
        // The back links go first, while the sets still name the entities; otherwise those would
        // keep a pointer to this light.
        for (auto& entry : dynamiccasters) entry.first->shadowlights.erase(this);
        for (auto& entry : staticcasters) entry.first->shadowlights.erase(this);
        dynamiccasters.clear();
        staticcasters.clear();
    }

    void Light::InvalidateShadows()
    {
        ClearCameraData();
        // Directional lights don't collect casters by box, so their sets stay empty here.
        if (IsDirectional() || !world) return;
        world->ForEachEntityInAABB(aabb, CollectCaster, this);
    }

    void Light::SetMatrix(const Mat4& m, bool global)
    {
        Entity::SetMatrix(m, global);
        InvalidateShadowMap(StaticBit | DynamicBit);
    }

    void Light::Show()
    {
        if (hidden) Entity::Show();
    }

    void Light::UpdateMatrix()
    {
        QueueShadowUpdate();
        InvalidateShadowMap(StaticBit | DynamicBit);
        Entity::UpdateMatrix();
    }

    void Light::SetShadowMode(int mode, bool recursive)
    {
        if (mode != shadowmode)
        {
            ClearCameraData();
            // Both flags are written directly, because InvalidateShadowMap leaves the static slot
            // alone.
            shadowmapdirty[DynamicSlot] = 1;
            shadowmapdirty[StaticSlot] = 1;
            QueueShadowUpdate();
            shadowmode = mode;
        }
        GraphicsDriver* graphics = GraphicsDriver::current;
        // This runs even when the mode is unchanged, so calling again after the driver's dynamic
        // shadows are turned off still frees the buffers. Mode 1 keeps the static slot and empties
        // the dynamic one.
        if (!(mode & DynamicBit) || !(graphics && graphics->dynamicshadows)) ReleaseShadowBuffers(DynamicSlot);
        if (!(mode & StaticBit)) ReleaseShadowBuffers(StaticSlot);
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetShadowMode(mode, true);
        }
    }

    void Light::SetRange(float near, float far)
    {
        // Equal values return early, which spares the rebuild of boxes, octree place and mesh
        // below.
        if (near == range.x && far == range.y) return;
        range = Vec2(near, far);
        UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        UpdateOctreeNode(false);
        QueueShadowUpdate();
        InvalidateShadowMap(StaticBit | DynamicBit);
        BuildMesh();
    }

    void Light::SetRange(float far) { SetRange(range.x, far); }

    void Light::Render(Object*) {}

    int Light::GetShadowPassModes() { return shadowpassmodes; }

    void Light::SetShadowMapSize(int size)
    {
        if (size == shadowmapsize) return;
        shadowmapsize = size;
        // Existing buffers have the old size, so both slots are emptied.
        ReleaseShadowBuffers(DynamicSlot);
        ReleaseShadowBuffers(StaticSlot);
    }

    int Light::GetShadowMapSize() { return shadowmapsize; }

    void Light::SetShadowOffset(float x, float y, int stage)
    {
        if (stage < 0 || stage >= ShadowStages) return;
        shadowoffsets[stage] = Vec2(x, y);
        InvalidateShadowMap(StaticBit | DynamicBit);
    }

    Vec2 Light::GetShadowOffset(int stage)
    {
        if (stage < 0 || stage >= ShadowStages) return Vec2(0, 0);
        return shadowoffsets[stage];
    }

    void Light::InvalidateShadowMap(int modes)
    {
        if (shadowlock) return;
        // The static map is redrawn only when the shadow mode changes.
        if (modes & DynamicBit) shadowmapdirty[DynamicSlot] = 1;
    }

    void Light::RenderShadowMap() {}

    void Light::SetShadowSoftness(float softness)
    {
        shadowsoftness = softness;
        InvalidateShadowMap(StaticBit | DynamicBit);
    }

    float Light::GetShadowSoftness() { return shadowsoftness; }

    void Light::ReleaseShadowBuffers(int slot)
    {
        // The loop variable is a reference to the array slot, so nulling it clears the stored
        // pointer and a repeated release finds nothing.
        for (Object*& buffer : shadowbuffers[slot])
        {
            if (buffer) buffer->Release();
            buffer = nullptr;
        }
    }
}
