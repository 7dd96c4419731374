// The terrain on the engine side: creation within its limits, the patch grid and the shared level
// meshes, the level of detail, heights and elevations, the heightmap loader, patch boxes, layers,
// stamps and what destruction leaves.
#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "physics/Shape.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/PlainWorldTest.h"
#include "terrain/Stamp.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPatch.h"
#include "terrain/TerrainWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Morvantis;
using MorvantisTest::TempFolder;

namespace
{
    class TerrainTest : public MorvantisTest::QuietWorld<MorvantisTest::PlainWorldTest>
    {
    protected:
        // The stored sample, as the physics height field holds it.
        static uint16_t Sample(Terrain* terrain, int x, int z) { return terrain->heights[x + z * terrain->resolution]; }
    };

    // A camera that keeps what the patches hand it instead of drawing.
    class RecordingCamera : public Camera
    {
    public:
        struct Instance
        {
            Surface* surface;
            Material* material;
            Mat4 matrix;
        };
        std::vector<Instance> instances;

        // Copies the surface's material pointer at the call, because the level surfaces are shared
        // between patches and a draw in another render mode leaves another material on the same
        // surface. The pointers hold no reference, so a record is good only while the terrain
        // lives. The unnamed arguments are dropped.
        void AddSurfaceInstance(Surface* surface, const Mat4& matrix, const Vec4&, Entity*, bool) override
        {
            instances.push_back({surface, surface->material, matrix});
        }
    };

    // A pair has its own comparison and prints its two values when an expectation fails, so the
    // Vec2 checks below go through it.
    std::pair<float, float> XY(const Vec2& v) { return {v.x, v.y}; }

    // The explicit size matters: raw samples are full of zero bytes, and a string built from the
    // pointer alone would end at the first one.
    std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

    // Four bytes a value in the machine's own byte order, which is how the heightmap loader is
    // expected to read them back.
    std::string Floats(const std::vector<float>& values) { return Bytes(values.data(), values.size() * 4); }
}

// Runs one terrain through its life: refused sizes, a good one with its patch grid, a second
// terrain turned away while the first holds the world's slot, release, creation with no current
// world, and the world's own clearing. Each stage leans on the slot state left by the one before,
// so the order counts.
TEST_F(TerrainTest, CreateKeepsToItsResolutionsAndOneTerrainAWorld)
{
    // 0, -64 and 32 are too small, 100 and 1000 are not powers of two, and 16384 is a power of two
    // that is too large. A refusal must also leave the world's slot empty, or the creation of 256
    // below would fail.
    for (int resolution : {0, -64, 32, 100, 1000, 16384})
    {
        EXPECT_EQ(Terrain::Create(resolution), nullptr) << resolution;
        EXPECT_EQ(world->terrain, nullptr);
    }
    Terrain* terrain = Terrain::Create(256);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(world->terrain, terrain);
    EXPECT_EQ(terrain->GetClass(), TerrainClass);
    EXPECT_EQ(terrain->GetClassName(), "Terrain");
    EXPECT_EQ(terrain->GetCollisionType(), 2);
    EXPECT_EQ(terrain->GetPickMode(), Entity::PolygonPick);
    // 256 samples at 64 a patch give 4 patches a side, 16 in the grid.
    EXPECT_EQ(terrain->patchgrid, 4);
    EXPECT_EQ(terrain->patches.size(), 16u);
    EXPECT_EQ(terrain->GetPosition(), Vec3(0, 0, 0));
    // A copy or an instance would be a second terrain in the same world, so both give null.
    EXPECT_EQ(terrain->Copy(), nullptr);
    EXPECT_EQ(terrain->Instance(), nullptr);
    EXPECT_EQ(world->CountEntities(TerrainClass), 1);
    EXPECT_EQ(world->GetEntity(0, TerrainClass), terrain);
    EXPECT_EQ(world->GetEntity(1, TerrainClass), nullptr);
    // The samples live in the height field, which the entity's body holds.
    ASSERT_NE(terrain->heightfield, nullptr);
    EXPECT_EQ(terrain->GetShape(), terrain->heightfield);
    // The same memory, not a copy: a write through heights is at once a write to the collision
    // samples.
    EXPECT_EQ(terrain->heights, terrain->heightfield->GetInfo(0));
    EXPECT_EQ(Terrain::Create(64), nullptr);

    // Patch (i, j) sits at i * 4 + j, 64 samples a side from the terrain's corner.
    TerrainPatch* patch = terrain->patches[1 * 4 + 2];
    EXPECT_EQ(patch->GetClass(), TerrainPatchClass);
    EXPECT_EQ(patch->terrain, terrain);
    EXPECT_EQ(patch->xindex, 1);
    EXPECT_EQ(patch->zindex, 2);
    // The corner is index * 64 less half the resolution: x is 1 * 64 - 128 = -64 and z is 2 * 64 -
    // 128 = 0. The centre lies 32 samples further along both axes.
    EXPECT_EQ(patch->origin, Vec3(-64, 0, 0));
    EXPECT_EQ(patch->centre, Vec3(-32, 0, 32));
    EXPECT_TRUE(patch->GetNavigationMode());
    EXPECT_EQ(patch->surfaces[3], terrain->lodsurfaces[3]);
    EXPECT_EQ(patch->Copy(), nullptr);

    // Going, the terrain takes its patches and empties the world's slot; a new one can come.
    size_t entities = world->entities.size();
    terrain->Release();
    EXPECT_EQ(world->terrain, nullptr);
    // 17 is the terrain itself and its 16 patches.
    EXPECT_EQ(world->entities.size(), entities - 17);
    terrain = Terrain::Create(64);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->patches.size(), 1u);
    // With no current world there is nowhere to put a terrain, so creation gives null. The world
    // is made current again straight after, for the steps that follow.
    World::SetCurrent(nullptr);
    EXPECT_EQ(Terrain::Create(64), nullptr);
    World::SetCurrent(world);
    // Clearing the world releases it.
    world->Clear();
    EXPECT_EQ(world->terrain, nullptr);
    EXPECT_EQ(world->entities.size(), 0u);
}

