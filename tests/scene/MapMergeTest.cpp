// What merging a map's static brushes produces, value for value: each merged surface holds its
// material's faces in reading order (brush by brush, face by face), carried into world space, with
// the tangents, binormals and bounds a full recomputation of the surface gives.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "entities/Brush.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "physics/Shape.h"
#include "scene/Map.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    std::vector<Entity*> kept;
    // The trigger brush read first stays a brush; when it arrives, the faces of the brush named "fans"
    // get their surfaces made, as a script editing that brush would, before it is merged.
    void Keep(Entity* entity, Object*)
    {
        kept.push_back(entity);
        if (entity->GetKeyValue("name") != "trigger") return;
        for (Entity* e : World::GetCurrent()->brushes)
        {
            if (e->GetKeyValue("name") != "fans") continue;
            for (Face* face : static_cast<Brush*>(e)->hull->faces) face->GetSurface();
        }
    }

    std::string MaterialPath(const std::string& name) { return SourcePath("tests/content/Materials/" + name); }

    bool LoadLayout(const MapLayout& layout)
    {
        std::string bytes = MapFileBytes(layout);
        Bank* bank = Bank::Create(int(bytes.size()));
        bank->Poke(0, bytes.data(), int(bytes.size()));
        BankStream* stream = BankStream::Create(bank, true);
        kept.clear();
        bool ok = Map::Load(stream, Keep, nullptr, Map::LoadQuiet, "merge.map", 0);
        stream->Release();
        return ok;
    }

    MapEntity Box(int index, float x, float y, float z, const std::string& material)
    {
        MapEntity box = MapBox(index, "");
        box.noname = true;
        // Near (100, 0, 100), inside one octree node, so that one model takes them all.
        box.position[0] = 100 + x, box.position[1] = y, box.position[2] = 100 + z;
        for (MapFace& face : box.faces) face.material = material;
        return box;
    }

    // Boxes and a wedge in two materials, turned, scaled, smoothed, mapped in several ways, with a
    // hidden face, a caulk face, a box written inside out (its faces flipped as it builds) and a box
    // whose face surfaces a callback makes before the merge.
    MapLayout Scene()
    {
        std::string red = MaterialPath("red.mat"), blue = MaterialPath("blue.mat");
        MapLayout layout;
        MapEntity a = Box(1, 0, 0, 0, red);
        for (int f = 0; f < 3; ++f) a.faces[f].material = blue;
        a.faces[1].rotation[0] = 30;
        a.faces[1].scale[0] = 2, a.faces[1].scale[1] = 0.5f;
        a.faces[1].offset[0] = 0.25f, a.faces[1].offset[1] = -1;
        a.faces[4].uv = {1, 2, 3, 4, 5, 6, 7, 8};
        MapEntity b = Box(2, 3, 0.5f, 0, red);
        b.rotation[0] = 10, b.rotation[1] = 35;
        b.scale[1] = 2;
        for (MapFace& face : b.faces) face.groups = 1;
        MapEntity wedge = Box(3, -3, 0, 1, blue);
        wedge.vertices = {-1, -1, -1, 1, -1, -1, 1, -1, 1, -1, -1, 1, -1, 1, -1, -1, 1, 1};
        wedge.faces.resize(5);
        const std::vector<std::vector<int>> loops = {{3, 2, 1, 0}, {0, 4, 5, 3}, {1, 2, 5, 4}, {0, 1, 4}, {2, 3, 5}};
        for (size_t f = 0; f < loops.size(); ++f) wedge.faces[f].corners = loops[f];
        wedge.faces[2].material = red;
        MapEntity c = Box(4, 0, 3, 2, red);
        c.name = "fans";
        c.noname = false;
        c.faces[2].exclude = 0;
        c.faces[3].material = MaterialPath("caulk.mat");
        MapEntity inside = Box(5, 2, -2, -2, blue);
        for (MapFace& face : inside.faces) std::reverse(face.corners.begin(), face.corners.end());
        inside.faces[0].material = red;
        MapEntity trigger = Box(6, 5, 5, 5, red);
        trigger.name = "trigger";
        trigger.noname = false;
        trigger.collisiontype = 4;
        layout.entities = {trigger, a, b, wedge, c, inside};
        return layout;
    }

    // The merged surface of each material, built again from the brushes' own face surfaces.
    struct Expected
    {
        std::vector<Vec3> positions, normals;
        std::vector<Vec2> texcoords0, texcoords1;
        std::vector<int> indices;
    };

    Vec3 CarryDirection(const Mat4& m, const Vec3& d)
    {
        Vec3 v(m.i.x * d.x + m.j.x * d.y + m.k.x * d.z, m.i.y * d.x + m.j.y * d.y + m.k.y * d.z,
               m.i.z * d.x + m.j.z * d.y + m.k.z * d.z);
        float length = v.Length();
        return length > 0 ? v / length : v;
    }

    void Append(Expected& out, Face* face, const Mat4& m)
    {
        Surface* s = face->GetSurface();
        ASSERT_NE(s, nullptr);
        int base = int(out.positions.size());
        for (int v = 0; v < s->CountVertices(); ++v)
        {
            Vec3 p = s->GetVertexPosition(v);
            out.positions.push_back(Vec3(m.i.x * p.x + m.j.x * p.y + m.k.x * p.z + m.t.x,
                                         m.i.y * p.x + m.j.y * p.y + m.k.y * p.z + m.t.y,
                                         m.i.z * p.x + m.j.z * p.y + m.k.z * p.z + m.t.z));
            out.normals.push_back(CarryDirection(m, s->GetVertexNormal(v)));
            out.texcoords0.push_back(s->GetVertexTexCoords(v, 0));
            out.texcoords1.push_back(s->GetVertexTexCoords(v, 1));
        }
        for (int i = 0; i < s->CountIndices(); ++i) out.indices.push_back(base + s->GetIndiceVertex(i));
    }

    void ExpectNear(const Vec3& a, const Vec3& b)
    {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }

    class MapMergeTest : public testing::Test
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
            kept.clear();
            if (world) world->Release();
        }
    };
}

