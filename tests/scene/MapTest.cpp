// Map files in C++: the header checks, every version the writer makes, the world settings, the
// hierarchy and its order, brushes with their faces, records of kinds made elsewhere read past, and
// hostile counts and sizes that must end in an "Error: " line, never a crash.
#include "core/Asset.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "entities/Brush.h"
#include "entities/Camera.h"
#include "entities/Emitter.h"
#include "entities/ConvexHull.h"
#include "entities/Decal.h"
#include "entities/Edge.h"
#include "entities/Face.h"
#include "entities/Light.h"
#include "entities/Model.h"
#include "entities/SpotLight.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "physics/Collision.h"
#include "physics/Body.h"
#include "physics/Shape.h"
#include "render/GraphicsDriver.h"
#include "scene/Map.h"
#include "scene/Prefab.h"
#include "scene/PrefabBase.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/ModelWriter.h"
#include "support/PlainDriver.h"
#include "support/TextureWriter.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainPatch.h"
#include "terrain/VegetationLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    std::vector<Entity*> seen;
    void Record(Entity* entity, Object*) { seen.push_back(entity); }

    struct Result
    {
        bool ok;
        std::string output;
    };

    // Loads the bytes as a map through the stream form, with the callback recording entities.
    Result LoadBytes(const std::string& bytes, int flags = 0)
    {
        Bank* bank = Bank::Create(int(bytes.size()));
        if (!bytes.empty()) bank->Poke(0, bytes.data(), int(bytes.size()));
        BankStream* stream = BankStream::Create(bank, true);
        seen.clear();
        testing::internal::CaptureStdout();
        bool ok = Map::Load(stream, Record, nullptr, flags, "test.map", 0);
        std::string output = testing::internal::GetCapturedStdout();
        stream->Release();
        return {ok, output};
    }

    // Releasing a root releases its kids: the roots are picked out first.
    void ReleaseRoots()
    {
        std::vector<Entity*> roots;
        for (Entity* e : seen)
            if (!e->GetParent()) roots.push_back(e);
        for (Entity* e : roots) e->Release();
        seen.clear();
    }

    class MapTest : public testing::Test
    {
    protected:
        World* world = nullptr;

        void SetUp() override
        {
            UsePlainGraphicsDriver();
            world = World::Create();
        }
        void TearDown() override
        {
            seen.clear();
            if (world) world->Release();
        }

        Entity* Named(const std::string& name)
        {
            for (Entity* e : seen)
            {
                if (e->GetKeyValue("name") == name) return e;
            }
            return nullptr;
        }
    };

    // A pivot "a" at (1, 2, 3) holding a box brush "b" and a pivot "c"; a model record whose file is
    // missing, with a pivot and a brush kid, all read past; an attractor; an unknown kind, read past; and a last
    // pivot "d".
    MapLayout Scene(int version)
    {
        MapLayout layout;
        layout.version = version;
        MapEntity a;
        a.index = 1;
        a.name = "a";
        a.position[0] = 1;
        a.position[1] = 2;
        a.position[2] = 3;
        MapEntity b = MapBox(2, "b");
        b.position[0] = 10;
        // A trigger brush stays a brush; static ones merge into models.
        b.collisiontype = 4;
        MapEntity c;
        c.index = 3;
        c.name = "c";
        a.kids = {b, c};
        MapEntity model;
        model.classid = 2;
        model.index = 4;
        model.name = "model";
        model.modelpath = "Models/missing.mdl";
        MapEntity lost;
        lost.index = 5;
        lost.name = "lost";
        // A brush among the kids read past: its vertices and faces are read past too.
        model.kids = {lost, MapBox(9, "lostbox")};
        MapEntity attractor;
        attractor.classid = 15;
        attractor.index = 6;
        attractor.name = "attractor";
        MapEntity unknown;
        unknown.classid = 99;
        unknown.index = 7;
        MapEntity d;
        d.index = 8;
        d.name = "d";
        layout.entities = {a, model, attractor, d};
        // Records without a size (before version 10) cannot skip a kind part nobody knows.
        if (version >= 10) layout.entities.insert(layout.entities.begin() + 3, unknown);
        return layout;
    }
}

TEST_F(MapTest, HeaderChecks)
{
    Result r = LoadBytes("SCEX\x28\0\0\0");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, "Error: Map file identifier not found.\n");
    EXPECT_FALSE(LoadBytes("").ok);

    MapLayout layout;
    std::string bytes = MapFileBytes(layout);
    bytes[4] = 41;
    r = LoadBytes(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, "Error: Map file version 41 not supported.  Update this project in the project manager to "
                        "get the latest executable, or recompile your game.\n");
    bytes[4] = 2;
    EXPECT_FALSE(LoadBytes(bytes).ok);
    EXPECT_TRUE(world->brushes.empty());
}

TEST_F(MapTest, EveryVersionReadsTheHierarchy)
{
    for (int version : {9, 16, 20, 23, 25, 31, 35, 39, 40})
    {
        SCOPED_TRACE("version " + std::to_string(version));
        Result r = LoadBytes(MapFileBytes(Scene(version)));
        ASSERT_TRUE(r.ok) << r.output;
        ASSERT_EQ(seen.size(), 5u) << r.output;
        EXPECT_EQ(seen[0]->GetKeyValue("name"), "a");
        EXPECT_EQ(seen[1]->GetKeyValue("name"), "b");
        EXPECT_EQ(seen[2]->GetKeyValue("name"), "c");
        EXPECT_EQ(seen[3]->GetKeyValue("name"), "attractor");
        EXPECT_EQ(seen[4]->GetKeyValue("name"), "d");
        Entity* a = seen[0];
        EXPECT_EQ(a->GetPosition(true).x, 1);
        EXPECT_EQ(a->GetPosition(true).z, 3);
        ASSERT_EQ(seen[1]->GetClass(), BrushClass);
        Brush* b = static_cast<Brush*>(seen[1]);
        EXPECT_EQ(b->GetParent(), a);
        EXPECT_EQ(b->CountFaces(), 6);
        EXPECT_TRUE(b->hull->CountVertices() == 8);
        // Local (10, 0, 0) under a at (1, 2, 3).
        EXPECT_NEAR(b->GetAABB().min.x, 10, 1e-4f);
        EXPECT_NEAR(b->GetAABB().max.y, 3, 1e-4f);
        for (Face* face : b->hull->faces) EXPECT_NE(face->GetSurface(), nullptr);
        // The kid written last comes first.
        ASSERT_EQ(a->CountChildren(), 2);
        EXPECT_EQ(a->GetChild(0), seen[2]);
        EXPECT_EQ(a->GetChild(1), seen[1]);
        for (Entity* e : seen)
        {
            EXPECT_NE(e->GetKeyValue("name"), "lost");
            EXPECT_NE(e->GetKeyValue("name"), "lostbox");
        }
        ReleaseRoots();
    }
}