// Clearing the world takes a terrain whoever holds it, its patches going first or after it.
TEST_F(TerrainTest, ClearTakesATerrainHeldTwice)
{
    Terrain* terrain = Terrain::Create(128);
    // With a second reference on the terrain and one on a patch, a single Release of either would
    // not bring its count to zero. Clear must still empty the entity list and the slot, and
    // neither pointer is used after it.
    terrain->AddRef();
    terrain->patches[1]->AddRef();
    world->Clear();
    EXPECT_EQ(world->terrain, nullptr);
    EXPECT_EQ(world->entities.size(), 0u);
    EXPECT_NE(Terrain::Create(64), nullptr);
}

// A scale that would leave no grid to stand on is refused; the ground stays where it was.
TEST_F(TerrainTest, ScalesWithoutASpacingAreRefused)
{
    Terrain* terrain = Terrain::Create(64);
    terrain->SetScale(2, 10, 3);
    // Taken after the accepted scale, so the comparison in the loop shows that a refused scale
    // does not even build a new height field.
    Shape* field = terrain->heightfield;
    // Zero or negative spacing along x or z, and values that are not finite on any axis. Each row
    // spoils one component and leaves the other two usable, so each check has to work by itself.
    const Vec3 refused[] = {Vec3(0, 10, 1), Vec3(1, 10, 0), Vec3(-1, 10, 1), Vec3(NAN, 10, 1), Vec3(1, NAN, 1),
                            Vec3(1, 10, INFINITY), Vec3(1, -INFINITY, 1)};
    for (const Vec3& s : refused)
    {
        terrain->SetScale(s.x, s.y, s.z);
        EXPECT_EQ(terrain->scale, Vec3(2, 10, 3));
        EXPECT_EQ(terrain->heightfield, field);
    }
    // Sample (33, 33) is one step past the middle on both axes, so at spacing 2 and 3 it stands at
    // world (2, 3). Height 1 times the vertical scale 10 gives 10, which shows the scale from
    // before the refusals still in force.
    terrain->SetHeight(33, 33, 1);
    EXPECT_NEAR(terrain->GetElevation(2, 3), 10, 1e-4f);
    terrain->Release();
}

// A script may take the shape off the entity: the samples stay with the terrain.
TEST_F(TerrainTest, SamplesOutliveAChangeOfShape)
{
    Terrain* terrain = Terrain::Create(64);
    terrain->SetHeight(3, 4, 0.25f);
    terrain->SetShape(nullptr);
    EXPECT_EQ(terrain->GetShape(), nullptr);
    // 0.25 * 65535 is 16383.75, stored as 16384, so the height read back is 16384 / 65535 and not
    // quite 0.25.
    EXPECT_FLOAT_EQ(terrain->GetHeight(3, 4), 16384 / 65535.0f);
    // A new scale makes the height field the entity's shape again, and the sample written before
    // the shape was taken off must still be in it.
    terrain->SetScale(2, 10, 2);
    EXPECT_EQ(terrain->GetShape(), terrain->heightfield);
    EXPECT_EQ(Sample(terrain, 3, 4), 16384);
    terrain->Release();
}

// Checks the five shared meshes by their geometry: counts, a full border, and triangles that face
// up and add up to the square. It relies on the meshes being flat at y = 0, since the heights are
// not part of them.
TEST_F(TerrainTest, LevelMeshesKeepEveryBorderVertexAndFaceUp)
{
    Terrain* terrain = Terrain::Create(64);
    const struct
    {
        // Level 0 is the full grid of 65 x 65 vertices. The coarser ones keep the 256 border
        // vertices and thin the inside to 32, 16, 8 and 4 a side: 256 + 32 * 32 = 1280. A square
        // without holes has 2 * inside + border - 2 triangles, so level 1 has 2048 + 256 - 2 =
        // 2302.
        int vertices, triangles;
    } levels[] = {{65 * 65, 8192}, {1280, 2302}, {512, 766}, {320, 382}, {272, 286}};
    for (int level = 0; level < Terrain::LevelCount; ++level)
    {
        SCOPED_TRACE(level);
        Surface* mesh = terrain->lodsurfaces[level];
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->ownerclass, TerrainClass);
        EXPECT_EQ(mesh->material, terrain->terrainmaterial);
        EXPECT_EQ(mesh->CountVertices(), levels[level].vertices);
        EXPECT_EQ(mesh->CountTriangles(), levels[level].triangles);
        std::set<std::pair<int, int>> border;
        double area = 0;
        for (int v = 0; v < mesh->CountVertices(); ++v)
        {
            Vec3 p = mesh->GetVertexPosition(v);
            EXPECT_EQ(p.y, 0);
            // The set drops repeated positions, so a doubled border vertex cannot hide a missing
            // one.
            if (p.x == 0 || p.x == 64 || p.z == 0 || p.z == 64) border.insert({int(p.x), int(p.z)});
        }
        // 4 sides of 64 steps. Neighbouring patches may draw different levels, and they meet
        // without cracks only if both keep the whole shared edge.
        EXPECT_EQ(border.size(), 256u);
        int down = 0;
        for (int t = 0; t < mesh->CountTriangles(); ++t)
        {
            Vec3 a = mesh->GetVertexPosition(mesh->GetTriangleVertex(t, 0));
            Vec3 b = mesh->GetVertexPosition(mesh->GetTriangleVertex(t, 1));
            Vec3 c = mesh->GetVertexPosition(mesh->GetTriangleVertex(t, 2));
            Vec3 n = (b - a).Cross(c - a);
            // Written as a negated comparison so that a triangle of no area, or one with a NaN, is
            // counted too and not just one facing down.
            if (!(n.y > 0)) ++down;
            // Half the y of the cross product is the triangle's signed area on the ground plane;
            // one facing down would take its area away from the sum.
            area += n.y * 0.5;
        }
        EXPECT_EQ(down, 0);
        // Every triangle faces up and they cover the square once: no gap, no overlap.
        EXPECT_DOUBLE_EQ(area, 64.0 * 64.0);
    }
    terrain->Release();
}

