// Lights: the kinds' defaults, their volumes and boxes, the range and cone tests, shadow-map
// bookkeeping, and the caster sets that moves and shadow modes keep in step.
#include "entities/DirectionalLight.h"
#include "entities/Model.h"
#include "entities/PointLight.h"
#include "entities/SpotLight.h"
#include "graphics/Surface.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    // Builds lights and box models directly in the fixture's world and compares their fields and
    // query results with fixed numbers. The volume tests change a light's range or cone angles and
    // read its mesh and box again. The caster tests follow a model's shadow mode and position into
    // a light's static and dynamic sets, and from there into the draw calls. Where placement
    // decides the result, the octree is updated after each change and before the lists or sets are
    // read. Teardown clears the static shadow lock, which would otherwise carry over from one test
    // to the next.
    class LightTest : public MorvantisTest::PlainWorldTest
    {
    protected:
        void TearDown() override
        {
            // Cleared while the fixture's world still stands, so the base teardown runs unlocked
            // too.
            Entity::shadowlock = false;
            PlainWorldTest::TearDown();
        }
    };

    // The hook is handed over as a bare function pointer and cannot capture anything, so its count
    // has to live at namespace scope.
    int drawn = 0;
    void CountDraw(Entity*) { ++drawn; }

    // Every light the octree's nodes list, with the node that lists it, once per listing.
    void ListedLights(OctreeNode* node, std::vector<std::pair<Entity*, OctreeNode*>>& found)
    {
        // Entries are appended and nothing is cleared, so the caller passes an empty vector. A
        // light listed twice gives two entries, which is how a duplicate shows up.
        for (Entity* light : node->lights) found.push_back({light, node});
        for (OctreeNode* child : node->children)
        {
            // Child slots can be null, so each is tested before the descent.
            if (child) ListedLights(child, found);
        }
    }
}

TEST_F(LightTest, KindDefaults)
{
    // One row per kind: how to make the light, then the values it must have before anything is set
    // on it.
    struct Case
    {
        std::string name;
        // Typed to return the base pointer, so the three lambdas with their different light
        // classes fit one table.
        std::function<Light*()> make;
        int classid;
        Vec2 range;
        int mapsize;
        Vec2 offset0;
        Vec2 cone;
        bool occlusion;
        int querygroup;
        int renderables;
    };
    const std::vector<Case> cases = {
        {"DirectionalLight", [] { return DirectionalLight::Create(); }, DirectionalLightClass, Vec2(-150, 150), 2048, Vec2(0.1f, 1), Vec2(0, 90), false, 0, 0},
        {"PointLight", [] { return PointLight::Create(); }, PointLightClass, Vec2(0.02f, 5), 512, Vec2(0, 0.98f), Vec2(0, 90), true, 1, 1},
        {"SpotLight", [] { return SpotLight::Create(); }, SpotLightClass, Vec2(0.02f, 10), 512, Vec2(0.01f, 0.98f), Vec2(45, 35), true, 1, 1},
    };
    for (const Case& c : cases)
    {
        Light* light = c.make();
        EXPECT_EQ(light->GetClassName(), c.name);
        EXPECT_EQ(light->GetClass(), c.classid) << c.name;
        EXPECT_FLOAT_EQ(light->GetRange().x, c.range.x) << c.name;
        EXPECT_FLOAT_EQ(light->GetRange().y, c.range.y) << c.name;
        EXPECT_EQ(light->GetShadowMapSize(), c.mapsize) << c.name;
        EXPECT_FLOAT_EQ(light->GetShadowOffset(0).x, c.offset0.x) << c.name;
        EXPECT_FLOAT_EQ(light->GetShadowOffset(0).y, c.offset0.y) << c.name;
        EXPECT_FLOAT_EQ(light->coneangles.x, c.cone.x) << c.name;
        EXPECT_EQ(light->GetOcclusionCullingMode(), c.occlusion) << c.name;
        EXPECT_EQ(light->occlusionquerygroup, c.querygroup) << c.name;
        EXPECT_EQ(light->renderablecount, c.renderables) << c.name;
        EXPECT_EQ(light->GetShadowMode(), 3) << c.name;
        EXPECT_EQ(light->shadowmapdirty[Light::StaticSlot], 1) << c.name;
        EXPECT_EQ(light->shadowmapdirty[Light::DynamicSlot], 1) << c.name;
        EXPECT_TRUE(light->islight) << c.name;
        EXPECT_TRUE(light->casterrefresh) << c.name;
        EXPECT_EQ(light->texturemode, 0) << c.name;
        EXPECT_EQ(light->GetRenderMode(), 4) << c.name;
        // Each pass releases its light before the next is made, so the front of the world's list
        // has to be the new one.
        EXPECT_EQ(world->lights.front(), light) << c.name;
        light->Release();
    }
    // A released light must leave both the common list and the list of its kind.
    EXPECT_TRUE(world->lights.empty());
    EXPECT_TRUE(world->pointlights.empty() && world->spotlights.empty() && world->directionallights.empty());

    DirectionalLight* sun = DirectionalLight::Create();
    // The directional light has four shadow stages, 0 to 3, each with its own range and offset.
    const float stages[4] = {6, 15, 30, 80};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(sun->shadowstagerange[i], stages[i]);
    EXPECT_FLOAT_EQ(sun->GetShadowOffset(3).x, 0.75f);
    sun->Release();
}