TEST_F(MapTest, WorldSettingsByVersion)
{
    struct Case
    {
        int version;
        bool sizeandgravity;
        std::vector<std::string> effects;
    };
    const std::vector<Case> cases = {
        {16, false, {}},
        {20, true, {}},
        {23, true, {"Shaders/PostEffects/bloom.lua", "Shaders/PostEffects/fog.lua"}},
        {25, true, {"Shaders/PostEffects/bloom.lua", "Shaders/PostEffects/fog.lua"}},
        {40, true, {"Shaders/PostEffects/bloom.lua"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("version " + std::to_string(c.version));
        World* fresh = World::Create();
        fresh->SetSize(512);
        fresh->posteffectpaths = {"old.lua"};
        fresh->posteffectsources = {5};
        MapLayout layout;
        layout.version = c.version;
        layout.ambient[0] = 0.5f;
        layout.size = 2048;
        layout.gravity = -4;
        layout.posteffects = {"Shaders/PostEffects/bloom.lua", "Shaders/PostEffects/fog.lua"};
        if (c.version == 40) layout.posteffects.pop_back();
        layout.skybox = "Materials/Sky/day.tex";
        layout.watermode = 1;
        layout.waterheight = 3;
        layout.pairs = 2;
        layout.texturesize = 4;
        ASSERT_TRUE(LoadBytes(MapFileBytes(layout)).ok);
        EXPECT_EQ(fresh->ambientlight.x, 0.5f);
        EXPECT_EQ(fresh->GetSize(), c.sizeandgravity ? 2048 : 512);
        EXPECT_EQ(fresh->GetGravity().y, c.sizeandgravity ? -4 : -25);
        EXPECT_EQ(fresh->posteffectpaths, c.effects);
        EXPECT_EQ(fresh->posteffectsources, std::vector<uint64_t>(c.effects.size(), 0));
        if (c.version >= 32)
        {
            EXPECT_TRUE(fresh->watermode);
            EXPECT_EQ(fresh->waterheight, 3);
            EXPECT_EQ(fresh->skyboxpath, "Materials/Sky/day.tex");
        }
        fresh->Release();
    }
    World::SetCurrent(world);
}

TEST_F(MapTest, SettingsNeedACurrentWorld)
{
    MapLayout layout = Scene(40);
    layout.ambient[0] = 0.75f;
    World::SetCurrent(nullptr);
    Result r = LoadBytes(MapFileBytes(layout));
    World::SetCurrent(world);
    ASSERT_TRUE(r.ok);
    // Every field was read past: the entities after the world section are all there.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_NE(world->ambientlight.x, 0.75f);
    ReleaseRoots();
}

TEST_F(MapTest, StringReferencesAndFindEntity)
{
    MapLayout layout;
    MapEntity first, second, unnamed;
    first.index = 9;
    first.name = "twin";
    second.index = 4;
    second.name = "twin";
    unnamed.index = 5;
    unnamed.noname = true;
    unnamed.name = "ignored";
    layout.entities = {first, second, unnamed};
    std::string bytes = MapFileBytes(layout);
    Bank* bank = Bank::Create(int(bytes.size()));
    bank->Poke(0, bytes.data(), int(bytes.size()));
    BankStream* stream = BankStream::Create(bank, true);
    Map map;
    map.stream = stream;
    ASSERT_TRUE(map.Read(0));
    ASSERT_EQ(map.entities.size(), 3u);
    EXPECT_EQ(map.entities[2]->GetKeyValue("name", "none"), "none");
    // The smaller index wins, whatever the reading order.
    EXPECT_EQ(map.FindEntity("twin"), map.entities[1]);
    EXPECT_EQ(map.FindEntity("nobody"), nullptr);
    stream->Release();

    // Of two records with one index, out of order, the later counts.
    MapEntity old, later, lower;
    old.index = later.index = 7;
    old.name = "old";
    later.name = "later";
    lower.index = 3;
    lower.name = "lower";
    layout.entities = {old, lower, later};
    bytes = MapFileBytes(layout);
    Bank* twice = Bank::Create(int(bytes.size()));
    twice->Poke(0, bytes.data(), int(bytes.size()));
    BankStream* twicestream = BankStream::Create(twice, true);
    Map repeated;
    repeated.stream = twicestream;
    ASSERT_TRUE(repeated.Read(0));
    ASSERT_EQ(repeated.entities.size(), 3u);
    EXPECT_EQ(repeated.FindEntity("old"), nullptr);
    EXPECT_EQ(repeated.FindEntity("later"), repeated.entities[2]);
    EXPECT_EQ(repeated.FindEntity("lower"), repeated.entities[1]);
    twicestream->Release();

    // -1 is the empty string; an index in the table is its string; any other index damages the map.
    Bank* refs = Bank::Create(12);
    refs->PokeInt(0, -1);
    refs->PokeInt(4, 0);
    refs->PokeInt(8, 5);
    BankStream* refstream = BankStream::Create(refs, true);
    Map reader;
    reader.stream = refstream;
    reader.strings[0] = "zero";
    EXPECT_EQ(reader.ReadStringReference(), "");
    EXPECT_EQ(reader.ReadStringReference(), "zero");
    EXPECT_FALSE(reader.Damaged());
    EXPECT_EQ(reader.ReadStringReference(), "");
    EXPECT_TRUE(reader.Damaged());
    refstream->Release();
}

TEST_F(MapTest, BrushFacesFromTheFile)
{
    MapLayout layout;
    layout.version = 40;
    MapEntity box = MapBox(1, "box");
    box.collisiontype = 4;
    // The top face (+y) keeps its stored axes: u along +z, v along +x.
    MapFace& top = box.faces[1];
    top.uv = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const float u[4] = {0, 0, 1, 0}, v[4] = {1, 0, 0, 0};
    std::copy(u, u + 4, top.axisu);
    std::copy(v, v + 4, top.axisv);
    box.faces[0].exclude = 0;
    // A corner the brush does not have drops its face.
    MapFace broken;
    broken.corners = {0, 1, 42};
    box.faces.push_back(broken);
    layout.entities = {box};
    Result r = LoadBytes(MapFileBytes(layout));
    ASSERT_TRUE(r.ok) << r.output;
    ASSERT_EQ(seen.size(), 1u);
    Brush* brush = static_cast<Brush*>(seen[0]);
    ASSERT_EQ(brush->CountFaces(), 6);
    EXPECT_TRUE(brush->GetFace(0)->Hidden());
    EXPECT_FALSE(brush->GetFace(1)->Hidden());
    Face* face = brush->GetFace(1);
    ASSERT_EQ(face->texcoords1.size(), 4u);
    EXPECT_EQ(face->texcoords1[3].y, 0.8f);
    int corner = face->FindVertex(6);
    ASSERT_GE(corner, 0);
    Vec2 uv = face->GetVertexTexCoords(corner, 0);
    EXPECT_NEAR(uv.x, 1, 1e-5f);
    EXPECT_NEAR(uv.y, 1, 1e-5f);
    EXPECT_FALSE(Face::keepaxes);
    brush->Release();
}

TEST_F(MapTest, CollisionMeshesHandTheirKidsToTheirParent)
{
    MapLayout layout;
    MapEntity parent, mesh, kid;
    parent.index = 1;
    parent.name = "parent";
    mesh.index = 2;
    mesh.name = "mesh";
    mesh.collisionmesh = 1;
    kid.index = 3;
    kid.name = "kid";
    kid.position[0] = 4;
    mesh.position[1] = 2;
    mesh.kids = {kid};
    parent.kids = {mesh};
    layout.entities = {parent};
    ASSERT_TRUE(LoadBytes(MapFileBytes(layout)).ok);
    // The mesh is gone and never reached the callback; its kid kept its place in the world.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]->GetKeyValue("name"), "parent");
    EXPECT_EQ(seen[1]->GetKeyValue("name"), "kid");
    EXPECT_EQ(seen[1]->GetParent(), seen[0]);
    EXPECT_EQ(seen[0]->CountChildren(), 1);
    EXPECT_NEAR(seen[1]->GetPosition(true).x, 4, 1e-5f);
    EXPECT_NEAR(seen[1]->GetPosition(true).y, 2, 1e-5f);
    ReleaseRoots();
}

TEST_F(MapTest, CollisionMeshBrushesBecomeTheParentsShape)
{
    for (int version : {28, 29, 40})
    {
        SCOPED_TRACE("version " + std::to_string(version));
        MapLayout layout;
        layout.version = version;
        MapEntity parent;
        parent.index = 1;
        parent.name = "parent";
        parent.position[0] = 20;
        MapEntity mesh = MapBox(2, "mesh");
        mesh.collisionmesh = 1;
        mesh.position[0] = 3;
        parent.kids = {mesh};
        layout.entities = {parent};
        Result r = LoadBytes(MapFileBytes(layout));
        ASSERT_TRUE(r.ok) << r.output;
        // The brush leaves the scene either way: as a collision mesh, or merged as static scenery.
        ASSERT_EQ(seen.size(), 1u);
        Shape* shape = seen[0]->GetShape();
        if (version < 29)
        {
            // Before the flag was stored the brush is ordinary scenery.
            EXPECT_EQ(shape, nullptr);
            ReleaseRoots();
            continue;
        }
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->kind, Shape::ConvexHullKind);
        // The brush's box, from 2 to 4 along x in the parent's space.
        EXPECT_NEAR(shape->bounds.min.x, 2, 1e-4f);
        EXPECT_NEAR(shape->bounds.max.x, 4, 1e-4f);
        EXPECT_EQ(seen[0]->CountChildren(), 0);
        ReleaseRoots();
    }
}

namespace
{
    uint16_t SampleHeight(int x, int z) { return uint16_t((x * 1000 + z * 7) & 0xffff); }

    std::pair<float, float> XY(const Vec2& v) { return {v.x, v.y}; }

    // A 64 terrain: heights by SampleHeight, every layer's settings its own, textures in layers 0 and
    // 6 and a missing one in layer 9; three vegetation records, the second naming a missing model.
    // The model and the billboards of the first are written into the folder.
    MapTerrain SampleTerrain(const std::string& folder)
    {
        using namespace ModelFile;
        WriteFile(folder + "/plant.mdl",
                  VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(-1, 0, 1, 2, 0)})}).Bytes());
        WriteFile(folder + "/bush.mdl",
                  VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(-1, 0, 1, 1, 0)})}).Bytes());
        std::string tex = TextureFileBytes(TextureFileLayout());
        WriteFile(folder + "/ground.tex", tex);
        for (const char* suffix : {"_billboard0_diffuse", "_billboard0_normal", "_billboard0_emission",
                                   "_billboard1_diffuse", "_billboard1_normal", "_billboard1_emission"})
            WriteFile(folder + "/plant" + suffix + ".tex", tex);
        MapTerrain t;
        t.resolution = 64;
        t.scale[0] = 2;
        t.scale[1] = 50;
        t.scale[2] = 3;
        for (int z = 0; z < 64; ++z)
            for (int x = 0; x < 64; ++x) t.heights.push_back(SampleHeight(x, z));
        for (int l = 0; l < 16; ++l)
        {
            MapTerrainLayer& layer = t.layers[l];
            layer.scale = float(l + 1);
            layer.slope[0] = float(l);
            layer.slope[1] = float(30 + l);
            layer.slope[2] = 0.5f;
            layer.height[0] = float(-l);
            layer.height[1] = float(100 + l);
            layer.height[2] = 2;
            layer.displacement = 0.25f * float(l);
            layer.mappingmode = l % 3;
            layer.lookupmode = l % 2 ? 0 : 2;
        }
        t.layers[0].textures[0] = folder + "/ground.tex";
        t.layers[6].textures[2] = folder + "/ground.tex";
        t.layers[9].textures[1] = folder + "/missing.tex";
        MapVegetation plant;
        plant.model = folder + "/plant.mdl";
        plant.slope[0] = 5;
        plant.slope[1] = 40;
        plant.height[0] = 1;
        plant.height[1] = 200;
        plant.density = 4;
        plant.billboardmode = 0;
        plant.billboarddistance = 20;
        plant.viewdistance = 150;
        plant.seed = 7;
        plant.collision = 1;
        plant.shadows = 1;
        MapVegetation lost = plant;
        lost.model = folder + "/missing.mdl";
        MapVegetation bush;
        bush.model = folder + "/bush.mdl";
        bush.density = 12;
        bush.seed = 9;
        t.vegetation = {plant, lost, bush};
        t.vegetationmap.assign(64 * 64 * 4, '\0');
        t.vegetationmap[4 * (3 + 5 * 64)] = 3;
        t.alphamaps[0].assign(64 * 64 * 4, char(0x7f));
        t.alphamaps[2].assign(64 * 64 * 4, char(0x11));
        return t;
    }
}