TEST_F(TerrainTest, LevelOfDetailByDistanceOrZoom)
{
    // The rows fit distance / 128 rounded to the nearest level and held to 0..4: 63 gives 0.49 and
    // level 0, 100 gives 0.78 and level 1, 1000 gives 7.8 and stops at 4.
    const std::pair<float, int> distances[] = {{0, 0}, {63, 0}, {100, 1}, {300, 2}, {400, 3}, {1000, 4}, {1e9f, 4}};
    for (const auto& row : distances) EXPECT_EQ(TerrainPatch::LevelForDistance(row.first, 1), row.second) << row.first;
    // One level per 128 units of spacing: twice the spacing, twice the distance.
    EXPECT_EQ(TerrainPatch::LevelForDistance(200, 2), 1);
    // A distance that is not a number falls to the finest level, which keeps the result a valid
    // index into the level meshes.
    EXPECT_EQ(TerrainPatch::LevelForDistance(NAN, 1), 0);
    // The rows fit (10 - zoom) / 2 rounded and held to 0..4: zoom 9 gives 0.5 and level 1, 5 gives
    // 2.5 and level 3, 0 gives 5 and stops at 4.
    const std::pair<float, int> zooms[] = {{10, 0}, {20, 0}, {9, 1}, {5, 3}, {0, 4}, {-5, 4}};
    for (const auto& row : zooms) EXPECT_EQ(TerrainPatch::LevelForZoom(row.first), row.second) << row.first;
}

// A patch draws the mesh of its camera's level with the material of the camera's render mode, and
// the terrain's scale in its matrix.
TEST_F(TerrainTest, PatchesDrawTheirLevelWithTheCamerasMaterial)
{
    Terrain* terrain = Terrain::Create(256);
    terrain->SetScale(2, 300, 3);
    TerrainPatch* patch = terrain->patches[2 * 4 + 1];
    // The camera is set straight above the middle of the patch's world box, so that the row's
    // distance is the distance the patch sees.
    Vec3 centre = patch->GetAABB().center;
    // Made with new, as Camera::Create would give a plain camera that records nothing. It is
    // released at the end like the others.
    auto* camera = new RecordingCamera;
    const struct
    {
        float distance;
        int level;
    } distances[] = {{0, 0}, {100, 0}, {200, 1}, {700, 3}, {5000, 4}};
    // The spacing that counts here is 2, so a level takes 256 units: 200 / 256 = 0.78 rounds to 1
    // and 700 / 256 = 2.73 to 3. With the z spacing of 3, 700 would give level 2 instead.
    for (const auto& row : distances)
    {
        camera->SetPosition(centre + Vec3(0, row.distance, 0), true);
        camera->instances.clear();
        patch->Draw(camera, false, false);
        ASSERT_EQ(camera->instances.size(), 1u);
        EXPECT_EQ(camera->instances[0].surface, terrain->lodsurfaces[row.level]) << row.distance;
    }
    Mat4 m = camera->instances[0].matrix;
    EXPECT_EQ(m.i, Vec4(2, 0, 0, 0));
    EXPECT_EQ(m.j, Vec4(0, 300, 0, 0));
    EXPECT_EQ(m.k, Vec4(0, 0, 3, 0));
    EXPECT_EQ(m.t.x, 0);
    // The patch's z index is 1, so its corner is at 1 * 64 - 128 = -64 samples, times the z scale.
    // The x index 2 puts the corner at 0.
    EXPECT_EQ(m.t.z, -64 * 3);

    const struct
    {
        int mode;
        bool reflection;
        // Modes 3 and 2 have a low-resolution material for reflections; 1 is solid. 0 and the
        // unknown 7 both end at wireframe, so a mode out of range still draws with something.
        Material* material;
    } modes[] = {{3, false, terrain->terrainmaterial}, {3, true, terrain->lowresmaterial},
                 {2, false, terrain->texturedmaterial}, {2, true, terrain->texturedlowresmaterial},
                 {1, false, terrain->solidmaterial}, {0, false, terrain->wireframematerial},
                 {7, false, terrain->wireframematerial}};
    Camera* mirrored = Camera::Create();
    for (const auto& row : modes)
    {
        camera->rendermode = row.mode;
        // Having an owner is what makes a camera count as a reflection; the mirrored camera serves
        // only as that owner.
        camera->reflectionowner = row.reflection ? mirrored : nullptr;
        camera->instances.clear();
        patch->Draw(camera, false, false);
        ASSERT_EQ(camera->instances.size(), 1u);
        EXPECT_EQ(camera->instances[0].material, row.material) << row.mode << " " << row.reflection;
    }
    // Cleared before the mirrored camera is released, so the recording camera is not left pointing
    // at it, and so the zoom draws below are not reflections.
    camera->reflectionowner = nullptr;
    // Any other projection goes by the zoom.
    camera->projectionmode = Camera::Orthographic;
    // The camera is still 5000 units away, where distance alone would give level 4, so levels 0
    // and 3 can only come from the zoom.
    for (auto zoom : std::vector<std::pair<float, int>>{{10, 0}, {0, 4}, {5, 3}})
    {
        camera->zoom = zoom.first;
        camera->instances.clear();
        patch->Draw(camera, false, false);
        EXPECT_EQ(camera->instances[0].surface, terrain->lodsurfaces[zoom.second]) << zoom.first;
    }
    mirrored->Release();
    camera->Release();
    terrain->Release();
}