TEST_F(LightTest, PointVolumeAndBox)
{
    PointLight* light = PointLight::Create();
    Surface* sphere = light->GetEntitySurface();
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->CountVertices(), 1984);
    EXPECT_EQ(sphere->CountTriangles(), 960);
    // Steps of 37 sample 54 of the 1984 vertices, from 0 to 1961. Each must lie at distance 5, the
    // default far range.
    for (int v = 0; v < sphere->CountVertices(); v += 37) EXPECT_NEAR(sphere->GetVertexPosition(v).Length(), 5, 1e-4f) << v;
    // Every triangle faces out of the sphere.
    for (int t = 0; t < sphere->CountTriangles(); ++t)
    {
        Vec3 a = sphere->GetVertexPosition(sphere->GetTriangleVertex(t, 0));
        Vec3 b = sphere->GetVertexPosition(sphere->GetTriangleVertex(t, 1));
        Vec3 c = sphere->GetVertexPosition(sphere->GetTriangleVertex(t, 2));
        // The cross product of two edges gives the side the triangle faces. The sphere is centred
        // on the origin, so a + b + c, three times the centroid, points outward and the dot
        // product must be positive.
        Vec3 n = (b - a).Cross(c - a);
        // A triangle with no area has no direction to test and is passed over.
        if (n.Length() > 1e-6f)
        {
            EXPECT_GT(n.Dot(a + b + c), 0) << t;
        }
    }
    EXPECT_FLOAT_EQ(light->localaabb.min.x, -5);
    EXPECT_FLOAT_EQ(light->localaabb.max.z, 5);
    light->SetPosition(10, 0, 0);
    // The box follows the move at once: 10 - 5 = 5 and 10 + 5 = 15.
    EXPECT_FLOAT_EQ(light->aabb.min.x, 5);
    EXPECT_FLOAT_EQ(light->aabb.max.x, 15);
    // A point 10.5 off with radius 6 is inside (10.5 < 11); with radius 5 it is not.
    EXPECT_TRUE(light->OctreeBoxIntersects(Vec3(20.5f, 0, 0), 6));
    // Here the light's range and the radius reach only 5 + 5 = 10, short of 10.5.
    EXPECT_FALSE(light->OctreeBoxIntersects(Vec3(20.5f, 0, 0), 5));

    // A single argument sets the far range. Both the sphere and the local box must shrink to 3
    // without a further call.
    light->SetRange(3);
    EXPECT_NEAR(light->GetEntitySurface()->GetVertexPosition(0).Length(), 3, 1e-5f);
    EXPECT_FLOAT_EQ(light->localaabb.max.x, 3);
    light->Release();
}