// Each version stores what it knows of the terrain; the rest keeps the terrain's defaults. (The
// plain driver makes no textures: the terrain's textures and maps are the GL tests'.)
TEST_F(MapTest, TerrainSectionsByVersion)
{
    TempFolder folder;
    for (int version : {17, 24, 36, 37, 40})
    {
        SCOPED_TRACE("version " + std::to_string(version));
        MapLayout layout = Scene(version);
        layout.terrain = SampleTerrain(folder.Path());
        Result r = LoadBytes(MapFileBytes(layout));
        EXPECT_TRUE(r.ok) << r.output;
        EXPECT_EQ(r.output.find("Warning: "), std::string::npos) << r.output;
        EXPECT_EQ(seen.size(), version >= 10 ? 5u : 4u);
        auto* terrain = static_cast<Terrain*>(world->terrain);
        ASSERT_NE(terrain, nullptr) << r.output;
        EXPECT_EQ(terrain->resolution, 64);
        EXPECT_EQ(terrain->scale, version >= 18 ? Vec3(2, 50, 3) : Vec3(1, 300, 1));
        for (int x : {0, 17, 63})
            for (int z : {0, 40, 63}) EXPECT_EQ(terrain->heights[x + z * 64], SampleHeight(x, z)) << x << "," << z;
        EXPECT_TRUE(terrain->heightschanged);
        EXPECT_TRUE(terrain->patches[0]->dirty);
        // The physics ground took the samples and the scale.
        EXPECT_NEAR(terrain->GetElevation(0, 0), SampleHeight(32, 32) / 65535.0f * terrain->scale.y, 1e-3f);
        for (int l = 0; l < 16; ++l)
        {
            SCOPED_TRACE("layer " + std::to_string(l));
            EXPECT_EQ(XY(terrain->GetLayerScale(l)), std::make_pair(float(l + 1), float(l + 1)));
            EXPECT_EQ(terrain->GetLayerSlopeConstraints(l), Vec3(float(l), float(30 + l), 0.5f));
            EXPECT_EQ(terrain->GetLayerHeightConstraints(l), Vec3(float(-l), float(100 + l), 2));
            EXPECT_EQ(terrain->GetLayerDisplacement(l), version >= 36 ? 0.25f * float(l) : 0.1f);
            EXPECT_EQ(terrain->GetLayerTextureMappingMode(l), version >= 37 ? l % 3 : 0);
            EXPECT_EQ(terrain->GetLayerTextureLookupMode(l), version >= 37 ? (l % 2 ? 0 : 2) : 1);
        }

        // The missing model's record is left out.
        ASSERT_EQ(terrain->CountVegetationLayers(), version >= 40 ? 2 : 0);
        if (version >= 40)
        {
            VegetationLayer* plant = terrain->GetVegetationLayer(0);
            EXPECT_FALSE(plant->surfaces.empty());
            EXPECT_EQ(XY(plant->GetSlopeConstraints()), std::make_pair(5.0f, 40.0f));
            EXPECT_EQ(XY(plant->GetHeightConstraints()), std::make_pair(1.0f, 200.0f));
            EXPECT_EQ(plant->GetDensity(), 4);
            EXPECT_FALSE(plant->GetBillboardMode());
            EXPECT_EQ(plant->GetBillboardDistance(), 20);
            EXPECT_EQ(plant->GetViewDistance(), 150);
            EXPECT_EQ(plant->GetSeed(), 7);
            EXPECT_EQ(plant->GetCollisionType(), Collision::Scene);
            EXPECT_EQ(plant->GetShadowMode(), Light::Static);
            VegetationLayer* bush = terrain->GetVegetationLayer(1);
            EXPECT_EQ(bush->GetDensity(), 12);
            EXPECT_EQ(bush->GetSeed(), 9);
            EXPECT_TRUE(bush->GetBillboardMode());
            EXPECT_EQ(bush->GetCollisionType(), Collision::None);
            EXPECT_EQ(bush->GetShadowMode(), 0);
            EXPECT_EQ(bush->index, 1);
        }
        ReleaseRoots();
        // The world holds its terrain.
        world->Clear();
        EXPECT_EQ(world->terrain, nullptr);
    }
}