// A patch draws with the terrain's scale however the terrain's matrix came to change (SetScale, or
// a whole matrix), the height of its own matrix kept; a draw leaves its matrix as it was.
TEST_F(TerrainTest, PatchMatricesFollowTheTerrainsScale)
{
    Terrain* terrain = Terrain::Create(128);
    // x index 1, z index 0: its corner is (0, -64) in samples.
    TerrainPatch* patch = terrain->patches[1 * 2 + 0];
    auto* camera = new RecordingCamera;
    const struct
    {
        const char* how;
        Vec3 scale;
    } rows[] = {{"created", Vec3(1, 1, 1)}, {"SetScale", Vec3(2, 50, 3)}, {"SetMatrix", Vec3(4, 20, 0.5f)}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.how);
        Vec3 s = row.scale;
        // The "created" row takes neither branch and draws with the scale the terrain starts with.
        if (std::string(row.how) == "SetScale") terrain->SetScale(s.x, s.y, s.z);
        if (std::string(row.how) == "SetMatrix")
        {
            Mat4 m;
            m.i = Vec4(s.x, 0, 0, 0);
            m.j = Vec4(0, s.y, 0, 0);
            m.k = Vec4(0, 0, s.z, 0);
            terrain->SetMatrix(m, true);
        }
        // Taken after the scale change and before the draw, so the two comparisons at the end of
        // the loop look at the draw alone.
        Mat4 before = patch->mat;
        camera->instances.clear();
        patch->Draw(camera, false, false);
        ASSERT_EQ(camera->instances.size(), 1u);
        Mat4 drawn = camera->instances[0].matrix;
        EXPECT_EQ(drawn.i, Vec4(s.x, 0, 0, 0));
        EXPECT_EQ(drawn.j, Vec4(0, s.y, 0, 0));
        EXPECT_EQ(drawn.k, Vec4(0, 0, s.z, 0));
        // The corner in samples times the scale: -64 at scale 1, -192 at z scale 3 and -32 at 0.5.
        EXPECT_EQ(drawn.t, Vec4(0, 0, -64 * s.z, 1));
        EXPECT_EQ(patch->mat.t, before.t);
        EXPECT_EQ(patch->mat.i, before.i);
    }
    camera->Release();
    terrain->Release();
}

// A sample on a line between patches belongs to the patches on both sides, since a patch of 64
// steps has 65 samples a side. An edit uses this to reach each box the sample is part of.
TEST_F(TerrainTest, FindPatchesCountsTheSharedBorders)
{
    Terrain* terrain = Terrain::Create(256);
    const struct
    {
        // Sample (64, 64) is a corner of four patches and (64, 10) lies on an edge of two. The
        // outer edge has no neighbour, so (0, 0) and (255, 255) are in one. -64 divides evenly by
        // the patch size but is still outside, so the range has to be tested before the division.
        int x, z, count;
    } rows[] = {{64, 64, 4}, {64, 10, 2}, {10, 64, 2}, {0, 0, 1}, {10, 10, 1}, {255, 255, 1},
                {-1, 0, 0}, {0, -1, 0}, {256, 0, 0}, {0, 256, 0}, {-64, -64, 0}};
    for (const auto& row : rows)
    {
        // Four is the most a sample can touch, so the caller's array needs no more room.
        TerrainPatch* found[4] = {};
        EXPECT_EQ(terrain->FindPatches(row.x, row.z, found), row.count) << row.x << ", " << row.z;
    }
    TerrainPatch* found[4] = {};
    ASSERT_EQ(terrain->FindPatches(64, 128, found), 4);
    std::set<TerrainPatch*> expected = {terrain->patches[1 * 4 + 2], terrain->patches[0 * 4 + 1],
                                        terrain->patches[0 * 4 + 2], terrain->patches[1 * 4 + 1]};
    // Compared as sets, so the order of the results is left free, while a patch given twice would
    // make the set too small.
    EXPECT_EQ(std::set<TerrainPatch*>(found, found + 4), expected);
    terrain->Release();
}

TEST_F(TerrainTest, HeightsAreStoredAsRoundedSixteenBitSamples)
{
    Terrain* terrain = Terrain::Create(64);
    const struct
    {
        float height;
        uint16_t stored;
    } rows[] = {{0.5f, 32768}, {1.5f, 65535}, {1, 65535}, {-1, 0}, {0, 0}, {NAN, 0}, {INFINITY, 65535}, {-INFINITY, 0}};
    for (const auto& row : rows)
    {
        terrain->SetHeight(5, 6, row.height);
        EXPECT_EQ(Sample(terrain, 5, 6), row.stored) << row.height;
    }
    terrain->SetHeight(5, 6, 0.5f);
    EXPECT_NEAR(terrain->GetHeight(5, 6), 0.5f, 1 / 65535.0f);
    // Outside the grid nothing is written and 0 is read.
    for (auto xz : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {64, 0}, {0, 64}, {1 << 30, 1 << 30}})
    {
        // Each coordinate needs its own check: (64, 0) has the index 64, which is a real sample,
        // (0, 1). For 1 << 30 the product z * resolution would overflow an int, so the check has
        // to come before the index is made.
        terrain->SetHeight(xz.first, xz.second, 1);
        EXPECT_EQ(terrain->GetHeight(xz.first, xz.second), 0);
    }
    // Counts over the whole grid: only (5, 6) may be raised, so a write that wrapped into another
    // row would show here.
    int raised = 0;
    for (int n = 0; n < 64 * 64; ++n) raised += terrain->heights[n] != 0;
    EXPECT_EQ(raised, 1);
    // Elevations are heights times the vertical scale.
    terrain->SetScale(1, 200, 1);
    terrain->SetElevation(7, 8, 50, false);
    // 50 / 200 = 0.25, and 0.25 * 65535 = 16383.75 rounds to 16384.
    EXPECT_EQ(Sample(terrain, 7, 8), 16384);
    terrain->Release();
}

