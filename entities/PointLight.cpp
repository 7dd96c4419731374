// Point lights: the sphere volume the renderer draws, their box and range test, and the caster
// drawing of their cube shadow pass.
#include "entities/PointLight.h"

#include "core/Debug.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <vector>

namespace Morvantis
{
    namespace
    {
        // Draws the casters of one set; the set may not change while the light's pass draws.
        void DrawCasters(Light* light, const std::map<Entity*, bool>& casters)
        {
            // The keys are copied out first, so a Draw that adds or erases casters cannot
            // invalidate the iterator of this loop. The light itself is passed as the camera.
            std::vector<Entity*> list;
            for (auto& entry : casters) list.push_back(entry.first);
            for (Entity* caster : list) caster->Draw(light, false, false);
        }
    }

    PointLight::PointLight()
    {
        classid = PointLightClass;
        // Must be set before BuildMesh, which takes the sphere's radius from range.y.
        range = Vec2(0.02f, 5);
        shadowoffsets[0] = Vec2(0, 0.98f);
        occlusioncullingmode = true;
        occlusionquerygroup = 1;
        renderable = true;
        renderablecount = 1;
        AddShadowCount(1);
        // Listed last: a failed allocation in the mesh leaves no entry in the world's list.
        BuildMesh();
        if (world)
        {
            world->pointlights.push_front(this);
            // The new entry is at the front, so begin() is this light's own position; the
            // destructor erases through it without searching the list.
            kindentry = world->pointlights.begin();
        }
    }

    PointLight::~PointLight()
    {
        if (world) world->pointlights.erase(kindentry);
    }

    int PointLight::GetClass() { return PointLightClass; }

    std::string PointLight::GetClassName() { return "PointLight"; }

    // Builds a sphere of 32 slices (32 * 11.25 = 360 degrees) and 16 bands from pole to pole (16 *
    // 11.25 = 180). The first loop makes the two caps, the second the 14 bands between them. No
    // vertices are shared: 192 + 1792 vertices for 64 + 896 triangles.
    void PointLight::BuildMesh()
    {
        Surface* mesh = Surface::Create();
        // Without a new surface the light keeps the one it had.
        if (!mesh) return;
        const float r = range.y;
        // Angles are in degrees: theta is measured down from +Y, phi goes around the Y axis. Theta
        // 90 with phi 90 gives (0, 0, r), where the first slice starts.
        auto point = [r](float theta, float phi) {
            return Vec3(-Math::Cos(phi) * Math::Sin(theta), Math::Cos(theta), Math::Sin(theta) * Math::Sin(phi)) * r;
        };
        const Vec3 none(0, 0, 0);
        const Vec4 white(1, 1, 1, 1);
        auto add = [&](const Vec3& p, float s, float t) { return mesh->AddVertex(p, none, Vec2(s, t), Vec2(0, 0), white); };
        const float step = 11.25f;
        for (int k = 0; k < 32; ++k)
        {
            // u falls from 1 to 0 around the sphere, 1/32 per slice. The pole vertices sit at the
            // middle of their slice, 1 - 1/64 for the first.
            float phi = 90 + step * k, next = phi + step, u = 1 - k / 32.0f;
            int top = add(Vec3(0, r, 0), u - 1 / 64.0f, 0);
            int bottom = add(Vec3(0, -r, 0), u - 1 / 64.0f, 1);
            int a = add(point(step, phi), u, 1 / 16.0f);
            int b = add(point(15 * step, phi), u, 15 / 16.0f);
            int c = add(point(step, next), u - 1 / 32.0f, 1 / 16.0f);
            int d = add(point(15 * step, next), u - 1 / 32.0f, 15 / 16.0f);
            mesh->AddTriangle(top, a, c);
            mesh->AddTriangle(d, b, bottom);
        }
        for (int k = 0; k < 32; ++k)
        {
            float phi = 90 + step * k, next = phi + step, u = 1 - k / 32.0f;
            // Runs from theta 11.25 to 15 * 11.25 = 168.75, the rings where the caps end.
            for (int j = 1; j <= 14; ++j)
            {
                int a = add(point(j * step, phi), u, j / 16.0f);
                int b = add(point((j + 1) * step, phi), u, (j + 1) / 16.0f);
                int c = add(point(j * step, next), u - 1 / 32.0f, j / 16.0f);
                int d = add(point((j + 1) * step, next), u - 1 / 32.0f, (j + 1) / 16.0f);
                mesh->AddTriangle(c, a, b);
                mesh->AddTriangle(d, c, b);
            }
        }
        mesh->Update(false);
        // The old mesh goes only once the new one is complete; the light then owns the reference
        // from Surface::Create.
        if (surface) surface->Release();
        surface = mesh;
    }

    bool PointLight::OctreeBoxIntersects(const Vec3& point, float radius)
    {
        // Sphere against sphere, strictly: with a range of 5 and a radius of 1, a distance of 5.9
        // passes and 6 does not.
        return GetPosition(true).DistanceToPoint(point) < radius + range.y;
    }

    void PointLight::UpdateAABB(int flags)
    {
        float f = range.y;
        if (flags & LocalAABB)
        {
            localaabb = AABB(Vec3(-f, -f, -f), Vec3(f, f, f));
            localaabb.Update();
        }
        if (flags & GlobalAABB)
        {
            // Only the translation is used, so rotation and scale leave the box alone. A range of
            // 5 at (10, 0, 0) spans x from 5 to 15.
            Vec3 p(mat.t.x, mat.t.y, mat.t.z);
            aabb = AABB(p - Vec3(f, f, f), p + Vec3(f, f, f));
            aabb.Update();
            recursiveaabbdirty = true;
        }
        // The two boxes made here are struck from the flags; otherwise Entity::UpdateAABB would be
        // asked for them again.
        flags &= ~(LocalAABB | GlobalAABB);
        if (flags) Entity::UpdateAABB(flags);
    }

    void PointLight::Draw(Camera* camera, bool recursive, bool flag)
    {
        // Lights drawing their shadow casters come through here as cameras too and must not
        // collect lights.
        if (!camera->islight && camera->lightingmode == 1)
        {
            // A pending refresh waits until a camera really draws the light.
            if (casterrefresh) InvalidateShadows();
            camera->visiblepointlights.push_back(this);
        }
        Entity::Draw(camera, recursive, flag);
    }

    void PointLight::DrawVisibleEntities()
    {
        if (shadowpassmodes & StaticBit) DrawCasters(this, staticcasters);
        if (shadowpassmodes & DynamicBit) DrawCasters(this, dynamiccasters);
    }

    PointLight* PointLight::Create(Entity* parent)
    {
        Debug::Assert(GraphicsDriver::current != nullptr, "A point light was made without a graphics driver.");
        Held<PointLight> light(GraphicsDriver::current->CreatePointLight());
        // The boxes are made current before the light is placed in the octree.
        light->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        light->UpdateOctreeNode(false);
        if (parent) light->SetParent(parent, true);
        return light.Give();
    }

    // Only the camera and entity settings go over; the shadow settings keep the new light's defaults.
    Entity* PointLight::Copy(bool recursive, bool callstart) { return CopyInto(Create(), true, recursive, callstart); }

    // Starts from a fresh light as Copy does; only the flag handed to CopyInto differs.
    Entity* PointLight::Instance(bool recursive, bool callstart) { return CopyInto(Create(), false, recursive, callstart); }
}