// A map without a terrain makes none and says nothing of it; a terrain the world cannot take is
// left out with a warning, the rest of the map loaded.
TEST_F(MapTest, TerrainsTheWorldCannotTake)
{
    TempFolder folder;
    MapLayout plain = Scene(40);
    Result r = LoadBytes(MapFileBytes(plain));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output.find("terrain"), std::string::npos) << r.output;
    EXPECT_EQ(world->terrain, nullptr);
    EXPECT_EQ(seen.size(), 5u);
    ReleaseRoots();
    plain.terrain.resolution = -64;
    r = LoadBytes(MapFileBytes(plain));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(world->terrain, nullptr);
    ReleaseRoots();

    MapLayout odd = Scene(40);
    odd.terrain = SampleTerrain(folder.Path());
    odd.terrain.resolution = 100;
    odd.terrain.heights.clear();
    odd.terrain.vegetationmap.clear();
    r = LoadBytes(MapFileBytes(odd));
    EXPECT_TRUE(r.ok) << r.output;
    EXPECT_NE(r.output.find("Warning: Map file \"test.map\" holds a terrain of resolution 100, which is not supported."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(world->terrain, nullptr);
    EXPECT_EQ(seen.size(), 5u);
    ReleaseRoots();

    // A second terrain leaves the first as it was.
    MapLayout layout = Scene(40);
    layout.terrain = SampleTerrain(folder.Path());
    ASSERT_TRUE(LoadBytes(MapFileBytes(layout)).ok);
    ReleaseRoots();
    Entity* first = world->terrain;
    ASSERT_NE(first, nullptr);
    layout.terrain.heights.assign(64 * 64, 9);
    r = LoadBytes(MapFileBytes(layout));
    EXPECT_TRUE(r.ok);
    EXPECT_NE(r.output.find("Warning: Map file \"test.map\" holds a terrain, but the world has one already."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(world->terrain, first);
    EXPECT_EQ(static_cast<Terrain*>(first)->heights[5], SampleHeight(5, 0));
    EXPECT_EQ(static_cast<Terrain*>(first)->CountVegetationLayers(), 2);
    ReleaseRoots();
    world->Clear();

    // Without a world there is nothing to hold a terrain.
    World::SetCurrent(nullptr);
    r = LoadBytes(MapFileBytes(layout));
    EXPECT_TRUE(r.ok) << r.output;
    EXPECT_EQ(r.output.find("terrain"), std::string::npos) << r.output;
    ReleaseRoots();
    World::SetCurrent(world);
    EXPECT_EQ(world->terrain, nullptr);
}

// A terrain section whose counts or sizes run past the end of the file is damage: an "Error: "
// line, no terrain and no texture or model loaded for it, the entities before it kept.
TEST_F(MapTest, HostileTerrainSections)
{
    TempFolder folder;
    struct Case
    {
        std::string name;
        std::function<void(MapTerrain&)> spoil;
    };
    // Without vegetation and alpha maps the section is the heights, the layers and five ints.
    auto bare = [](MapTerrain& t) {
        t.vegetation.clear();
        t.alphamaps[0].clear();
        t.alphamaps[2].clear();
    };
    const std::vector<Case> cases = {
        {"one byte short", [](MapTerrain& t) { t.cut = 1; }},
        {"nothing at the offset", [](MapTerrain& t) { t.cut = 1 << 30; }},
        {"heights cut short", [&](MapTerrain& t) { bare(t); t.cut = 2000; }},
        {"a layer path to the end", [&](MapTerrain& t) {
             bare(t);
             t.layers[15].textures[2] = "Textures/last.tex";
             // Its line feed and source id, the vegetation count and the four alpha flags go.
             t.cut = 1 + 8 + 4 + 4 * 4;
         }},
        {"huge resolution", [](MapTerrain& t) { t.resolutionoverride = 0x7fffffff; }},
        {"resolution 65536", [](MapTerrain& t) { t.resolutionoverride = 65536; }},
        {"resolution of a larger terrain", [&](MapTerrain& t) { bare(t); t.resolutionoverride = 128; }},
        {"vegetation count", [](MapTerrain& t) { t.vegetationcountoverride = 0x7fffffff; }},
        {"vegetation count past its records", [&](MapTerrain& t) { t.alphamaps[0].clear(); t.alphamaps[2].clear(); t.vegetationcountoverride = 1000; }},
        {"vegetation map cut short", [](MapTerrain& t) { t.alphamaps[0].clear(); t.alphamaps[2].clear(); t.cut = 4 * 4 + 1; }},
        {"alpha map cut short", [](MapTerrain& t) { t.cut = 64 * 64 * 2; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MapLayout layout = Scene(40);
        layout.terrain = SampleTerrain(folder.Path());
        c.spoil(layout.terrain);
        Result r = LoadBytes(MapFileBytes(layout));
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find("Error: Map file \"test.map\" is damaged: "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Loading"), std::string::npos) << r.output;
        EXPECT_EQ(world->terrain, nullptr);
        EXPECT_EQ(seen.size(), 5u);
        ReleaseRoots();
    }
}

// A terrain section cut at any byte is damage: the "Error: " line, no terrain, none of its
// textures or models loaded, the entities before it kept. Resolution 2 is read whole before it is
// refused, so every cut of it reaches every field of every version's layout; the sample terrain's
// cuts land every 61st byte, inside its layers, records and maps.
TEST_F(MapTest, TerrainSectionsCutAnywhere)
{
    TempFolder folder;
    struct Case
    {
        int version, resolution, step;
    };
    // The versions that changed the section's layout.
    const std::vector<Case> cases = {{17, 2, 1}, {18, 2, 1}, {24, 2, 1}, {36, 2, 1}, {37, 2, 1}, {40, 2, 1}, {40, 64, 61}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", resolution " + std::to_string(c.resolution));
        MapLayout layout = Scene(c.version);
        layout.terrain = SampleTerrain(folder.Path());
        layout.terrain.resolution = c.resolution;
        std::string whole = MapFileBytes(layout);
        // Without a navigation section the terrain's ends the file; its offset is the header's sixth int.
        int32_t offset = 0;
        std::copy(whole.begin() + 20, whole.begin() + 24, reinterpret_cast<char*>(&offset));
        const int section = int(whole.size()) - offset;
        Result r = LoadBytes(whole);
        EXPECT_TRUE(r.ok) << r.output;
        EXPECT_EQ(r.output.find("damaged"), std::string::npos) << r.output;
        EXPECT_EQ(world->terrain != nullptr, c.resolution == 64) << r.output;
        ReleaseRoots();
        world->Clear();
        for (int cut = 1; cut <= section; cut += c.step)
        {
            layout.terrain.cut = cut;
            r = LoadBytes(MapFileBytes(layout));
            ASSERT_FALSE(r.ok) << "cut " << cut;
            EXPECT_NE(r.output.find("Error: Map file \"test.map\" is damaged: "), std::string::npos) << cut << r.output;
            EXPECT_EQ(r.output.find("Loading"), std::string::npos) << cut << r.output;
            EXPECT_EQ(world->terrain, nullptr) << cut;
            EXPECT_EQ(seen.size(), 5u) << cut;
            ReleaseRoots();
        }
    }
}

TEST_F(MapTest, HostileCountsAndSizes)
{
    struct Case
    {
        std::string name;
        std::function<void(MapLayout&)> spoil;
    };
    const std::vector<Case> cases = {
        {"string count", [](MapLayout& s) { s.stringcountoverride = 0x7fffffff; }},
        {"negative string count", [](MapLayout& s) { s.stringcountoverride = -5; }},
        {"entity count", [](MapLayout& s) { s.entitycountoverride = 100000000; }},
        {"texture size", [](MapLayout& s) { s.pairs = 1; s.texturesize = 0x7fffffff; }},
        {"texture pairs", [](MapLayout& s) { s.pairs = 50000000; s.texturesize = 4; }},
        {"vertex count", [](MapLayout& s) { s.entities[0].vertexcountoverride = 0x40000000; }},
        {"negative vertex count", [](MapLayout& s) { s.entities[0].vertexcountoverride = -1; }},
        {"face count", [](MapLayout& s) { s.entities[0].facecountoverride = 0x7ffffff0; }},
        {"face corner count", [](MapLayout& s) { s.entities[0].faces[2].countoverride = 0x30000000; }},
        {"kid count", [](MapLayout& s) { s.entities[0].kidcountoverride = 0x7fffffff; }},
        {"record size", [](MapLayout& s) { s.entities[0].recordsizeoverride = 0x7fffff00; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MapLayout layout;
        layout.entities = {MapBox(1, "box")};
        c.spoil(layout);
        Result r = LoadBytes(MapFileBytes(layout));
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find("Error: Map file \"test.map\" is damaged"), std::string::npos) << r.output;
        ReleaseRoots();
    }
}

TEST_F(MapTest, DeepNestingIsDamageNotAStackOverflow)
{
    MapLayout layout;
    MapEntity chain;
    chain.index = 1;
    for (int level = 0; level < 400; ++level)
    {
        MapEntity parent;
        parent.index = level + 2;
        parent.kids = {chain};
        chain = parent;
    }
    layout.entities = {chain};
    Result r = LoadBytes(MapFileBytes(layout));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("nested too deep"), std::string::npos);
    ReleaseRoots();
}

namespace
{
    std::string TestMaterial(const std::string& name) { return SourcePath("tests/content/Materials/" + name); }

    MapEntity Kind(int classid, int index, const std::string& name)
    {
        MapEntity e;
        e.classid = classid;
        e.index = index;
        e.name = name;
        return e;
    }

    MapEntity PlacedBox(int index, const std::string& name, float x, float y, float z, const std::string& material)
    {
        MapEntity box = MapBox(index, name);
        box.position[0] = x;
        box.position[1] = y;
        box.position[2] = z;
        for (MapFace& face : box.faces) face.material = material;
        return box;
    }

    std::vector<Model*> MergeModels(World* world)
    {
        std::vector<Model*> models;
        for (Entity* e : world->entities)
        {
            if (e->GetClass() == ModelClass && static_cast<Model*>(e)->collapsedfrombrushes) models.push_back(static_cast<Model*>(e));
        }
        return models;
    }

    int Triangles(Model* model)
    {
        int n = 0;
        for (Surface* s : model->surfaces) n += s->CountTriangles();
        return n;
    }
}

TEST_F(MapTest, EveryKindOfRecord)
{
    for (int version : {9, 23, 40})
    {
        SCOPED_TRACE("version " + std::to_string(version));
        MapLayout layout;
        layout.version = version;
        MapEntity camera = Kind(3, 1, "camera");
        camera.fov = 70;
        MapEntity sun = Kind(4, 2, "sun");
        MapEntity bulb = Kind(6, 3, "bulb");
        bulb.range = 7;
        MapEntity spot = Kind(5, 4, "spot");
        spot.range = 9;
        spot.cone[0] = 50;
        spot.cone[1] = 20;
        MapEntity ears = Kind(7, 5, "ears");
        MapEntity painted = Kind(1, 6, "painted");
        painted.material = TestMaterial("red.mat");
        // Every channel of every colour slot its own value, read back in place.
        for (int c = 0; c < 3; ++c)
            for (int channel = 0; channel < 4; ++channel) painted.colors[c][channel] = 0.125f * float(c * 4 + channel + 1);
        painted.intensity[0] = 2;
        painted.intensity[1] = 3;
        // A limb that the parent does not have: no entity, and the parent's later kids still come.
        MapEntity bone = Kind(19, 7, "bone");
        bone.limb = 1;
        MapEntity after = Kind(1, 8, "after");
        painted.kids = {bone, after};
        // A model file that is not a model: no entity.
        MapEntity text = Kind(2, 9, "text");
        text.modelpath = "Models/readme.txt";
        MapEntity smoke = Kind(14, 10, "smoke");
        smoke.particles = 25;
        MapEntity sign = Kind(28, 11, "sign");
        MapEntity glare = Kind(18, 12, "glare");
        MapEntity pull = Kind(15, 13, "pull");
        // A particle count no scene holds: the record is read past with an error.
        MapEntity storm = Kind(14, 14, "storm");
        storm.particles = 0x7fffffff;
        layout.entities = {camera, sun, bulb, spot, ears, painted, text, smoke, sign, glare, pull, storm};
        Result r = LoadBytes(MapFileBytes(layout));
        ASSERT_TRUE(r.ok) << r.output;
        ASSERT_EQ(seen.size(), 11u) << r.output;
        const std::vector<std::pair<std::string, std::string>> kinds = {
            {"camera", "Camera"}, {"sun", "DirectionalLight"}, {"bulb", "PointLight"}, {"spot", "SpotLight"},
            {"ears", "Listener"}, {"painted", "Pivot"}, {"after", "Pivot"}, {"smoke", "Emitter"},
            {"sign", "Sprite"}, {"glare", "LensFlare"}, {"pull", "Attractor"}};
        for (size_t i = 0; i < kinds.size(); ++i)
        {
            EXPECT_EQ(seen[i]->GetKeyValue("name"), kinds[i].first);
            EXPECT_EQ(seen[i]->GetClassName(), kinds[i].second);
        }
        EXPECT_NE(r.output.find("Error: Model limb not found."), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("holds an emitter of 2147483647 particles."), std::string::npos) << r.output;
        EXPECT_EQ(static_cast<Emitter*>(seen[7])->particlecount, 25);
        EXPECT_FLOAT_EQ(static_cast<Camera*>(seen[0])->GetFOV(), 70);
        if (version >= 11)
        {
            EXPECT_FLOAT_EQ(static_cast<Light*>(seen[2])->GetRange().y, 7);
            EXPECT_FLOAT_EQ(static_cast<Light*>(seen[3])->GetRange().y, 9);
            EXPECT_FLOAT_EQ(static_cast<SpotLight*>(seen[3])->GetConeAngles().x, 50);
            EXPECT_FLOAT_EQ(static_cast<SpotLight*>(seen[3])->GetConeAngles().y, 20);
        }
        ASSERT_NE(seen[5]->GetMaterial(), nullptr);
        EXPECT_EQ(seen[5]->GetMaterial()->GetColor(0).x, 1);
        for (int c = 0; c < 3; ++c)
        {
            Vec4 color = seen[5]->GetColor(c);
            EXPECT_EQ(color, Vec4(0.125f * (c * 4 + 1), 0.125f * (c * 4 + 2), 0.125f * (c * 4 + 3), 0.125f * (c * 4 + 4)))
                << "colour " << c << ": " << color.ToString();
        }
        if (version >= 12)
        {
            EXPECT_EQ(seen[5]->GetIntensity(0), 2);
            EXPECT_EQ(seen[5]->GetIntensity(1), 3);
        }
        EXPECT_EQ(seen[6]->GetParent(), seen[5]);
        ReleaseRoots();
    }
}

// Particles are built however few bytes ask for them: the emitters of one map share a budget, and the
// record that would pass it is read past with an error, the entities after it still read.
TEST_F(MapTest, EmittersShareAParticleBudget)
{
    MapLayout layout;
    for (int i = 0; i < 3; ++i)
    {
        MapEntity smoke = Kind(14, i + 1, "smoke" + std::to_string(i));
        smoke.particles = 40000;
        layout.entities.push_back(smoke);
    }
    layout.entities.push_back(Kind(1, 4, "after"));
    Result r = LoadBytes(MapFileBytes(layout));
    ASSERT_TRUE(r.ok) << r.output;
    ASSERT_EQ(seen.size(), 3u) << r.output;
    EXPECT_EQ(seen[1]->GetKeyValue("name"), "smoke1");
    EXPECT_EQ(seen[2]->GetKeyValue("name"), "after");
    EXPECT_NE(r.output.find("holds more than 100000 particles."), std::string::npos) << r.output;
    ReleaseRoots();
}

// Before version 39 a decal record holds no render modes and the decal keeps its defaults; the pivot
// after it shows the stream stays in step either way.
// From version 35 the rotation is stored beside the matrix as the editor had it: an entity takes the
// matrix's position and scale with the stored quaternion and Euler angles, whatever its kind (pivots
// and brushes are placed with one update, cameras through their own setters).
TEST_F(MapTest, StoredRotationBesideTheMatrix)
{
    const Quat turn(Vec3(10, 20, 30));
    Mat4 written;
    written.SetTransform(Vec3(1, 2, 3), turn, Vec3(2, 3, 4));
    const float* rows[4] = {&written.i.x, &written.j.x, &written.k.x, &written.t.x};
    MapEntity pivot = Kind(1, 1, "pivot"), camera = Kind(3, 2, "camera"), box = MapBox(3, "box");
    // A trigger stays a brush instead of merging.
    box.collisiontype = 4;
    for (MapEntity* e : {&pivot, &camera, &box})
    {
        // Angles the quaternion does not give back exactly: they are kept as stored.
        const float euler[3] = {10.25f, 20, 30};
        std::copy(euler, euler + 3, e->rotation);
        const float q[4] = {turn.x, turn.y, turn.z, turn.w};
        std::copy(q, q + 4, e->quaternion);
        for (const float* row : rows) e->matrix.insert(e->matrix.end(), {row[0], row[1], row[2], row[3]});
    }
    MapLayout layout;
    layout.entities = {pivot, camera, box};
    Result r = LoadBytes(MapFileBytes(layout));
    ASSERT_TRUE(r.ok) << r.output;
    Mat4 expected;
    expected.SetTransform(written.GetTranslation(), turn, written.GetScale());
    for (const char* name : {"pivot", "camera", "box"})
    {
        SCOPED_TRACE(name);
        Entity* e = Named(name);
        ASSERT_NE(e, nullptr);
        Quat q = e->GetQuaternion(false);
        EXPECT_TRUE(q.x == turn.x && q.y == turn.y && q.z == turn.z && q.w == turn.w);
        EXPECT_EQ(e->GetRotation(false), Vec3(10.25f, 20, 30));
        EXPECT_EQ(e->GetPosition(false), Vec3(1, 2, 3));
        EXPECT_EQ(e->GetScale(false), written.GetScale());
        EXPECT_TRUE(e->GetMatrix(true) == expected);
    }
    ReleaseRoots();
}

TEST_F(MapTest, DecalRecords)
{
    for (int version : {38, 39, 40})
    {
        SCOPED_TRACE("version " + std::to_string(version));
        MapLayout layout;
        layout.version = version;
        MapEntity stain = Kind(29, 1, "stain");
        stain.material = TestMaterial("red.mat");
        stain.position[0] = 10;
        stain.scale[0] = 2;
        stain.scale[2] = 4;
        stain.decalmodes[1] = 0;
        MapEntity after = Kind(1, 2, "after");
        layout.entities = {stain, after};
        Result r = LoadBytes(MapFileBytes(layout));
        ASSERT_TRUE(r.ok) << r.output;
        ASSERT_EQ(seen.size(), 2u) << r.output;
        ASSERT_EQ(seen[0]->GetClass(), DecalClass);
        Decal* decal = static_cast<Decal*>(seen[0]);
        EXPECT_EQ(decal->GetKeyValue("name"), "stain");
        ASSERT_NE(decal->GetMaterial(), nullptr);
        EXPECT_EQ(decal->GetMaterial()->GetColor(0).x, 1);
        EXPECT_EQ(decal->GetRenderModeBits(), version >= 39 ? 1 | 4 : 1 | 2 | 4);
        // The box is the record's scale around its position.
        EXPECT_FLOAT_EQ(decal->aabb.min.x, 9);
        EXPECT_FLOAT_EQ(decal->aabb.max.x, 11);
        EXPECT_FLOAT_EQ(decal->aabb.max.z, 2);
        EXPECT_EQ(seen[1]->GetKeyValue("name"), "after");
        ReleaseRoots();
    }
}

// A file cut inside a decal's render modes: the record size gives it away, and where the size was
// spoiled too the render modes themselves are checked against the bytes left.
TEST_F(MapTest, TruncatedDecalRecord)
{
    for (int recordsize : {NoOverride, 4})
    {
        SCOPED_TRACE("record size " + std::to_string(recordsize));
        MapLayout layout;
        MapEntity stain = Kind(29, 1, "stain");
        stain.recordsizeoverride = recordsize;
        layout.entities = {stain};
        std::string bytes = MapFileBytes(layout);
        // From the end: navigation and terrain sections, kid count, two unused fields, then the modes.
        bytes.resize(bytes.size() - (4 + 4 + 4 + 8 + 6));
        Result r = LoadBytes(bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find("Error: Map file \"test.map\" is damaged"), std::string::npos) << r.output;
        EXPECT_TRUE(seen.empty());
        ReleaseRoots();
    }
}

TEST_F(MapTest, StaticBrushesMergeByTheirSixProperties)
{
    MapLayout layout;
    std::string red = TestMaterial("red.mat"), blue = TestMaterial("blue.mat");
    // Two equal boxes near each other share a model; half of one is blue, so the model has two surfaces.
    MapEntity first = PlacedBox(1, "first", 100, 0, 100, red);
    for (int f = 0; f < 3; ++f) first.faces[f].material = blue;
    MapEntity second = PlacedBox(2, "second", 102, 0, 100, red);
    // A differing intensity splits.
    MapEntity brighter = PlacedBox(3, "brighter", 101, 0, 100, red);
    brighter.intensity[0] = 2;
    // Another octree node gets its own model.
    MapEntity far = PlacedBox(4, "far", -300, 0, -300, red);
    // Brushes with mass, triggers and fluids stay brushes.
    MapEntity heavy = PlacedBox(5, "heavy", 100, 0, 100, red);
    heavy.mass = 2;
    MapEntity trigger = PlacedBox(6, "trigger", 100, 0, 100, red);
    trigger.collisiontype = 4;
    MapEntity fluid = PlacedBox(7, "fluid", 100, 0, 100, red);
    fluid.collisiontype = 8;
    // Caulk, by name or by flag, adds nothing and makes no model; a kid of a merged brush stays.
    MapEntity caulk = PlacedBox(8, "caulk", 100, 50, 100, TestMaterial("caulk.mat"));
    MapEntity nodraw = PlacedBox(9, "nodraw", 100, 50, 100, TestMaterial("nodraw.mat"));
    MapEntity kid = Kind(1, 10, "kid");
    kid.position[0] = 1;
    caulk.kids = {kid};
    layout.entities = {first, second, brighter, far, heavy, trigger, fluid, caulk, nodraw};
    Result r = LoadBytes(MapFileBytes(layout));
    ASSERT_TRUE(r.ok) << r.output;

    std::vector<std::string> names;
    for (Entity* e : seen) names.push_back(e->GetKeyValue("name"));
    EXPECT_EQ(names, (std::vector<std::string>{"heavy", "trigger", "fluid", "kid"}));
    Entity* moved = seen[3];
    EXPECT_EQ(moved->GetParent(), nullptr);
    EXPECT_NEAR(moved->GetPosition(true).x, 101, 1e-4f);
    EXPECT_NEAR(moved->GetPosition(true).y, 50, 1e-4f);

    std::vector<Model*> models = MergeModels(world);
    ASSERT_EQ(models.size(), 3u);
    int pair = 0, single = 0;
    for (Model* m : models)
    {
        EXPECT_EQ(m->GetParent(), nullptr);
        if (m->surfaces.size() == 2)
        {
            ++pair;
            EXPECT_EQ(Triangles(m), 24);
            EXPECT_EQ(m->surfaces[0]->ownerclass, BrushClass);
            // World space: the pair spans 99..103 in x.
            EXPECT_NEAR(m->GetAABB().min.x, 99, 1e-3f);
            EXPECT_NEAR(m->GetAABB().max.x, 103, 1e-3f);
        }
        else
        {
            ++single;
            EXPECT_EQ(Triangles(m), 12);
        }
    }
    EXPECT_EQ(pair, 1);
    EXPECT_EQ(single, 2);
    int brighter2 = 0;
    for (Model* m : models)
        if (m->GetIntensity(0) == 2) ++brighter2;
    EXPECT_EQ(brighter2, 1);
    EXPECT_EQ(world->brushes.size(), 3u);
    ReleaseRoots();
    for (Model* m : models) m->Release();
}

namespace
{
    // Every brush of the world has its body whenever the callback runs.
    bool allbodies = true;
    void CheckBodies(Entity*, Object*)
    {
        for (Entity* e : World::GetCurrent()->brushes) allbodies = allbodies && e->body;
    }
}

TEST_F(MapTest, BrushesTheMergeTakesNeedNoBodiesAndKeptOnesHaveTheirs)
{
    std::string red = TestMaterial("red.mat");
    MapLayout layout;
    MapEntity watcher = Kind(1, 1, "watcher");
    MapEntity floor = PlacedBox(2, "floor", 100, 0, 100, red);
    MapEntity gate = PlacedBox(3, "gate", 5, 6, 7, red);
    gate.collisiontype = 4;
    gate.scale[1] = 2;
    layout.entities = {watcher, floor, gate};
    std::string bytes = MapFileBytes(layout);
    for (bool callback : {false, true})
    {
        SCOPED_TRACE(callback ? "with a callback" : "without");
        Bank* bank = Bank::Create(int(bytes.size()));
        bank->Poke(0, bytes.data(), int(bytes.size()));
        BankStream* stream = BankStream::Create(bank, true);
        allbodies = true;
        // The callback sees the watcher first, while the floor still waits for the merge.
        ASSERT_TRUE(Map::Load(stream, callback ? CheckBodies : nullptr, nullptr, 0, "test.map", 0));
        stream->Release();
        EXPECT_TRUE(allbodies);
        ASSERT_EQ(world->brushes.size(), 1u);
        Entity* kept = world->brushes.front();
        EXPECT_EQ(kept->GetKeyValue("name"), "gate");
        // The body a brush gets on staying is the one it would have had all along.
        ASSERT_NE(kept->body, nullptr);
        EXPECT_EQ(kept->body->entity, kept);
        EXPECT_EQ(kept->body->world, world);
        EXPECT_EQ(kept->body->collisiontype, 4);
        EXPECT_EQ(kept->body->matrix.t.x, 5);
        EXPECT_EQ(kept->body->matrix.t.z, 7);
        EXPECT_EQ(kept->body->scale.y, 2);
        EXPECT_EQ(kept->body->mass, 0);
        world->Clear();
    }
}

TEST_F(MapTest, BrushEdgesAreOwedAndMadeFromTheLoopsAsRead)
{
    for (bool inward : {false, true})
    {
        SCOPED_TRACE(inward ? "one face wound the other way" : "as written");
        MapEntity gate = PlacedBox(1, "gate", 5, 6, 7, TestMaterial("red.mat"));
        gate.collisiontype = 4;
        // Building flips the faces wound inward after the edges would have been made: the orientation
        // test below tells which.
        if (inward) std::reverse(gate.faces[2].corners.begin(), gate.faces[2].corners.end());
        MapLayout layout;
        layout.entities = {gate};
        Result r = LoadBytes(MapFileBytes(layout));
        ASSERT_TRUE(r.ok) << r.output;
        ASSERT_EQ(seen.size(), 1u);
        ConvexHull* hull = static_cast<Brush*>(seen[0])->hull;
        // The reference: the file's loops, edges made at once, then oriented.
        ConvexHull* reference = ConvexHull::Create();
        for (size_t i = 0; i + 2 < gate.vertices.size(); i += 3)
            reference->AddVertex(gate.vertices[i], gate.vertices[i + 1], gate.vertices[i + 2]);
        for (const MapFace& f : gate.faces)
        {
            Face* face = reference->AddFace();
            for (int corner : f.corners) face->AddVertex(corner);
        }
        reference->Update();
        reference->OrientFaces();
        EXPECT_EQ(reference->faces[2]->GetVertex(0) != gate.faces[2].corners[0], inward);
        // Owed until asked for, flips or not.
        EXPECT_TRUE(hull->edges.empty());
        ASSERT_NE(hull->FindEdge(0, 1), nullptr);
        ASSERT_EQ(hull->edges.size(), reference->edges.size());
        for (size_t e = 0; e < hull->edges.size(); ++e)
        {
            Edge *a = hull->edges[e], *b = reference->edges[e];
            EXPECT_EQ(a->vertex0, b->vertex0) << e;
            EXPECT_EQ(a->vertex1, b->vertex1) << e;
            EXPECT_EQ(a->face0->GetIndex(), b->face0->GetIndex()) << e;
            EXPECT_EQ(a->face1->GetIndex(), b->face1->GetIndex()) << e;
        }
        reference->Release();
        ReleaseRoots();
    }
}

TEST_F(MapTest, PrefabInstancesAndTheirCollisionBrushes)
{
    TempFolder folder;
    MapLayout layout;
    MapEntity root = Kind(1, 1, "root");
    MapEntity kid = Kind(1, 2, "kid");
    MapEntity grandkid = Kind(1, 3, "grandkid");
    kid.kids = {grandkid};
    // A collision brush inside another: it goes with its parent and is not released twice.
    MapEntity outer = MapBox(4, "outer");
    outer.collisionmesh = 1;
    MapEntity inner = MapBox(5, "inner");
    inner.collisionmesh = 1;
    outer.kids = {inner};
    root.kids = {kid, outer};
    layout.entities = {root};
    std::string path = folder / "thing.pfb";
    WriteFile(path, MapFileBytes(layout));
    testing::internal::CaptureStdout();
    Entity* first = Prefab::Load(path);
    Entity* second = Prefab::Load(path);
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(first, nullptr) << output;
    ASSERT_NE(second, nullptr);
    // Read once: the second instance comes from the cached base.
    std::string line = "Loading prefab \"" + path + "\"...\n";
    EXPECT_EQ(output.find(line), 0u) << output;
    EXPECT_EQ(output.find(line, 1), std::string::npos) << output;
    for (Entity* instance : {first, second})
    {
        EXPECT_EQ(instance->world, world);
        ASSERT_EQ(instance->CountChildren(), 1);
        Entity* k = instance->GetChild(0);
        ASSERT_EQ(k->CountChildren(), 1);
        for (Entity* e : {instance, k, k->GetChild(0)}) EXPECT_TRUE(e->prefabinstance) << e->GetKeyValue("name");
        ASSERT_NE(instance->prefabbase, nullptr);
    }
    EXPECT_EQ(first->prefabbase, second->prefabbase);
    PrefabBase* base = static_cast<PrefabBase*>(first->prefabbase);
    ASSERT_NE(base->prototype, nullptr);
    EXPECT_EQ(base->prototype->world, nullptr);
    EXPECT_EQ(base->prototype->prefabbase, base);
    // The instances give the base's references back; the cache keeps it for later loads.
    first->Release();
    second->Release();
    EXPECT_EQ(GraphicsDriver::GetCurrent()->FindAsset(path, 0), base);
    EXPECT_EQ(base->GetRefCount(), 1);
    Entity* third = Prefab::Load(path);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->prefabbase, base);
    third->Release();
    // Unmanaged, the base (its prototype among it) goes with its last instance.
    testing::internal::CaptureStdout();
    Entity* alone = Prefab::Load(path, Asset::Unmanaged);
    ASSERT_NE(alone, nullptr);
    Asset* own = alone->prefabbase;
    EXPECT_NE(own, base);
    alone->Release();
    output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Deleting prefab \"" + path + "\""), std::string::npos) << output;
    EXPECT_EQ(GraphicsDriver::GetCurrent()->FindAsset(path, 0), base);
    EXPECT_EQ(base->GetRefCount(), 1);
}

// The prototype is the last top-level entity; the others go with the reader, and a collision brush
// dropped from one of them must not be released again when its parent goes.
TEST_F(MapTest, PrefabDropsACollisionBrushOfAnEntityThatGoesWithTheReader)
{
    TempFolder folder;
    MapLayout layout;
    layout.version = 35;
    MapEntity first = Kind(1, 1, "first");
    MapEntity brush = MapBox(2, "brush");
    brush.collisionmesh = 1;
    first.kids = {brush, Kind(1, 3, "kid")};
    layout.entities = {first, Kind(1, 4, "last")};
    std::string path = folder / "two.pfb";
    WriteFile(path, MapFileBytes(layout));
    testing::internal::CaptureStdout();
    Entity* instance = Prefab::Load(path, Asset::Unmanaged, 0);
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(instance, nullptr) << output;
    EXPECT_EQ(instance->GetKeyValue("name"), "last");
    EXPECT_EQ(instance->CountChildren(), 0);
    instance->Release();
}

TEST_F(MapTest, PrefabInstancesAreInstancesOfThePrototype)
{
    TempFolder folder;
    MapLayout inner;
    inner.entities = {Kind(1, 1, "inner")};
    std::string innerpath = folder / "inner.pfb";
    WriteFile(innerpath, MapFileBytes(inner));
    MapLayout outer;
    MapEntity root = Kind(1, 1, "root");
    root.occlusion = 1;
    MapEntity placed = Kind(1, 2, "placed");
    placed.prefab = true;
    placed.prefabpath = innerpath;
    root.kids = {placed};
    outer.entities = {root};
    std::string path = folder / "outer.pfb";
    WriteFile(path, MapFileBytes(outer));
    testing::internal::CaptureStdout();
    Entity* first = Prefab::Load(path);
    ASSERT_NE(first, nullptr);
    PrefabBase* base = static_cast<PrefabBase*>(first->prefabbase);
    // What the prototype holds now is what later instances get.
    base->prototype->SetKeyValue("name", "changed");
    Entity* second = Prefab::Load(path);
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(second, nullptr) << output;
    EXPECT_EQ(first->GetKeyValue("name"), "root");
    EXPECT_EQ(second->GetKeyValue("name"), "changed");
    for (Entity* instance : {first, second})
    {
        EXPECT_EQ(instance->world, world);
        EXPECT_TRUE(instance->GetOcclusionCullingMode());
        ASSERT_EQ(instance->CountChildren(), 1);
        // The prefab placed inside keeps its path and its base, as maps look for them.
        Entity* nested = instance->GetChild(0);
        EXPECT_EQ(nested->GetKeyValue("name"), "placed");
        EXPECT_EQ(nested->prefabpath, innerpath);
        EXPECT_NE(nested->prefabbase, nullptr);
        EXPECT_EQ(nested->prefabbase, base->prototype->GetChild(0)->prefabbase);
        EXPECT_TRUE(nested->prefabinstance);
    }
    first->Release();
    second->Release();
}

TEST_F(MapTest, ModelRecordsAndTheirLimbs)
{
    TempFolder folder;
    using namespace ModelFile;
    // A node with one kid node: the map's limb record names that kid instead of making one.
    ModelChunk file = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {QuadChunk(0, 0, 1, 1, 0), NodeChunk(TranslationMatrix(0, 1, 0))})});
    WriteFile(folder / "thing.MDL", file.Bytes());
    MapLayout layout;
    MapEntity model = Kind(2, 1, "model");
    model.modelpath = folder / "thing.MDL";
    model.position[0] = 3;
    MapEntity limb = Kind(2, 2, "limb");
    limb.limb = 1;
    limb.position[1] = 2;
    MapEntity missing = Kind(2, 3, "missing");
    missing.limb = 1;
    model.kids = {limb, missing};
    layout.entities = {model};
    Result r = LoadBytes(MapFileBytes(layout));
    ASSERT_TRUE(r.ok) << r.output;
    ASSERT_EQ(seen.size(), 2u) << r.output;
    EXPECT_EQ(seen[0]->GetClassName(), "Model");
    EXPECT_EQ(seen[0]->GetKeyValue("name"), "model");
    EXPECT_NEAR(seen[0]->GetPosition(true).x, 3, 1e-5f);
    ASSERT_EQ(seen[0]->CountChildren(), 1);
    EXPECT_EQ(seen[1], seen[0]->GetChild(0));
    EXPECT_EQ(seen[1]->GetKeyValue("name"), "limb");
    // The record places the limb it names.
    EXPECT_NEAR(seen[1]->GetPosition(true).x, 3, 1e-5f);
    EXPECT_NEAR(seen[1]->GetPosition(true).y, 2, 1e-5f);
    ReleaseRoots();
}