// Deferred edits flag the touching patches; the next render (or UpdatePatches) refreshes their boxes.
TEST_F(TerrainTest, EditsFlagThePatchesTheyTouch)
{
    Terrain* terrain = Terrain::Create(256);
    terrain->SetScale(1, 300, 1);
    // Cleared by hand so that the flag checked below can only come from the edit.
    terrain->heightschanged = false;
    for (TerrainPatch* patch : terrain->patches) EXPECT_FALSE(patch->dirty);
    terrain->SetHeight(64, 64, 0.25f);
    EXPECT_TRUE(terrain->heightschanged);
    EXPECT_TRUE(terrain->patchesdirty);
    int dirty = 0;
    for (TerrainPatch* patch : terrain->patches) dirty += patch->dirty;
    EXPECT_EQ(dirty, 4);
    TerrainPatch* patch = terrain->patches[1 * 4 + 1];
    // The box is still the old flat one: a deferred edit changes the sample at once and leaves the
    // boxes for the next pass.
    EXPECT_EQ(patch->GetAABB().max.y, 0);
    // The bounds are inclusive, so this is one sample, yet all four patches that share it must be
    // refreshed. 0.25 * 300 gives the new top of 75.
    terrain->UpdatePatches(64, 64, 64, 64);
    EXPECT_FALSE(terrain->patchesdirty);
    for (TerrainPatch* p : terrain->patches) EXPECT_FALSE(p->dirty);
    EXPECT_NEAR(patch->GetAABB().max.y, 75, 0.01f);
    // The neighbour below and left shares the sample on its far border.
    EXPECT_NEAR(terrain->patches[0]->GetAABB().max.y, 75, 0.01f);
    // This patch starts at sample 128 on both axes and does not touch sample 64, so its box stays
    // flat.
    EXPECT_EQ(terrain->patches[2 * 4 + 2]->GetAABB().max.y, 0);

    // An immediate edit updates the boxes at once.
    terrain->SetHeight(130, 130, 0.5f, true);
    EXPECT_NEAR(terrain->patches[2 * 4 + 2]->GetAABB().max.y, 150, 0.01f);
    terrain->Release();
}

TEST_F(TerrainTest, PatchBoxesSpanTheirSamplesInWorldSpace)
{
    Terrain* terrain = Terrain::Create(128);
    for (int z = 0; z < 128; ++z)
        for (int x = 0; x < 128; ++x) terrain->SetHeight(x, z, 0.25f);
    terrain->UpdatePatches(0, 0, 127, 127);
    TerrainPatch* patch = terrain->patches[1 * 2 + 0];
    AABB local = patch->GetAABB(Entity::LocalAABB);
    // The local box is in samples across and in stored heights upward, with no scale in it. Patch
    // (1, 0) ends on x sample 128, which the grid does not have; the lower bound of 0.25 shows
    // that this absent sample is not counted as 0.
    EXPECT_EQ(local.min, Vec3(0, 16384 / 65535.0f, -64));
    EXPECT_EQ(local.max, Vec3(64, 16384 / 65535.0f, 0));
    // The boxes follow a new scale without another UpdatePatches: 0.25 * 300 = 75, and below, 64 *
    // 2 = 128 and -64 * 3 = -192.
    terrain->SetScale(1, 300, 1);
    EXPECT_NEAR(patch->GetAABB().min.y, 75, 0.01f);
    EXPECT_NEAR(patch->GetAABB().max.y, 75, 0.01f);
    terrain->SetScale(2, 300, 3);
    EXPECT_EQ(patch->GetAABB().min.x, 0);
    EXPECT_EQ(patch->GetAABB().max.x, 128);
    EXPECT_EQ(patch->GetAABB().min.z, -192);
    EXPECT_EQ(patch->GetAABB().max.z, 0);
    terrain->Release();
}

TEST_F(TerrainTest, ElevationsInterpolateBetweenSamples)
{
    Terrain* terrain = Terrain::Create(64);
    terrain->SetScale(1, 300, 1);
    // Sample (x, z) lies at (x - 32, z - 32).
    terrain->SetHeight(32, 32, 0.5f);
    terrain->SetHeight(33, 32, 1);
    EXPECT_NEAR(terrain->GetElevation(0, 0), terrain->GetHeight(32, 32) * 300, 1e-3f);
    // Halfway between two samples is their mean: (h + 1) / 2 * 300 = (h + 1) * 150. In the middle
    // of four, the two at z = 33 are 0, so the sum is divided by four and the factor is 75.
    EXPECT_NEAR(terrain->GetElevation(0.5f, 0), (terrain->GetHeight(32, 32) + 1) * 150, 1e-3f);
    EXPECT_NEAR(terrain->GetElevation(0.5f, 0.5f), (terrain->GetHeight(32, 32) + 1) * 75, 1e-3f);
    // Half a sample beyond the last blends with the nothing outside; farther, or not a number, is 0.
    terrain->SetHeight(0, 0, 1);
    // World -32.5 is sample -0.5, halfway between the raised corner at 1 and the 0 outside: 0.5 *
    // 300 = 150.
    EXPECT_NEAR(terrain->GetElevation(-32.5f, -32), 150, 1e-3f);
    // -40 and 40 are samples -8 and 72, outside the grid. The huge and non-finite values have no
    // int equivalent, so they must be turned away before the position becomes a sample index.
    for (float x : {-40.0f, 40.0f, 1e30f, -1e30f, NAN, INFINITY}) EXPECT_EQ(terrain->GetElevation(x, 0), 0) << x;

    // Spacing 2: world (2, 2) reads sample (33, 33).
    terrain->SetScale(2, 300, 2);
    terrain->SetHeight(33, 33, 0.75f);
    EXPECT_NEAR(terrain->GetElevation(2, 2), terrain->GetHeight(33, 33) * 300, 1e-3f);
    terrain->Release();
}

