// Spot lights: the cone volume the renderer draws, their box and cone test, and the caster drawing
// of their shadow pass.
#include "entities/SpotLight.h"

#include "core/Debug.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <cmath>
#include <vector>

namespace Morvantis
{
    // The defaults give an outer angle of 45 and a range of 0.02 to 10. They must be set before
    // BuildMesh runs, which takes its size from coneangles.x and range.y.
    SpotLight::SpotLight()
    {
        classid = SpotLightClass;
        range = Vec2(0.02f, 10);
        shadowoffsets[0] = Vec2(0.01f, 0.98f);
        coneangles = Vec2(45, 35);
        occlusioncullingmode = true;
        occlusionquerygroup = 1;
        renderable = true;
        renderablecount = 1;
        AddShadowCount(1);
        // Listed last: a failed allocation in the mesh leaves no entry in the world's list.
        BuildMesh();
        // The iterator of the new entry is kept, so the destructor can erase the light without
        // searching the list. Without a world the light is listed nowhere.
        if (world)
        {
            world->spotlights.push_front(this);
            kindentry = world->spotlights.begin();
        }
    }

    SpotLight::~SpotLight()
    {
        if (world) world->spotlights.erase(kindentry);
    }

    int SpotLight::GetClass() { return SpotLightClass; }

    std::string SpotLight::GetClassName() { return "SpotLight"; }

    // Builds a closed cone of 17 vertices: vertex 0 is the tip at the origin, 1 to 16 form a ring
    // on the far plane. The angles are in degrees, 16 steps of 22.5 making the full circle. With
    // the defaults the ring's radius is tan(45) * 10 = 10.
    void SpotLight::BuildMesh()
    {
        Surface* mesh = Surface::Create();
        if (!mesh) return;
        float far = range.y;
        float r = Math::Tan(coneangles.x) * far;
        mesh->AddVertex(0, 0, 0);
        for (int i = 0; i < 16; ++i)
        {
            float a = 22.5f * i;
            mesh->AddVertex(r * Math::Cos(a), r * Math::Sin(a), far);
        }
        for (int i = 1; i <= 15; ++i) mesh->AddTriangle(0, i + 1, i);
        // Closes the side between the last ring vertex and the first, which the loop up to 15
        // cannot reach.
        mesh->AddTriangle(0, 1, 16);
        // The cap is a fan of 14 triangles from vertex 1. It runs along the ring's edges against
        // the direction of the sides, so both wind the same way seen from outside.
        for (int i = 2; i <= 15; ++i) mesh->AddTriangle(1, i, i + 1);
        mesh->Update(false);
        // The old mesh goes only once the new one is complete; when Create gives null, the light
        // keeps the mesh it had.
        if (surface) surface->Release();
        surface = mesh;
    }

    // Tests a sphere against the cone in the light's own space: first the depth along z, then the
    // distance from the axis. With an outer angle of 45, a sphere of radius 1 at z = 5 passes up
    // to 5 + 1 = 6 from the axis.
    bool SpotLight::OctreeBoxIntersects(const Vec3& point, float radius)
    {
        Vec3 q = TransformPoint(point, nullptr, this);
        if (q.z > radius + range.y || q.z < range.x - radius) return false;
        return std::sqrt(q.x * q.x + q.y * q.y) <= Math::Tan(coneangles.x) * q.z + radius;
    }

    void SpotLight::UpdateAABB(int flags)
    {
        // The local box is made here from the cone, and its flag is cleared so that
        // Entity::UpdateAABB gets only the remaining flags. The defaults give (-10, -10, 0) to
        // (10, 10, 10).
        if (flags & LocalAABB)
        {
            float far = range.y, a = Math::Tan(coneangles.x) * far;
            localaabb = AABB(Vec3(-a, -a, 0), Vec3(a, a, far));
            localaabb.Update();
            flags &= ~LocalAABB;
        }
        if (flags) Entity::UpdateAABB(flags);
    }

    void SpotLight::Draw(Camera* camera, bool recursive, bool flag)
    {
        // A light is itself passed as the camera in its shadow pass, and such a pass must not
        // collect lights.
        if (!camera->islight && camera->lightingmode == 1)
        {
            if (casterrefresh) InvalidateShadows();
            camera->visiblespotlights.push_back(this);
        }
        Entity::Draw(camera, recursive, flag);
    }

    void SpotLight::DrawVisibleEntities()
    {
        Debug::Assert(!Hidden(), "A hidden spot light rendered its shadow map.");
        for (int pass : {StaticBit, DynamicBit})
        {
            if (!(shadowpassmodes & pass)) continue;
            // The casters are copied out first, so the loop does not depend on the map staying
            // unchanged while Draw runs.
            std::vector<Entity*> list;
            for (auto& entry : pass == StaticBit ? staticcasters : dynamiccasters) list.push_back(entry.first);
            for (Entity* caster : list)
            {
                // A caster of mode 0 casts nothing; the others still draw.
                if ((caster->shadowmode & shadowpassmodes) == 0) continue;
                caster->Draw(this, false, false);
            }
        }
    }

    // Equal angles return early and spare the rebuild. Otherwise the angles are stored first,
    // because both the box and the mesh are computed from them.
    void SpotLight::SetConeAngles(float outer, float inner)
    {
        if (outer == coneangles.x && inner == coneangles.y) return;
        coneangles = Vec2(outer, inner);
        UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        UpdateOctreeNode(false);
        BuildMesh();
    }

    Vec2 SpotLight::GetConeAngles() { return coneangles; }

    SpotLight* SpotLight::Create(Entity* parent)
    {
        // Without a current driver there is nothing to create the light, and the caller gets null.
        if (!GraphicsDriver::current) return nullptr;
        Held<SpotLight> light(GraphicsDriver::current->CreateSpotLight());
        if (parent) light->SetParent(parent, false);
        light->UpdateAABB(LocalAABB | GlobalAABB);
        light->UpdateOctreeNode(false);
        light->SetParent(parent, true);
        return light.Give();
    }

    // Only the camera and entity settings go over; the shadow settings keep the new light's defaults.
    Entity* SpotLight::Copy(bool recursive, bool callstart) { return CopyInto(Create(), true, recursive, callstart); }

    Entity* SpotLight::Instance(bool recursive, bool callstart) { return CopyInto(Create(), false, recursive, callstart); }
}