TEST_F(MapMergeTest, MergedSurfacesHoldTheFacesInReadingOrder)
{
    // The same brushes with mass stay brushes: their face surfaces are the reference.
    MapLayout heavy = Scene();
    for (MapEntity& e : heavy.entities) e.mass = 1;
    ASSERT_TRUE(LoadLayout(heavy));
    ASSERT_EQ(kept.size(), 6u);
    std::vector<Expected> expected(2);
    std::vector<Material*> materials(2, nullptr);
    int made = 0, owed = 0;
    for (Entity* e : kept)
    {
        ASSERT_EQ(e->GetClass(), BrushClass);
        Brush* brush = static_cast<Brush*>(e);
        if (brush->GetKeyValue("name") == "trigger") continue;
        const Mat4& m = brush->GetMatrix(true);
        for (Face* face : brush->hull->faces)
        {
            if (!face->HasSurface()) continue;
            // Both kinds the merge reads: a made fan (a flipped face) and an owed one.
            (face->fansurface ? made : owed) += 1;
            Material* material = face->GetMaterial();
            ASSERT_NE(material, nullptr);
            if (material->path.find("caulk") != std::string::npos) continue;
            size_t slot = material->path.find("red") != std::string::npos ? 0 : 1;
            materials[slot] = material;
            Append(expected[slot], face, m);
        }
    }
    EXPECT_GT(made, 0);
    EXPECT_GT(owed, 0);
    std::vector<std::string> paths = {materials[0]->path, materials[1]->path};
    for (Entity* e : kept) e->Release();
    kept.clear();
    world->Release();
    world = World::Create();

    ASSERT_TRUE(LoadLayout(Scene()));
    ASSERT_EQ(kept.size(), 1u);
    std::vector<Model*> models;
    for (Entity* e : world->entities)
        if (e->GetClass() == ModelClass && static_cast<Model*>(e)->collapsedfrombrushes) models.push_back(static_cast<Model*>(e));
    ASSERT_EQ(models.size(), 1u);
    Model* model = models[0];
    // Surfaces in the order of their material's first face: brush a starts blue.
    ASSERT_EQ(model->surfaces.size(), 2u);
    EXPECT_EQ(model->surfaces[0]->GetMaterial()->path, paths[1]);
    EXPECT_EQ(model->surfaces[1]->GetMaterial()->path, paths[0]);
    for (Surface* s : model->surfaces)
    {
        const Expected& want = expected[s->GetMaterial()->path == paths[0] ? 0 : 1];
        SCOPED_TRACE(s->GetMaterial()->path);
        ASSERT_EQ(s->CountVertices(), int(want.positions.size()));
        ASSERT_EQ(s->CountIndices(), int(want.indices.size()));
        for (int i = 0; i < s->CountIndices(); ++i) EXPECT_EQ(s->GetIndiceVertex(i), want.indices[size_t(i)]) << i;
        for (int v = 0; v < s->CountVertices(); ++v)
        {
            SCOPED_TRACE(v);
            ExpectNear(s->GetVertexPosition(v), want.positions[size_t(v)]);
            ExpectNear(s->GetVertexNormal(v), want.normals[size_t(v)]);
            for (int set = 0; set < 2; ++set)
            {
                Vec2 got = s->GetVertexTexCoords(v, set), wanted = (set ? want.texcoords1 : want.texcoords0)[size_t(v)];
                EXPECT_EQ(got.x, wanted.x);
                EXPECT_EQ(got.y, wanted.y);
            }
        }
        // Tangents, binormals and bounds are exactly what working them out again gives.
        Surface* again = s->Copy();
        again->UpdateTangentsAndBinormals();
        again->UpdateAABB();
        for (int v = 0; v < s->CountVertices(); ++v)
        {
            EXPECT_EQ(s->GetVertexTangent(v), again->GetVertexTangent(v)) << v;
            EXPECT_EQ(s->GetVertexBinormal(v), again->GetVertexBinormal(v)) << v;
        }
        EXPECT_EQ(s->GetAABB().min, again->GetAABB().min);
        EXPECT_EQ(s->GetAABB().max, again->GetAABB().max);
        EXPECT_FALSE(s->tangentsdirty);
        EXPECT_FALSE(s->boundsdirty);
        again->Release();
    }
    // The model collides as one mesh of every surface's triangles, surface after surface.
    Shape* shape = model->GetShape();
    ASSERT_NE(shape, nullptr);
    std::vector<float> corners;
    for (Surface* s : model->surfaces)
    {
        for (int i = 0; i < s->CountIndices(); ++i)
        {
            Vec3 p = s->GetVertexPosition(s->GetIndiceVertex(i));
            corners.insert(corners.end(), {p.x, p.y, p.z});
        }
    }
    EXPECT_EQ(shape->GetMeshTriangles(), corners);
    EXPECT_EQ(world->brushes.size(), 1u);
    kept[0]->Release();
    model->Release();
}