TEST_F(TerrainTest, NormalsAndSlopes)
{
    Terrain* terrain = Terrain::Create(64);
    terrain->SetScale(1, 300, 1);
    Vec3 flat = terrain->GetNormal(3.3f, -7.1f);
    EXPECT_NEAR(flat.x, 0, 1e-6f);
    EXPECT_NEAR(flat.y, 1, 1e-6f);
    EXPECT_NEAR(flat.z, 0, 1e-6f);
    EXPECT_NEAR(terrain->GetSlope(3.3f, -7.1f), 0, 1e-3f);
    // A ramp rising along +x leans the normal towards -x.
    for (int z = 0; z < 64; ++z)
        for (int x = 0; x < 64; ++x) terrain->SetHeight(x, z, x / 300.0f);
    // The ramp climbs x / 300 * 300, one world unit a sample, and does not change along z, so the
    // normal may lean only along x.
    Vec3 n = terrain->GetSampleNormal(20, 20);
    EXPECT_LT(n.x, 0);
    EXPECT_NEAR(n.z, 0, 1e-6f);
    EXPECT_NEAR(n.Length(), 1, 1e-5f);
    // World (-12, -12) is sample (20, 20), the one whose normal was taken above, so the two can be
    // compared below.
    float slope = terrain->GetSlope(-12, -12);
    EXPECT_GT(slope, 10);
    EXPECT_LT(slope, 80);
    // The slope is the angle between the normal and straight up, in degrees: asin(n.y) is the
    // normal's angle above the ground, and 57.2957795 turns radians into degrees. A flat normal
    // with y = 1 gives 0.
    EXPECT_NEAR(slope, 90 - std::asin(n.y) * 57.2957795f, 1e-3f);
    terrain->Release();
}

// The file's size against the sample count N picks the format: N, 2N, 3N, 4N or 12N bytes. Each
// form is loaded with values that would come out differently if another form or another byte were
// read, and sizes that fit none must leave the samples alone.
TEST_F(TerrainTest, HeightmapsLoadBySize)
{
    TempFolder folder;
    Terrain* terrain = Terrain::Create(64);
    const int count = 64 * 64;
    // Writes the content to a file and loads it. With bytes at 0 the loader goes by the size
    // alone; another value demands that many bytes a sample.
    auto load = [&](const std::string& name, const std::string& content, float scale = 1, int bytes = 0) {
        MorvantisTest::WriteFile(folder / name, content);
        return terrain->LoadHeightmap(folder / name, scale, bytes);
    };
    // Goes straight to the stored samples, two bytes each, and so sets no dirty flags.
    auto reset = [&]() { std::memset(terrain->heights, 0, count * 2); };

    // 2N: 16-bit samples as they stand.
    std::vector<uint16_t> words(count);
    // The last value is 4095 * 16 = 65520, which still fits in 16 bits, so no two samples are
    // alike and a shifted or swapped read shows.
    for (int n = 0; n < count; ++n) words[n] = uint16_t(n * 16);
    terrain->heightschanged = false;
    EXPECT_TRUE(load("16.raw", Bytes(words.data(), count * 2)));
    EXPECT_TRUE(terrain->heightschanged);
    EXPECT_EQ(Sample(terrain, 10, 2), (10 + 2 * 64) * 16);
    // The patch boxes follow with the next box pass, as for any deferred edit.
    EXPECT_TRUE(terrain->patchesdirty);
    EXPECT_TRUE(terrain->patches[0]->dirty);
    terrain->UpdatePatches(0, 0, 63, 63);
    EXPECT_FALSE(terrain->patches[0]->dirty);
    EXPECT_EQ(terrain->patches[0]->GetAABB().max.y, (count - 1) * 16 / 65535.0f);
    // N: bytes scaled by 1000 (and the scale): 255 is 1000, not 65535.
    std::string bytes(count, char(255));
    // 51 / 255 * 1000 = 200. Scale 2 doubles the results, and scale 1000 would take 255 to
    // 1000000, which clamps at 65535.
    bytes[1] = char(51);
    EXPECT_TRUE(load("8.raw", bytes));
    EXPECT_EQ(Sample(terrain, 0, 0), 1000);
    EXPECT_EQ(Sample(terrain, 1, 0), 200);
    EXPECT_TRUE(load("8.raw", bytes, 2));
    EXPECT_EQ(Sample(terrain, 0, 0), 2000);
    EXPECT_TRUE(load("8.raw", bytes, 1000));
    EXPECT_EQ(Sample(terrain, 0, 0), 65535);
    reset();
    // A scale that is not a number does not refuse the file; the samples become 0.
    EXPECT_TRUE(load("8.raw", bytes, NAN));
    EXPECT_EQ(Sample(terrain, 0, 0), 0);
    // 3N: the first byte of three.
    std::string triples(count * 3, char(0));
    // Byte 3 is the first of sample 1 and byte 4 its second: the 9 would show if the wrong one
    // were read. Unlike the one-byte form, 255 here means full height.
    triples[3] = char(255);
    triples[4] = char(9);
    EXPECT_TRUE(load("24.raw", triples));
    EXPECT_EQ(Sample(terrain, 0, 0), 0);
    EXPECT_EQ(Sample(terrain, 1, 0), 65535);
    // 4N: floats; 12N: the first float of three. Out of range and not-a-number values clamp.
    std::vector<float> floats(count, 0.5f);
    floats[1] = 2;
    floats[2] = -1;
    floats[3] = NAN;
    floats[4] = INFINITY;
    floats[5] = -INFINITY;
    floats[6] = 1e30f;
    EXPECT_TRUE(load("32.raw", Floats(floats)));
    // Loaded floats are cut and not rounded: 0.5 * 65535 = 32767.5 becomes 32767, where SetHeight
    // stores 32768.
    const uint16_t expected[] = {32767, 65535, 0, 0, 65535, 0, 65535};
    for (int n = 0; n < 7; ++n) EXPECT_EQ(Sample(terrain, n, 0), expected[n]) << n;
    std::vector<float> wide(count * 3, 0.25f);
    wide[3] = 1;
    wide[4] = 0;
    EXPECT_TRUE(load("96.raw", Floats(wide)));
    // 0.25 * 65535 = 16383.75, cut to 16383.
    EXPECT_EQ(Sample(terrain, 0, 0), 16383);
    EXPECT_EQ(Sample(terrain, 1, 0), 65535);

    // Sizes that fit no form, or not the form asked for, change nothing.
    reset();
    // A raised sample next to a zero one: a refused load that wrote even its first samples would
    // change at least one of them, as the files are filled with 0x7f.
    terrain->SetHeight(0, 0, 0.5f);
    const struct
    {
        const char* name;
        size_t size;
        // With a byte count given, the size has to match it and the count has to be a known form:
        // 5N asked for as 5 agrees in size and is still refused.
        int bytes;
    } refused[] = {{"5N", size_t(count) * 5, 0}, {"one byte long", size_t(count) * 2 + 1, 0},
                   {"one byte short", size_t(count) * 2 - 1, 0}, {"N as 2", size_t(count), 2},
                   {"2N as 1", size_t(count) * 2, 1}, {"empty", 0, 0}, {"5N as 5", size_t(count) * 5, 5},
                   {"N as -1", size_t(count), -1}, {"N as 1000", size_t(count), 1000}};
    for (const auto& row : refused)
    {
        EXPECT_FALSE(load("bad.raw", std::string(row.size, char(0x7f)), 1, row.bytes)) << row.name;
        EXPECT_EQ(Sample(terrain, 0, 0), 32768) << row.name;
        EXPECT_EQ(Sample(terrain, 1, 0), 0) << row.name;
    }
    EXPECT_FALSE(terrain->LoadHeightmap(folder / "missing.raw"));
    // The folder itself exists but cannot be read as a file, so it fails like a missing one.
    EXPECT_FALSE(terrain->LoadHeightmap(folder.Path()));
    terrain->Release();
}