TEST_F(LightTest, SpotVolumeBoxAndCone)
{
    SpotLight* light = SpotLight::Create();
    Surface* cone = light->GetEntitySurface();
    ASSERT_NE(cone, nullptr);
    // The counts fit an apex and 16 rim points, with 16 side triangles and 14 that close the base.
    EXPECT_EQ(cone->CountVertices(), 17);
    EXPECT_EQ(cone->CountTriangles(), 30);
    Vec3 rim = cone->GetVertexPosition(1);
    // The rim radius is range times the tangent of the first cone angle: 10 * tan(45) = 10, at
    // depth 10.
    EXPECT_NEAR(std::sqrt(rim.x * rim.x + rim.y * rim.y), 10, 1e-4f);
    EXPECT_NEAR(rim.z, 10, 1e-6f);
    for (int t = 0; t < cone->CountTriangles(); ++t)
    {
        Vec3 a = cone->GetVertexPosition(cone->GetTriangleVertex(t, 0));
        Vec3 b = cone->GetVertexPosition(cone->GetTriangleVertex(t, 1));
        Vec3 c = cone->GetVertexPosition(cone->GetTriangleVertex(t, 2));
        Vec3 centroid = (a + b + c) * (1 / 3.0f);
        // Measured from (0, 0, 6), a point on the axis inside the cone. The origin would not do:
        // it is the apex and lies in the plane of every side triangle, which would make the dot
        // product zero.
        EXPECT_GT((b - a).Cross(c - a).Dot(centroid - Vec3(0, 0, 6)), 0) << t;
    }
    EXPECT_NEAR(light->localaabb.min.x, -10, 1e-4f);
    EXPECT_NEAR(light->localaabb.min.z, 0, 1e-6f);
    EXPECT_NEAR(light->localaabb.max.y, 10, 1e-4f);
    EXPECT_NEAR(light->localaabb.max.z, 10, 1e-6f);
    // At 45 degrees the cone is as wide as it is deep, so at z 4 its radius is 4: x 3 is inside
    // and x 5 is outside. The third point is on the axis but beyond the range of 10.
    EXPECT_TRUE(light->OctreeBoxIntersects(Vec3(3, 0, 4), 0));
    EXPECT_FALSE(light->OctreeBoxIntersects(Vec3(5, 0, 4), 0));
    EXPECT_FALSE(light->OctreeBoxIntersects(Vec3(0, 0, 11), 0));
    light->SetConeAngles(30, 20);
    EXPECT_EQ(light->GetConeAngles().x, 30);
    // The first angle alone sets the width: 10 * tan(30) is about 5.77, whatever the second angle
    // is.
    EXPECT_NEAR(light->localaabb.max.x, 10 * std::tan(30 * M_PI / 180), 1e-4f);
    light->Release();
}

TEST_F(LightTest, ShadowMapBookkeeping)
{
    PointLight* light = PointLight::Create();
    // A new light starts with both slots dirty, so they are cleared to let the next calls show
    // what they mark.
    light->shadowmapdirty[0] = light->shadowmapdirty[1] = 0;
    // The argument is a mode bit while the array is indexed by slot. The static bit on its own
    // marks neither slot; the dynamic bit marks just the dynamic one.
    light->InvalidateShadowMap(Light::StaticBit);
    EXPECT_EQ(light->shadowmapdirty[0] + light->shadowmapdirty[1], 0);
    light->InvalidateShadowMap(Light::DynamicBit);
    EXPECT_EQ(light->shadowmapdirty[Light::DynamicSlot], 1);
    EXPECT_EQ(light->shadowmapdirty[Light::StaticSlot], 0);

    // Stages outside 0..3: the set is ignored, the get gives (0, 0).
    light->SetShadowOffset(1, 2, 4);
    light->SetShadowOffset(1, 2, -1);
    EXPECT_EQ(light->GetShadowOffset(4).x, 0);
    EXPECT_EQ(light->GetShadowOffset(-1).y, 0);
    // Stage 3 is the last valid index, so this set must take effect.
    light->SetShadowOffset(0.5f, 0.25f, 3);
    EXPECT_EQ(light->GetShadowOffset(3).y, 0.25f);

    // The shadow lock keeps maps as they are.
    light->shadowmapdirty[1] = 0;
    Entity::shadowlock = true;
    // The same call marked the slot above, so only the lock can account for it staying 0.
    light->InvalidateShadowMap(Light::DynamicBit);
    EXPECT_EQ(light->shadowmapdirty[1], 0);
    // Unlocked again so that the steps below run under normal conditions.
    Entity::shadowlock = false;

    // A new map size drops the buffers; the same size keeps them.
    Surface* held = Surface::Create();
    // Any counted object will do as a buffer here. Create gives the test one reference and AddRef
    // gives the light's slot its own, so the count is 2 while the slot is filled.
    light->shadowbuffers[Light::StaticSlot][0] = held;
    held->AddRef();
    // 512 is the point light's default size, so this is no change.
    light->SetShadowMapSize(512);
    EXPECT_EQ(light->shadowbuffers[Light::StaticSlot][0], held);
    light->SetShadowMapSize(256);
    EXPECT_EQ(light->shadowbuffers[Light::StaticSlot][0], nullptr);
    // The light gave up its own reference and no more; the one left belongs to the test.
    EXPECT_EQ(held->GetRefCount(), 1);
    held->Release();

    // The mode reaches every kid, even when unchanged.
    PointLight* kid = PointLight::Create(light);
    kid->SetShadowMode(1);
    // The parent has had mode 3 since it was made. Returning early on an equal value would leave
    // the kid at 1.
    light->SetShadowMode(3, true);
    EXPECT_EQ(kid->GetShadowMode(), 3);
    light->Release();
}