// Brushes take their octree node's merge model however they alternate between nodes: the search for
// a brush's node is skipped only for a point strictly inside the last leaf found.
TEST_F(MapMergeTest, BrushesAlternatingBetweenNodesJoinTheirOwnNodesModel)
{
    std::string red = MaterialPath("red.mat");
    MapLayout layout;
    // x, z offsets from (100, 0, 100): two near, two far, alternating.
    const float places[4][2] = {{0, 0}, {-400, -400}, {2, 0}, {-402, -400}};
    for (int n = 0; n < 4; ++n) layout.entities.push_back(Box(n + 1, places[n][0], 0, places[n][1], red));
    ASSERT_TRUE(LoadLayout(layout));
    std::vector<Model*> models;
    for (Entity* e : world->entities)
        if (e->GetClass() == ModelClass && static_cast<Model*>(e)->collapsedfrombrushes) models.push_back(static_cast<Model*>(e));
    ASSERT_EQ(models.size(), 2u);
    for (Model* model : models)
    {
        ASSERT_EQ(model->surfaces.size(), 1u);
        EXPECT_EQ(model->surfaces[0]->CountTriangles(), 24);
        // Both boxes of a model lie on its side.
        float x = model->GetAABB().min.x;
        EXPECT_TRUE(x > 98.5f || x < -300) << x;
        EXPECT_NEAR(model->GetAABB().max.x - x, 4, 1e-3f);
    }
    for (Model* model : models) model->Release();
}