TEST_F(TerrainTest, LayersStartWithTheirDefaultsAndIgnoreIndicesOutOfRange)
{
    Terrain* terrain = Terrain::Create(64);
    for (int layer = 0; layer < Terrain::LayerCount; ++layer)
    {
        EXPECT_EQ(XY(terrain->GetLayerScale(layer)), XY(Vec2(2, 2)));
        EXPECT_EQ(terrain->GetLayerSlopeConstraints(layer), Vec3(0, 90, 5));
        EXPECT_EQ(terrain->GetLayerHeightConstraints(layer), Vec3(0, 10000, 5));
        EXPECT_FLOAT_EQ(terrain->GetLayerDisplacement(layer), 0.1f);
        EXPECT_EQ(terrain->GetLayerTextureLookupMode(layer), 1);
        EXPECT_EQ(terrain->GetLayerTextureMappingMode(layer), 0);
        for (int index = 0; index < 3; ++index) EXPECT_EQ(terrain->GetLayerTexture(layer, index), nullptr);
    }
    for (Texture* map : terrain->alphamaps) EXPECT_EQ(map, nullptr);

    // The values differ from the defaults and mostly from each other, so a setter that wrote to
    // the wrong field or component would show. The mapping mode 7 is kept as given.
    terrain->SetLayerScale(3, 4, 5);
    terrain->SetLayerSlopeConstraints(3, 1, 2, 3);
    terrain->SetLayerHeightConstraints(3, 4, 5, 6);
    terrain->SetLayerDisplacement(3, 0.5f);
    terrain->SetLayerTextureLookupMode(3, 2);
    terrain->SetLayerTextureMappingMode(3, 7);
    EXPECT_EQ(XY(terrain->GetLayerScale(3)), XY(Vec2(4, 5)));
    EXPECT_EQ(terrain->GetLayerSlopeConstraints(3), Vec3(1, 2, 3));
    EXPECT_EQ(terrain->GetLayerHeightConstraints(3), Vec3(4, 5, 6));
    EXPECT_FLOAT_EQ(terrain->GetLayerDisplacement(3), 0.5f);
    EXPECT_EQ(terrain->GetLayerTextureLookupMode(3), 2);
    EXPECT_EQ(terrain->GetLayerTextureMappingMode(3), 7);

    // A hostile index reaches no memory and reads the empty value.
    for (int layer : {-1, 16, 1 << 30, -(1 << 30)})
    {
        SCOPED_TRACE(layer);
        terrain->SetLayerScale(layer, 9, 9);
        terrain->SetLayerSlopeConstraints(layer, 9, 9, 9);
        terrain->SetLayerHeightConstraints(layer, 9, 9, 9);
        terrain->SetLayerDisplacement(layer, 9);
        terrain->SetLayerTextureLookupMode(layer, 9);
        terrain->SetLayerTextureMappingMode(layer, 9);
        terrain->SetLayerTexture(layer, nullptr, 0);
        terrain->SetLayerAlpha(layer, 0.5f);
        terrain->SetLayerAlpha(layer, 1, 1, 0.5f);
        terrain->SetLayerAlpha(layer, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f);
        terrain->SetLayerAlpha(layer, 0.5f, 0.5f, 0.5f, 0.5f);
        // The empty values are zeros, unlike the defaults such as (2, 2) and (0, 90, 5), so a read
        // that slipped into a real layer would not pass for them.
        EXPECT_EQ(XY(terrain->GetLayerScale(layer)), XY(Vec2(0, 0)));
        EXPECT_EQ(terrain->GetLayerSlopeConstraints(layer), Vec3());
        EXPECT_EQ(terrain->GetLayerHeightConstraints(layer), Vec3());
        EXPECT_EQ(terrain->GetLayerDisplacement(layer), 0);
        EXPECT_EQ(terrain->GetLayerTextureLookupMode(layer), 0);
        EXPECT_EQ(terrain->GetLayerTextureMappingMode(layer), 0);
        EXPECT_EQ(terrain->GetLayerTexture(layer, 0), nullptr);
    }
    // A layer has three textures, 0 to 2, so 3 is the first index past the end.
    for (int index : {-1, 3, 4, 1 << 30}) EXPECT_EQ(terrain->GetLayerTexture(0, index), nullptr) << index;
    // Without an alpha map there is no weight to read, so no layer is found at the point and the
    // answer is -1.
    EXPECT_FALSE(terrain->GetLayerAlpha(1, 1, 0));
    EXPECT_EQ(terrain->GetLayerAtPoint(1, 1), -1);
    terrain->Release();
}