TEST_F(LightTest, CasterSetsFollowModesAndMoves)
{
    PointLight* light = PointLight::Create();
    // The boxes below sit at height 4, one unit from the light and well within its range of 5, so
    // the mode alone decides whether they join.
    light->SetPosition(0, 5, 0);
    struct Case
    {
        int mode;
        bool instatic, indynamic;
    };
    // Mode 3 joins no set; mode 0 concerns no light.
    const std::vector<Case> cases = {{1, true, false}, {2, false, true}, {3, false, false}, {0, false, false}};
    for (const Case& c : cases)
    {
        Model* box = Model::Box();
        box->SetShadowMode(c.mode);
        box->SetPosition(0, 4, 0);
        // The box has just moved, so the tree is brought up to date before the light gathers its
        // casters.
        world->UpdateOctree();
        light->InvalidateShadows();
        EXPECT_EQ(light->staticcasters.count(box), c.instatic ? 1u : 0u) << c.mode;
        EXPECT_EQ(light->dynamiccasters.count(box), c.indynamic ? 1u : 0u) << c.mode;
        // The caster keeps the reverse link to the light, and both sides must agree.
        EXPECT_EQ(box->shadowlights.count(light), (c.instatic || c.indynamic) ? 1u : 0u) << c.mode;
        // Releasing the caster takes it out of the light's sets.
        box->Release();
        EXPECT_TRUE(light->staticcasters.empty() && light->dynamiccasters.empty()) << c.mode;
    }

    // A dynamic model moved into range joins at the next render's flush, out of range leaves.
    Model* mover = Model::Box();
    mover->SetShadowMode(Light::DynamicBit);
    mover->SetPosition(0, 4, 0);
    world->UpdateOctree();
    // Cleared so that a 1 after the flush can only come from the caster joining.
    light->shadowmapdirty[1] = 0;
    world->FlushShadowQueue();
    EXPECT_EQ(light->dynamiccasters.count(mover), 1u);
    EXPECT_EQ(light->shadowmapdirty[1], 1);
    light->shadowmapdirty[1] = 0;
    mover->SetPosition(50, 4, 0);
    // At x 50 the model is far outside the range. Leaving needs no flush: the octree update alone
    // drops it and marks the dynamic map dirty.
    world->UpdateOctree();
    EXPECT_EQ(light->dynamiccasters.count(mover), 0u);
    EXPECT_EQ(light->shadowmapdirty[1], 1);
    // The flush that follows must not put the model back.
    world->FlushShadowQueue();
    EXPECT_EQ(light->dynamiccasters.count(mover), 0u);
    mover->Release();
    light->Release();
}