TEST_F(TerrainTest, ClipmapsAreDirtiedOnlyByChanges)
{
    Terrain* terrain = Terrain::Create(64);
    terrain->clipmapsdirty = false;
    // (2, 2) is what the layer already holds, so nothing needs drawing again. The next call
    // differs in x alone, and that is enough.
    terrain->SetLayerScale(0, 2, 2);
    EXPECT_FALSE(terrain->clipmapsdirty);
    terrain->SetLayerScale(0, 3, 2);
    EXPECT_TRUE(terrain->clipmapsdirty);
    terrain->clipmapsdirty = false;
    terrain->SetTextureStageDistance(16, 2);
    EXPECT_TRUE(terrain->clipmapsdirty);
    terrain->SetTextureStageDistance(8, 3);
    EXPECT_EQ(terrain->texturestagedistance, 8);
    EXPECT_EQ(terrain->texturestagemultiplier, 3);
    // The per-texel writers mark the clipmaps whether or not an alpha map exists.
    terrain->clipmapsdirty = false;
    terrain->SetLayerAlpha(0, 1, 1, 0.5f);
    EXPECT_TRUE(terrain->clipmapsdirty);
    terrain->Release();
}

// Covers both halves of a stamp layer: the stamps placed in it, and the three object slots, which
// hold a reference to what they are given.
TEST_F(TerrainTest, StampsAreRecordedPerLayer)
{
    Terrain* terrain = Terrain::Create(64);
    Stamp* stamp = terrain->AddStamp(0, 1, 2, 7, 3, 4, 5, 6, 7, 8);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(XY(stamp->position), XY(Vec2(1, 2)));
    EXPECT_EQ(stamp->value, 7);
    EXPECT_EQ(XY(stamp->scale), XY(Vec2(3, 4)));
    // Half the diagonal of the scale: sqrt(3 * 3 + 4 * 4) / 2 = 2.5.
    EXPECT_FLOAT_EQ(stamp->radius, 2.5f);
    EXPECT_EQ(stamp->values, Vec4(5, 6, 7, 8));
    EXPECT_EQ(terrain->stamplayers[0].stamps.back(), stamp);
    // 63 is the last of the 64 stamp layers; 64 is the first one refused.
    EXPECT_EQ(terrain->AddStamp(63, 0, 0, 0, 1, 1, 0, 0, 0, 0) != nullptr, true);
    for (int layer : {-1, 64, 1 << 30}) EXPECT_EQ(terrain->AddStamp(layer, 0, 0, 0, 1, 1, 0, 0, 0, 0), nullptr);

    Material* object = Material::Create();
    terrain->SetStamp(object, 1, 5);
    EXPECT_EQ(terrain->stamplayers[5].objects[1], object);
    // One reference is the creator's and one the slot's.
    EXPECT_EQ(object->GetRefCount(), 2);
    // Layers 64 and -1 and slots 3 and -1 are out of range. The count staying at 2 shows that no
    // reference was taken for a slot that does not exist.
    for (auto slot : std::vector<std::pair<int, int>>{{0, 64}, {0, -1}, {3, 5}, {-1, 5}})
        terrain->SetStamp(object, slot.first, slot.second);
    EXPECT_EQ(object->GetRefCount(), 2);
    // Null empties the slot and gives back its reference.
    terrain->SetStamp(nullptr, 1, 5);
    EXPECT_EQ(terrain->stamplayers[5].objects[1], nullptr);
    EXPECT_EQ(object->GetRefCount(), 1);
    // The terrain's stamp layers let their objects go with it.
    terrain->SetStamp(object, 2, 63);
    terrain->Release();
    EXPECT_EQ(object->GetRefCount(), 1);
    object->Release();
}

TEST_F(TerrainTest, GetTextureAndVegetationLists)
{
    Terrain* terrain = Terrain::Create(64);
    // Index 0 is the height texture; the indices on either side give null.
    EXPECT_EQ(terrain->GetTexture(0), terrain->heightmap);
    EXPECT_EQ(terrain->GetTexture(1), nullptr);
    EXPECT_EQ(terrain->GetTexture(-1), nullptr);
    EXPECT_EQ(terrain->CountVegetationLayers(), 0);
    EXPECT_EQ(terrain->GetVegetationLayer(0), nullptr);
    EXPECT_EQ(terrain->GetVegetationLayer(-1), nullptr);
    terrain->Release();
}