TEST_F(LightTest, CasterDrawingByPassModes)
{
    SpotLight* spot = SpotLight::Create();
    PointLight* point = PointLight::Create();
    Model* still = Model::Box();
    still->SetShadowMode(Light::StaticBit);
    Model* moving = Model::Box();
    moving->SetShadowMode(Light::DynamicBit);
    Model* none = Model::Box();
    none->SetShadowMode(0);
    for (Light* light : std::vector<Light*>{spot, point})
    {
        // The sets are filled by hand, so the models' places play no part. The caster of mode 0
        // goes into the static set to show how each kind of light treats it.
        light->staticcasters[still] = true;
        light->staticcasters[none] = true;
        light->dynamiccasters[moving] = true;
    }
    for (Model* m : {still, moving, none}) m->AddHook(Entity::DrawHook, reinterpret_cast<void*>(CountDraw));
    world->frame = 10;
    struct Case
    {
        Light* light;
        int passmodes;
        int expected;
    };
    // The spot light skips a caster of mode 0 and goes on; the point light draws its sets whole.
    const std::vector<Case> cases = {{spot, 1, 1}, {spot, 2, 1}, {spot, 3, 2}, {point, 1, 2}, {point, 2, 1}, {point, 3, 3}};
    for (const Case& c : cases)
    {
        // No two cases share a frame number.
        ++world->frame;
        drawn = 0;
        c.light->shadowpassmodes = c.passmodes;
        c.light->DrawVisibleEntities();
        // With pass modes 3 the spot light draws the static and the dynamic caster, 2 in all,
        // while the point light also draws the one of mode 0, making 3.
        EXPECT_EQ(drawn, c.expected) << c.light->GetClassName() << " " << c.passmodes;
        // Whatever the draw does with the lock, it must be off on return.
        EXPECT_FALSE(Entity::shadowlock);
    }
    for (Light* light : std::vector<Light*>{spot, point})
    {
        // These entries were made without the matching shadowlights links in the models, so they
        // are removed by hand before the models are released.
        light->staticcasters.clear();
        light->dynamiccasters.clear();
    }
    still->Release();
    moving->Release();
    none->Release();
    spot->Release();
    point->Release();
}

// A point or spot light placed in the octree is on its node's list of lights once, and on no other
// node's; one out of the tree (hidden, parented, released, a directional light) is on none.
TEST_F(LightTest, NodesListEachPlacedLightOnce)
{
    PointLight* a = PointLight::Create();
    PointLight* b = PointLight::Create();
    SpotLight* c = SpotLight::Create();
    DirectionalLight* d = DirectionalLight::Create();
    std::vector<Light*> lights = {a, b, c, d};
    struct Change
    {
        const char* name;
        std::function<void()> apply;
    };
    // The changes build on one another and their order matters: b is taken off its parent a before
    // a is released.
    const Change changes[] = {
        {"placed", [] {}},
        {"moved far", [&] { b->SetPosition(200, 0, 0); }},
        {"a new view range", [&] { a->SetViewRange(Entity::NearViewRange); }},
        {"the same view range again", [&] { a->SetViewRange(Entity::NearViewRange); }},
        {"hidden", [&] { c->Hide(); }},
        {"shown", [&] { c->Show(); }},
        {"parented", [&] { b->SetParent(a, true); }},
        {"unparented", [&] { b->SetParent(nullptr, true); }},
        {"a new world size", [&] { world->SetSize(2048); }},
        {"released", [&] {
             a->Release();
             // The released light is the first in the vector. It has to go, or the checks and the
             // final releases would use a dead pointer.
             lights.erase(lights.begin());
         }},
    };
    for (const Change& change : changes)
    {
        change.apply();
        world->UpdateOctree();
        std::vector<std::pair<Entity*, OctreeNode*>> found;
        ListedLights(world->octree, found);
        size_t placed = 0;
        for (Light* light : lights)
        {
            int listings = 0;
            for (auto& entry : found) listings += entry.first == light;
            // The directional light is left out whatever its node pointer holds, because it
            // belongs on no list.
            bool inplace = light->octreenode && light != d;
            EXPECT_EQ(listings, inplace ? 1 : 0) << change.name << " " << light->GetClassName();
            for (auto& entry : found)
            {
                if (entry.first == light)
                {
                    EXPECT_EQ(entry.second, light->octreenode) << change.name;
                }
            }
            placed += inplace;
        }
        // The total catches what the loop cannot: a released light is no longer in the vector, so
        // a stale listing of it shows only as one entry too many.
        EXPECT_EQ(found.size(), placed) << change.name;
    }
    for (Light* light : lights) light->Release();
}
