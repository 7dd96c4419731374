// Brushes: defaults, shapes, boxes, editing, surfaces and normals, texture mapping, slicing and
// intersection tests, in a world on the plain graphics driver.
#include "entities/Brush.h"
#include "entities/ConvexHull.h"
#include "entities/Edge.h"
#include "entities/Face.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "math/MersenneTwister.h"
#include "scene/PickInfo.h"
#include "scene/Transform.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"

#include "HullSupport.h"
#include "math/Near.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Morvantis;

namespace
{
    class BrushTest : public MorvantisTest::PlainWorldTest
    {
    };

    void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }

    Face* FaceFacing(Brush* brush, const Vec3& n)
    {
        for (Face* face : brush->hull->faces)
        {
            if (face->plane.GetNormal().DistanceToPoint(n) < 1e-4f) return face;
        }
        return nullptr;
    }

    // Volume of a closed hull whose planes face outward: a third of each face's area times the
    // plane's distance from the origin.
    double Volume(ConvexHull* hull)
    {
        double volume = 0;
        for (Face* face : hull->faces)
        {
            int n = face->CountVertices();
            if (n < 3) continue;
            Vec3 p0 = hull->vertices[face->GetVertex(0)];
            double ax = 0, ay = 0, az = 0;
            for (int i = 1; i + 1 < n; ++i)
            {
                Vec3 a = hull->vertices[face->GetVertex(i)] - p0, b = hull->vertices[face->GetVertex(i + 1)] - p0;
                Vec3 c = a.Cross(b);
                ax += c.x;
                ay += c.y;
                az += c.z;
            }
            double area = 0.5 * std::sqrt(ax * ax + ay * ay + az * az);
            volume += area * -double(face->plane.d) / 3.0;
        }
        return volume;
    }

    // Volume of a closed hull from its faces' triangle fans, each signed by its winding about the origin:
    // it needs no planes, so a face turned inward shows as a volume gone wrong.
    double FanVolume(ConvexHull* hull)
    {
        double volume = 0;
        for (Face* face : hull->faces)
        {
            Vec3 p0 = hull->vertices[face->GetVertex(0)];
            for (int i = 1; i + 1 < face->CountVertices(); ++i)
            {
                Vec3 a = hull->vertices[face->GetVertex(i)], b = hull->vertices[face->GetVertex(i + 1)];
                volume += (double(p0.x) * (double(a.y) * b.z - double(a.z) * b.y) -
                           double(p0.y) * (double(a.x) * b.z - double(a.z) * b.x) +
                           double(p0.z) * (double(a.x) * b.y - double(a.y) * b.x)) / 6.0;
            }
        }
        return volume;
    }

    double FanArea(ConvexHull* hull, Face* face)
    {
        Vec3 p0 = hull->vertices[face->GetVertex(0)], sum;
        for (int i = 1; i + 1 < face->CountVertices(); ++i)
            sum = sum + (hull->vertices[face->GetVertex(i)] - p0).Cross(hull->vertices[face->GetVertex(i + 1)] - p0);
        return 0.5 * sum.Length();
    }

    // Closed: every undirected edge of the face loops is used by exactly two faces, and the
    // vertex, edge and face counts satisfy V - E + F = 2.
    ::testing::AssertionResult Closed(ConvexHull* hull)
    {
        std::map<std::pair<int, int>, int> uses;
        for (Face* face : hull->faces)
        {
            int n = face->CountVertices();
            if (n < 3) return ::testing::AssertionFailure() << "a face of " << n << " vertices";
            for (int i = 0; i < n; ++i)
            {
                int a = face->GetVertex(i), b = face->GetVertex((i + 1) % n);
                ++uses[std::make_pair(std::min(a, b), std::max(a, b))];
            }
        }
        for (const auto& use : uses)
        {
            if (use.second != 2)
                return ::testing::AssertionFailure() << "edge " << use.first.first << "-" << use.first.second << " on "
                                                     << use.second << " faces";
        }
        int v = hull->CountVertices(), e = int(uses.size()), f = hull->CountFaces();
        if (v - e + f != 2) return ::testing::AssertionFailure() << "V - E + F = " << v - e + f;
        if (int(hull->edges.size()) != e) return ::testing::AssertionFailure() << "edge list holds " << hull->edges.size();
        return ::testing::AssertionSuccess();
    }
}

TEST_F(BrushTest, DefaultsAndWorldList)
{
    Brush* first = Brush::Create();
    Brush* brush = Brush::Create();
    EXPECT_EQ(brush->GetClass(), 13);
    EXPECT_EQ(brush->GetClassName(), "Brush");
    EXPECT_EQ(brush->GetCollisionType(), 2);
    EXPECT_EQ(brush->GetShadowMode(), 1);
    EXPECT_TRUE(brush->GetNavigationMode());
    EXPECT_EQ(brush->smoothangle, 45);
    EXPECT_EQ(brush->hull->CountVertices(), 0);
    EXPECT_EQ(brush->hull->driver, brush->graphicsdriver);
    ASSERT_EQ(world->brushes.size(), 2u);
    EXPECT_EQ(world->brushes.front(), brush);
    brush->Release();
    ASSERT_EQ(world->brushes.size(), 1u);
    EXPECT_EQ(world->brushes.front(), first);
    first->Release();
}

TEST_F(BrushTest, ShapeCreators)
{
    Brush* box = Brush::Box(2, 2, 2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->hull->CountVertices(), 8);
    EXPECT_EQ(box->CountFaces(), 6);
    ExpectVec(box->localaabb.min, -1, -1, -1);
    ExpectVec(box->localaabb.max, 1, 1, 1);
    ExpectVec(box->GetAABB().min, -1, -1, -1);
    ExpectVec(box->GetAABB().max, 1, 1, 1);
    EXPECT_TRUE(HullTest::FacesPointOutward(box->hull));
    EXPECT_NE(box->hull->GetLineSurface(), nullptr);
    for (Face* face : box->hull->faces) EXPECT_NE(face->GetSurface(), nullptr);

    size_t before = world->brushes.size();
    EXPECT_EQ(Brush::Cylinder(2, 1, 1, 1), nullptr);
    EXPECT_EQ(Brush::Cone(2, 1, 1, 1), nullptr);
    EXPECT_EQ(Brush::Sphere(3, 1, 1, 1), nullptr);
    EXPECT_EQ(world->brushes.size(), before);
    Brush* sphere = Brush::Sphere(4, 2, 2, 2);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->hull->CountVertices(), 6);
    EXPECT_EQ(sphere->CountFaces(), 8);
}

TEST_F(BrushTest, GlobalBoxOfRotatedVertices)
{
    Brush* box = Brush::Box(2, 2, 2);
    box->SetRotation(0, 45, 0);
    float r = std::sqrt(2.0f);
    AABB global = box->GetAABB();
    // The rotated vertices' box, not the rotated local box (which would reach 2 on x and z).
    ExpectVec(global.min, -r, -1, -r);
    ExpectVec(global.max, r, 1, r);
}

TEST_F(BrushTest, FindOrAddVertexIsStrictlyBelowTolerance)
{
    Brush* brush = Brush::Create();
    brush->AddVertex(0, 0, 0);
    EXPECT_EQ(brush->FindOrAddVertex(Vec3(0.0005f, 0, 0), 0.001f), 0);
    EXPECT_EQ(brush->FindOrAddVertex(Vec3(0.001f, 0, 0), 0.001f), 1);
    EXPECT_EQ(brush->hull->CountVertices(), 2);
}

TEST_F(BrushTest, ApplyMatrixBakesThePlacement)
{
    Brush* box = Brush::Box(2, 2, 2);
    box->SetPosition(5, 0, 0);
    box->ApplyMatrix();
    ExpectVec(box->GetPosition(true), 0, 0, 0);
    ExpectVec(box->GetVertexPosition(0), 4, -1, -1);
    ExpectVec(box->GetVertexPosition(6), 6, 1, 1);
    // The face surfaces followed the vertices.
    Face* face = box->GetFace(0);
    ExpectVec(face->GetSurface()->GetVertexPosition(0), box->GetVertexPosition(face->GetVertex(0)).x,
              box->GetVertexPosition(face->GetVertex(0)).y, box->GetVertexPosition(face->GetVertex(0)).z);
}

TEST_F(BrushTest, CenterPivotKeepsTheGeometryInPlace)
{
    Brush* brush = Brush::Create();
    const float corners[8][3] = {{2, 0, 0}, {4, 0, 0}, {4, 0, 2}, {2, 0, 2}, {2, 2, 0}, {4, 2, 0}, {4, 2, 2}, {2, 2, 2}};
    for (const auto& c : corners) brush->AddVertex(c[0], c[1], c[2]);
    const int loops[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {6, 7, 3, 2}};
    for (const auto& loop : loops)
    {
        Face* face = brush->AddFace();
        for (int v : loop) face->AddVertex(v);
    }
    brush->Build();
    brush->CenterPivot();
    ExpectVec(brush->GetPosition(true), 3, 1, 1);
    ExpectVec(brush->localaabb.min, -1, -1, -1);
    ExpectVec(brush->localaabb.max, 1, 1, 1);
    ExpectVec(Entity::TransformPoint(brush->GetVertexPosition(6), brush, nullptr), 4, 2, 2);
}

TEST_F(BrushTest, ScaleVerticesSortsTheLocalBox)
{
    Brush* box = Brush::Box(2, 4, 2);
    box->ScaleVertices(-2, 1, 1);
    ExpectVec(box->localaabb.min, -2, -2, -1);
    ExpectVec(box->localaabb.max, 2, 2, 1);
    ExpectVec(box->localaabb.size, 4, 4, 2);
    ExpectVec(box->GetAABB().max, 2, 2, 1);
}

TEST_F(BrushTest, CopyHasItsOwnHull)
{
    Brush* box = Brush::Box(2, 2, 2);
    box->SetPosition(1, 2, 3);
    Brush* copy = box->Copy(false, false);
    ASSERT_NE(copy->hull, box->hull);
    EXPECT_EQ(copy->CountFaces(), 6);
    ExpectVec(copy->GetPosition(true), 1, 2, 3);
    copy->SetVertexPosition(0, -5, -5, -5);
    ExpectVec(box->GetVertexPosition(0), -1, -1, -1);
    for (Face* face : copy->hull->faces) EXPECT_EQ(face->hull, copy->hull);
    Brush* instance = box->Instance(false, false);
    EXPECT_NE(instance->hull, box->hull);
}

TEST_F(BrushTest, PicksEnteringFacesOnly)
{
    Brush* box = Brush::Box(2, 2, 2);
    box->SetPosition(10, 0, 0);
    PickInfo pick;
    ASSERT_TRUE(box->Pick(Vec3(10, 5, 0), Vec3(10, -5, 0), pick));
    EXPECT_EQ(pick.entity, box);
    ExpectVec(pick.position, 10, 1, 0);
    ExpectVec(pick.normal, 0, 1, 0);
    PickInfo inside;
    EXPECT_FALSE(box->Pick(Vec3(10, 0, 0), Vec3(10, -5, 0), inside));
    // Collision type -1 only tests brushes with shadow mode 1.
    box->SetShadowMode(2);
    EXPECT_FALSE(box->Pick(Vec3(10, 5, 0), Vec3(10, -5, 0), pick, 0, false, false, -1));
    EXPECT_TRUE(box->Pick(Vec3(10, 5, 0), Vec3(10, -5, 0), pick, 0, false, false, 0));

    // A face whose material turns picking off is passed over; one whose material casts no shadow
    // only by shadow tests.
    box->SetShadowMode(1);
    Material* glass = new Material;
    glass->SetShadowMode(false);
    Face* top = FaceFacing(box, Vec3(0, 1, 0));
    top->SetMaterial(glass);
    EXPECT_TRUE(box->Pick(Vec3(10, 5, 0), Vec3(10, -5, 0), pick, 0, false, false, 0));
    EXPECT_FALSE(box->Pick(Vec3(10, 5, 0), Vec3(10, -5, 0), pick, 0, false, false, -1));
    glass->SetPickMode(false);
    EXPECT_FALSE(box->Pick(Vec3(10, 5, 0), Vec3(10, -5, 0), pick, 0, false, false, 0));
    glass->Release();
}

TEST_F(BrushTest, FaceMappingTable)
{
    struct Case
    {
        std::string name;
        float rotation;
        Vec3 mappingscale;
        Vec2 expected;
    };
    // The vertex at world (3, 0.5, -2) on the upward face of a box.
    const std::vector<Case> cases = {
        {"defaults", 0, Vec3(1, 1, 1), Vec2(3, 2)},
        // A repeat 0.5 by 0.25 world units across, as a 512 x 256 texture gives.
        {"half by quarter repeat", 0, Vec3(0.5f, 0.25f, 1), Vec2(6, 8)},
        {"rotation 90", 90, Vec3(1, 1, 1), Vec2(2, -3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Brush* brush = Brush::Create();
        brush->AddVertex(3, 0.5f, -2);
        brush->AddVertex(4, 0.5f, -2);
        brush->AddVertex(3, 0.5f, -3);
        brush->AddVertex(3.5f, -1, -2.5f);
        Face* top = brush->AddFace();
        for (int v : {0, 1, 2}) top->AddVertex(v);
        for (const auto& loop : std::vector<std::vector<int>>{{0, 3, 1}, {1, 3, 2}, {2, 3, 0}})
        {
            Face* face = brush->AddFace();
            for (int v : loop) face->AddVertex(v);
        }
        Material* material = nullptr;
        if (c.mappingscale.x != 1)
        {
            material = new Material;
            material->SetMappingScale(c.mappingscale.x, c.mappingscale.y, c.mappingscale.z);
            top->SetMaterial(material);
            material->Release();
        }
        top->SetTextureRotation(c.rotation, 0);
        brush->Build();
        ExpectVec(top->plane.GetNormal(), 0, 1, 0);
        int local = top->FindVertex(0);
        Vec2 uv = top->GetVertexTexCoords(local, 0);
        EXPECT_NEAR(uv.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(uv.y, c.expected.y, 1e-4f);
    }
}

TEST_F(BrushTest, KeptAxesAreUsedOnlyWhileKeepaxesIsSet)
{
    Brush* box = Brush::Box(2, 2, 2);
    Face* top = FaceFacing(box, Vec3(0, 1, 0));
    ASSERT_NE(top, nullptr);
    top->SetTextureAxis(Plane(0, 0, 1, 0), 0, 0);
    top->SetTextureAxis(Plane(1, 0, 0, 0), 1, 0);
    Face::keepaxes = true;
    box->Build();
    Face::keepaxes = false;
    int corner = top->FindVertex(6);
    ASSERT_GE(corner, 0);
    Vec2 uv = top->GetVertexTexCoords(corner, 0);
    EXPECT_NEAR(uv.x, 1, 1e-5f);
    EXPECT_NEAR(uv.y, 1, 1e-5f);
    box->Build();
    uv = top->GetVertexTexCoords(corner, 0);
    EXPECT_NEAR(uv.x, 1, 1e-5f);
    EXPECT_NEAR(uv.y, -1, 1e-5f);
}

TEST_F(BrushTest, SmoothingWithinAndAcrossBrushes)
{
    Brush* box = Brush::Box(2, 2, 2);
    for (Face* face : box->hull->faces) EXPECT_EQ(face->GetSmoothGroups(), 0);
    // Group 0: flat normals.
    for (Face* face : box->hull->faces)
    {
        for (int j = 0; j < face->CountVertices(); ++j)
        {
            Vec3 n = face->GetSurface()->GetVertexNormal(j), p = face->plane.GetNormal();
            ExpectVec(n, p.x, p.y, p.z);
        }
    }
    for (Face* face : box->hull->faces) face->SetSmoothGroups(1);
    box->UpdateNormals();
    float s = 1 / std::sqrt(3.0f);
    for (Face* face : box->hull->faces)
    {
        for (int j = 0; j < face->CountVertices(); ++j)
        {
            Vec3 p = face->GetSurface()->GetVertexPosition(j);
            ExpectVec(face->GetSurface()->GetVertexNormal(j), p.x * s, p.y * s, p.z * s);
        }
    }

    // A second box on top: the shared corners also take the other box's side faces, and the two
    // opposite faces on the shared plane cancel out, leaving the sides' sum.
    Brush* above = Brush::Box(2, 2, 2);
    above->SetPosition(0, 2, 0);
    for (Face* face : above->hull->faces) face->SetSmoothGroups(1);
    above->Build();
    world->UpdateOctree();
    box->UpdateNormals();
    Face* side = FaceFacing(box, Vec3(1, 0, 0));
    ASSERT_NE(side, nullptr);
    float h = 1 / std::sqrt(2.0f);
    bool sawtop = false;
    for (int j = 0; j < side->CountVertices(); ++j)
    {
        Vec3 p = side->GetSurface()->GetVertexPosition(j);
        if (p.y > 0)
        {
            sawtop = true;
            ExpectVec(side->GetSurface()->GetVertexNormal(j), p.x * h, 0, p.z * h);
        }
    }
    EXPECT_TRUE(sawtop);
    EXPECT_TRUE(Brush::neighbours.empty());
}

namespace
{
    // A face's vertex data as GetPolygon gives it: positions and normals (3 floats), both texture sets (2).
    struct Polygon
    {
        std::vector<float> positions, normals, texcoords0, texcoords1;
        Vec3 tangent, binormal;
    };

    Polygon Read(Face* face)
    {
        size_t n = size_t(face->CountVertices());
        Polygon p;
        p.positions.resize(n * 3);
        p.normals.resize(n * 3);
        p.texcoords0.resize(n * 2);
        p.texcoords1.resize(n * 2);
        face->GetPolygon(p.positions.data(), p.normals.data(), p.texcoords0.data(), p.texcoords1.data(), p.tangent,
                         p.binormal);
        return p;
    }

    // Exactly the values of the face's made surface, vertex by vertex.
    void ExpectSurfaceHolds(Face* face, const Polygon& p)
    {
        Surface* s = face->GetSurface();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->CountVertices(), face->CountVertices());
        ASSERT_EQ(s->CountIndices(), (face->CountVertices() - 2) * 3);
        for (int v = 0; v < s->CountVertices(); ++v)
        {
            EXPECT_EQ(s->GetVertexPosition(v), Vec3(p.positions[v * 3], p.positions[v * 3 + 1], p.positions[v * 3 + 2]));
            EXPECT_EQ(s->GetVertexNormal(v), Vec3(p.normals[v * 3], p.normals[v * 3 + 1], p.normals[v * 3 + 2]));
            Vec2 t0 = s->GetVertexTexCoords(v, 0), t1 = s->GetVertexTexCoords(v, 1);
            EXPECT_EQ(t0.x, p.texcoords0[v * 2]);
            EXPECT_EQ(t0.y, p.texcoords0[v * 2 + 1]);
            EXPECT_EQ(t1.x, p.texcoords1[v * 2]);
            EXPECT_EQ(t1.y, p.texcoords1[v * 2 + 1]);
            EXPECT_EQ(s->GetVertexTangent(v), p.tangent);
            EXPECT_EQ(s->GetVertexBinormal(v), p.binormal);
        }
    }
}

// Face surfaces are owed after Build: what merging reads from an owed face (GetPolygon) is what the
// surface holds once made, and what filling a made surface again writes, for smoothed, mapped and
// turned brushes.
TEST_F(BrushTest, OwedFaceSurfacesHoldWhatMadeOnesWould)
{
    Brush* cylinder = Brush::Cylinder(8, 2, 3, 2);
    ASSERT_NE(cylinder, nullptr);
    cylinder->SetPosition(1, 2, 3);
    cylinder->SetRotation(10, 35, 0);
    cylinder->GetFace(0)->SetTextureRotation(30, 0);
    cylinder->GetFace(0)->SetTextureScale(2, 0.5f);
    cylinder->GetFace(2)->SetTextureOffset(0.25f, -1);
    cylinder->GetFace(3)->texcoords1 = {Vec2(1, 2), Vec2(3, 4), Vec2(5, 6), Vec2(7, 8)};
    cylinder->Build();
    std::vector<Polygon> owed;
    for (Face* face : cylinder->hull->faces)
    {
        EXPECT_TRUE(face->surfacedue);
        EXPECT_EQ(face->fansurface, nullptr);
        owed.push_back(Read(face));
    }
    // The sides are smoothed, the caps are flat.
    Face* side = cylinder->GetFace(2);
    EXPECT_NE(Vec3(owed[2].normals[0], owed[2].normals[1], owed[2].normals[2]), side->plane.GetNormal());
    for (size_t f = 0; f < owed.size(); ++f)
    {
        SCOPED_TRACE(f);
        ExpectSurfaceHolds(cylinder->hull->faces[f], owed[f]);
    }
    // Filling the made surfaces again, as a rebuild does, writes the same values.
    for (Face* face : cylinder->hull->faces) face->BuildSurface(cylinder->GetMatrix(true));
    cylinder->UpdateNormals();
    for (size_t f = 0; f < owed.size(); ++f)
    {
        SCOPED_TRACE(f);
        ExpectSurfaceHolds(cylinder->hull->faces[f], owed[f]);
    }
}

// A vertex moved after Build reaches the owed surfaces as it reached made ones: the position follows,
// the texture coordinates stay those laid out at Build.
TEST_F(BrushTest, VertexEditsMakeOwedSurfacesFirst)
{
    Brush* box = Brush::Box(2, 2, 2);
    Face* top = FaceFacing(box, Vec3(0, 1, 0));
    ASSERT_NE(top, nullptr);
    int local = top->FindVertex(6);
    ASSERT_GE(local, 0);
    Polygon owed = Read(top);
    Vec2 before(owed.texcoords0[local * 2], owed.texcoords0[local * 2 + 1]);
    box->SetVertexPosition(6, 1.5f, 1.5f, 1.5f);
    ASSERT_NE(top->fansurface, nullptr);
    ExpectVec(top->fansurface->GetVertexPosition(local), 1.5f, 1.5f, 1.5f);
    EXPECT_EQ(top->fansurface->GetVertexTexCoords(local, 0).x, before.x);
    EXPECT_EQ(top->fansurface->GetVertexTexCoords(local, 0).y, before.y);
    // Faces without the vertex stay owed.
    Face* bottom = FaceFacing(box, Vec3(0, -1, 0));
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->FindVertex(6), -1);
    EXPECT_EQ(bottom->fansurface, nullptr);
}

TEST_F(BrushTest, LockTextureMappingMovesTheOffset)
{
    Brush* box = Brush::Box(2, 2, 2);
    Face* top = FaceFacing(box, Vec3(0, 1, 0));
    ASSERT_NE(top, nullptr);
    ExpectVec(top->scaledaxes[0].GetNormal(), 1, 0, 0);
    box->LockTextureMapping(0, false, 2, 0, 0, 0, 0, 0);
    EXPECT_NEAR(top->GetTextureOffset().x, -2, 1e-5f);
    EXPECT_NEAR(top->GetTextureOffset().y, 0, 1e-5f);
}

TEST_F(BrushTest, OneSurfacePerMaterial)
{
    Brush* box = Brush::Box(2, 2, 2);
    box->BuildSurfaces();
    ASSERT_EQ(box->surfaces.size(), 1u);
    EXPECT_EQ(box->surfaces[0]->GetMaterial(), nullptr);
    EXPECT_EQ(box->surfaces[0]->CountVertices(), 24);

    Material* stone = new Material;
    Material* wood = new Material;
    Material* invisible = new Material;
    invisible->SetBlendMode(5);
    box->SetMaterial(stone);
    box->GetFace(1)->SetMaterial(wood);
    box->GetFace(2)->SetMaterial(wood);
    box->GetFace(3)->SetMaterial(invisible);
    box->GetFace(4)->Hide();
    box->Build();
    box->BuildSurfaces();
    ASSERT_EQ(box->surfaces.size(), 2u);
    EXPECT_EQ(box->surfaces[0]->GetMaterial(), stone);
    EXPECT_EQ(box->surfaces[0]->CountTriangles(), 4);
    EXPECT_EQ(box->surfaces[1]->GetMaterial(), wood);
    EXPECT_EQ(box->surfaces[1]->CountTriangles(), 4);

    // Setting the same material keeps the hull's batches; a new one drops them.
    box->hull->BuildBatches();
    EXPECT_EQ(box->hull->batches.size(), 3u);
    box->GetFace(0)->SetMaterial(stone);
    EXPECT_EQ(box->hull->batches.size(), 3u);
    box->GetFace(0)->SetMaterial(wood);
    EXPECT_TRUE(box->hull->batches.empty());
    for (Material* m : {stone, wood, invisible}) m->Release();
}

TEST_F(BrushTest, WireframeAndOverlayFollowVertices)
{
    Brush* box = Brush::Box(2, 2, 2);
    ConvexHull* hull = box->hull;
    ASSERT_NE(hull->GetLineSurface(), nullptr);
    EXPECT_EQ(hull->GetLineSurface()->drawmode, int(Surface::Lines));
    EXPECT_EQ(hull->GetLineSurface()->CountVertices(), 8);
    EXPECT_EQ(hull->GetLineSurface()->CountIndices(), 24);
    EXPECT_EQ(hull->GetOverlaySurface()->CountVertices(), 24);
    ASSERT_NE(hull->GetLineSurface()->GetMaterial(), nullptr);
    EXPECT_TRUE(hull->GetLineSurface()->GetMaterial()->alwaysuseshader);
    hull->BuildBatches();
    box->SetVertexPosition(6, 1.5f, 1.5f, 1.5f);
    ExpectVec(hull->GetLineSurface()->GetVertexPosition(6), 1.5f, 1.5f, 1.5f);
    for (Face* face : hull->faces)
    {
        int local = face->FindVertex(6);
        if (local < 0) continue;
        ExpectVec(face->GetSurface()->GetVertexPosition(local), 1.5f, 1.5f, 1.5f);
        ExpectVec(hull->GetOverlaySurface()->GetVertexPosition(face->overlayoffset + local), 1.5f, 1.5f, 1.5f);
        ExpectVec(hull->batches[face->batchindex]->GetVertexPosition(face->batchoffset + local), 1.5f, 1.5f, 1.5f);
    }
    // A copied hull keeps the wireframe surfaces and no batches.
    ConvexHull* copy = hull->Copy();
    EXPECT_NE(copy->GetOverlaySurface(), nullptr);
    EXPECT_NE(copy->GetOverlaySurface(), hull->GetOverlaySurface());
    EXPECT_TRUE(copy->batches.empty());
    for (Face* face : copy->faces) EXPECT_EQ(face->batchindex, -1);
    copy->Release();
}

namespace
{
// The source's cut: faces pointing out, the cap lying in the plane and facing out of each piece,
// both pieces closed and of some volume, adding up to the source's.
::testing::AssertionResult SoundPieces(Brush* source, const Plane& local, Brush* back, Brush* front, float epsilon)
{
    double whole = FanVolume(source->hull), pieces = 0;
    std::vector<std::tuple<float, float, float>> capcorners[2];
    for (Brush* piece : {back, front})
    {
        const char* name = piece == back ? "back" : "front";
        ConvexHull* hull = piece->hull;
        ::testing::AssertionResult closed = Closed(hull);
        if (!closed) return ::testing::AssertionFailure() << name << ": " << closed.message();
        Plane outward = piece == back ? local : local.Inverse();
        int caps = 0;
        for (Face* face : hull->faces)
        {
            Plane p = face->plane;
            bool cap = std::fabs(p.a - outward.a) < 1e-5f && std::fabs(p.b - outward.b) < 1e-5f &&
                       std::fabs(p.c - outward.c) < 1e-5f && std::fabs(p.d - outward.d) < 1e-5f;
            caps += cap;
            // A cap's corners lie within epsilon of the plane; every other face is flat.
            float tolerance = cap ? epsilon + 1e-4f : 1e-4f;
            if (cap)
            {
                for (int i = 0; i < face->CountVertices(); ++i)
                {
                    Vec3 v = hull->vertices[face->GetVertex(i)];
                    capcorners[piece == front].push_back(std::make_tuple(v.x, v.y, v.z));
                }
            }
            for (const Vec3& v : hull->vertices)
            {
                if (p.DistanceToPoint(v) > tolerance)
                    return ::testing::AssertionFailure() << name << ": a vertex " << p.DistanceToPoint(v)
                                                         << " in front of " << p.ToString();
            }
        }
        if (caps != 1) return ::testing::AssertionFailure() << name << ": " << caps << " caps in the plane";
        double volume = FanVolume(hull);
        if (volume <= 0) return ::testing::AssertionFailure() << name << ": volume " << volume;
        pieces += volume;
    }
    // One cap between the pieces.
    for (auto& corners : capcorners) std::sort(corners.begin(), corners.end());
    if (capcorners[0] != capcorners[1]) return ::testing::AssertionFailure() << "the caps differ";
    // No point lies further than epsilon from where the source has it (a corner on the plane, a point
    // merged with one beside it; the cap, triangulated from different corners in each piece), so the
    // volumes differ by no more than the surface moved that far.
    double surface = 0;
    for (Face* face : source->hull->faces) surface += FanArea(source->hull, face);
    if (std::fabs(pieces - whole) > 1e-6 * whole + surface * epsilon)
        return ::testing::AssertionFailure() << "volumes " << pieces << " against " << whole;
    return ::testing::AssertionSuccess();
}
}

TEST_F(BrushTest, SlicingTable)
{
    struct Case
    {
        std::string name;
        Plane plane;
        float epsilon;
        bool cuts;
        int backvertices, backfaces, frontvertices, frontfaces;
        float backmaxy, frontminy;
    };
    const std::vector<Case> cases = {
        {"straight through the middle", Plane(0, 1, 0, 0), 0.001f, true, 8, 6, 8, 6, 0, 0},
        {"above the box", Plane(0, 1, 0, -2), 0.001f, false, 0, 0, 0, 0, 0, 0},
        // Unnormalised: y = 0.5 given as 2y - 1 = 0.
        {"unnormalised", Plane(0, 2, 0, -1), 0.001f, true, 8, 6, 8, 6, 0.5f, 0.5f},
        // Through four corners: a diagonal plane through opposite edges gives two wedges.
        {"diagonal", Plane(1, -1, 0, 0), 0.001f, true, 6, 5, 6, 5, 1, -1},
        // Exactly epsilon from the top corners: they count as on the plane, so nothing is in front.
        {"epsilon from the corners", Plane(0, 1, 0, -0.999f), 0.001f, false, 0, 0, 0, 0, 0, 0},
        // A thinner plane still makes no piece thinner than vertices merge: it would fold onto its cap.
        {"just inside the top, thin plane", Plane(0, 1, 0, -0.9995f), 1e-5f, false, 0, 0, 0, 0, 0, 0},
        {"tilted just inside the top, thin plane", Plane(0.0004f, 1, 0, -0.9995f), 1e-5f, false, 0, 0, 0, 0, 0, 0},
        {"thicker than merging, thin plane", Plane(0, 1, 0, -0.998f), 1e-5f, true, 8, 6, 8, 6, 0.998f, 0.998f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Brush* box = Brush::Box(2, 2, 2);
        Brush* back = Brush::Create();
        Brush* front = Brush::Create();
        Plane plane = c.plane;
        EXPECT_EQ(box->Slice(plane, back, front, nullptr, c.epsilon), c.cuts);
        EXPECT_EQ(back->hull->CountVertices(), c.backvertices);
        EXPECT_EQ(back->CountFaces(), c.backfaces);
        EXPECT_EQ(front->hull->CountVertices(), c.frontvertices);
        EXPECT_EQ(front->CountFaces(), c.frontfaces);
        EXPECT_EQ(box->CountFaces(), 6);
        if (!c.cuts) continue;
        EXPECT_NEAR(back->localaabb.max.y, c.backmaxy, 1e-4f);
        EXPECT_NEAR(front->localaabb.min.y, c.frontminy, 1e-4f);
        EXPECT_TRUE(SoundPieces(box, plane, back, front, c.epsilon));
        EXPECT_TRUE(HullTest::FacesPointOutward(back->hull));
        EXPECT_TRUE(HullTest::FacesPointOutward(front->hull));
        EXPECT_NEAR(Volume(back->hull) + Volume(front->hull), 8, 1e-4);
    }

    // One target only, or none; with none the plane stays in world space.
    Brush* box = Brush::Box(2, 2, 2);
    box->SetPosition(0, 10, 0);
    Brush* back = Brush::Create();
    Plane plane(0, 1, 0, -10);
    EXPECT_TRUE(box->Slice(plane, back, nullptr, nullptr, 0.001f));
    EXPECT_EQ(back->CountFaces(), 6);
    EXPECT_NEAR(back->GetAABB().max.y, 10, 1e-4f);
    EXPECT_NEAR(plane.d, 0, 1e-5f);
    Plane untouched(0, 1, 0, -10);
    EXPECT_FALSE(box->Slice(untouched, nullptr, nullptr, nullptr, 0.001f));
    EXPECT_EQ(untouched.d, -10);
}

TEST_F(BrushTest, SliceCopiesTheCapFaceSettings)
{
    Brush* box = Brush::Box(2, 2, 2);
    Material* cap = new Material;
    Brush* donor = Brush::Box(1, 1, 1);
    Face* capface = donor->GetFace(0);
    capface->SetMaterial(cap);
    capface->SetSmoothGroups(4);
    Brush* back = Brush::Create();
    Plane plane(0, 1, 0, 0);
    ASSERT_TRUE(box->Slice(plane, back, nullptr, capface, 0.001f));
    Face* top = FaceFacing(back, Vec3(0, 1, 0));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetMaterial(), cap);
    EXPECT_EQ(top->GetSmoothGroups(), 4);
    cap->Release();
}

TEST_F(BrushTest, SliceJustOffACornerKeepsTheCapInThePlane)
{
    // Four corners of the bottom lie up to 0.0007 off the plane: on it at the default epsilon. A cap
    // through three of its corners tilts, and turned inward; the sliver of the bottom between those
    // four corners covered the front piece's cap.
    Brush* source = Brush::Cylinder(16, 2, 3, 2);
    Brush* back = Brush::Create();
    Brush* front = Brush::Create();
    Plane plane(-0.000917f, 0.999989f, 0.004610f, 1.495374f);
    ASSERT_TRUE(source->Slice(plane, back, front, nullptr, 0.001f));
    EXPECT_TRUE(SoundPieces(source, plane, back, front, 0.001f));
    // The bottom, the cap and the sides but the three between those corners, with nothing behind.
    EXPECT_EQ(back->CountFaces(), 2 + 13);
}

TEST_F(BrushTest, ShavingASharpEdgeMakesNoPiece)
{
    // The wedge's sharp edge lies 0.0013 in front of the plane, beyond epsilon, but the points cut on
    // the two faces that meet there lie closer together than points merge: the piece would be flat.
    Brush* wedge = Brush::Wedge(3, 2, 2);
    Brush* back = Brush::Create();
    Brush* front = Brush::Create();
    Plane plane(1, 0, 0, -1.4987f);
    EXPECT_FALSE(wedge->Slice(plane, back, front, nullptr, 0.001f));
    EXPECT_EQ(back->hull->CountVertices() + back->CountFaces() + front->hull->CountVertices() + front->CountFaces(), 0);
    // Shaved thicker, it is a thin piece.
    plane = Plane(1, 0, 0, -1.497f);
    ASSERT_TRUE(wedge->Slice(plane, back, front, nullptr, 0.001f));
    EXPECT_TRUE(SoundPieces(wedge, plane, back, front, 0.001f));
}

TEST_F(BrushTest, SlicedPiecesKeepTheVolumeAndStayClosed)
{
    MersenneTwister random;
    random.Seed(19);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(random.NextClosed()); };
    struct Shape
    {
        std::string name;
        std::function<Brush*()> make;
    };
    // Slanted: a box sheared on every axis, so that no face is square to one.
    auto slanted = [] {
        Brush* brush = Brush::Box(2, 2, 2);
        for (int i = 0; i < brush->hull->CountVertices(); ++i)
        {
            Vec3 v = brush->GetVertexPosition(i);
            brush->SetVertexPosition(i, v.x + 0.35f * v.y, v.y + 0.15f * v.x + 0.1f * v.z, v.z - 0.1f * v.y);
        }
        brush->Build();
        return brush;
    };
    const std::vector<Shape> shapes = {
        {"box", [] { return Brush::Box(2, 3, 4); }},
        {"cylinder 16", [] { return Brush::Cylinder(16, 2, 3, 2); }},
        {"slanted", slanted},
        {"wedge", [] { return Brush::Wedge(3, 2, 2); }},
        {"cylinder 7", [] { return Brush::Cylinder(7, 2, 3, 2); }},
        {"sphere 8", [] { return Brush::Sphere(8, 3, 2, 2); }},
    };
    const Vec3 axes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    int cuts = 0;
    for (int round = 0; round < 6000; ++round)
    {
        const Shape& shape = shapes[round % shapes.size()];
        Brush* source = shape.make();
        // Half stand as made, where planes meet their corners most exactly.
        if (round % 2)
        {
            source->SetRotation(uniform(-180, 180), uniform(-180, 180), uniform(-180, 180));
            source->SetScale(uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2));
            source->SetPosition(uniform(-5, 5), uniform(-5, 5), uniform(-5, 5));
        }
        // Every third plane is free; the others run close by a corner, nearly along an axis or not,
        // within a few times epsilon of it.
        Vec3 normal, through;
        if (round % 3 == 0)
        {
            normal = Vec3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            through = source->GetAABB().center + Vec3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        }
        else
        {
            normal = round % 3 == 1 ? axes[int(uniform(0, 2.999f))] * (uniform(0, 1) < 0.5f ? -1.0f : 1.0f) +
                                          Vec3(uniform(-0.01f, 0.01f), uniform(-0.01f, 0.01f), uniform(-0.01f, 0.01f))
                                    : Vec3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            int corner = int(uniform(0, source->hull->CountVertices() - 0.001f));
            through = Transform::Point(source->GetVertexPosition(corner), source, nullptr);
        }
        normal = normal.Length() < 0.1f ? Vec3(0, 1, 0) : normal.Normalize();
        if (round % 3) through = through + normal * uniform(-0.003f, 0.003f);
        Plane plane(through, normal);
        SCOPED_TRACE(shape.name + " round " + std::to_string(round) + ", plane " + plane.ToString());
        Brush* back = Brush::Create();
        Brush* front = Brush::Create();
        // Some with a plane thinner than the merge distance, which is as thick as that.
        float epsilon = round % 5 == 4 ? 1e-5f : 0.001f;
        if (source->Slice(plane, back, front, nullptr, epsilon))
        {
            ++cuts;
            EXPECT_TRUE(SoundPieces(source, plane, back, front, Math::Max(epsilon, 0.001f)));
        }
        for (Brush* b : {source, back, front}) b->Release();
        if (HasFailure()) break;
    }
    EXPECT_GT(cuts, 3000);
}

TEST_F(BrushTest, IntersectionTests)
{
    Brush* a = Brush::Box(2, 2, 2);
    Brush* b = Brush::Box(2, 2, 2);
    b->SetPosition(1.9f, 0, 0);
    EXPECT_TRUE(a->IntersectsBrush(b));
    EXPECT_TRUE(b->IntersectsBrush(a));
    b->SetPosition(2.1f, 0, 0);
    EXPECT_FALSE(a->IntersectsBrush(b));
    EXPECT_FALSE(b->IntersectsBrush(a));

    // Points: the centre whatever the placement; a sphere 0.5 outside a face touches at radius 0.5.
    a->SetPosition(3, 4, 5);
    a->SetRotation(30, 60, 10);
    EXPECT_TRUE(a->IntersectsPoint(Vec3(3, 4, 5), 0));
    a->SetPosition(0, 0, 0);
    a->SetRotation(0, 0, 0);
    EXPECT_TRUE(a->IntersectsPoint(Vec3(1.5f, 0, 0), 0.5f));
    EXPECT_FALSE(a->IntersectsPoint(Vec3(1.5f, 0, 0), 0.4f));

    // A thin plate through the box with every corner outside: found through one of its faces.
    Brush* plate = Brush::Box(4, 0.1f, 4);
    Face* top = FaceFacing(plate, Vec3(0, 1, 0));
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(a->IntersectsBrush(plate, top));
    plate->SetPosition(0, 3, 0);
    EXPECT_FALSE(a->IntersectsBrush(plate, top));
}

TEST_F(BrushTest, IntersectsModel)
{
    // A box brush from -1 to 1, placed and turned, against models of one triangle placed with it.
    Brush* box = Brush::Box(2, 2, 2);
    box->SetPosition(3, 4, 5);
    box->SetRotation(0, 30, 0);
    auto triangle = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        Model* model = Model::Create();
        Surface* surface = model->AddSurface();
        surface->AddVertex(a.x, a.y, a.z);
        surface->AddVertex(b.x, b.y, b.z);
        surface->AddVertex(c.x, c.y, c.z);
        surface->AddTriangle(0, 1, 2);
        model->SetPosition(3, 4, 5);
        model->SetRotation(0, 30, 0);
        return model;
    };
    struct Case
    {
        std::string name;
        Vec3 a, b, c;
        bool meets;
    };
    const std::vector<Case> cases = {
        {"a corner inside", Vec3(0.5f, 0.5f, 0.5f), Vec3(5, 0, 0), Vec3(0, 0, 5), true},
        {"an edge through", Vec3(-5, 0, 0.2f), Vec3(5, 0, -0.2f), Vec3(0, 8, 6), true},
        // Corners and edges all outside: the box's upright edges pass through the triangle, whichever
        // way it faces.
        {"slicing through, facing up", Vec3(-9, 0.3f, -9), Vec3(0, 0.3f, 12), Vec3(9, 0.3f, -9), true},
        {"slicing through, facing down", Vec3(-9, 0.3f, -9), Vec3(9, 0.3f, -9), Vec3(0, 0.3f, 12), true},
        {"above", Vec3(-9, 1.3f, -9), Vec3(9, 1.3f, -9), Vec3(0, 1.3f, 12), false},
        {"beside, edge near", Vec3(1.1f, -5, 0), Vec3(1.1f, 5, 0), Vec3(8, 0, 0), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Model* model = triangle(c.a, c.b, c.c);
        EXPECT_EQ(box->IntersectsModel(model), c.meets);
        // The model's placement counts: moved away it misses.
        model->SetPosition(3, 40, 5);
        EXPECT_FALSE(box->IntersectsModel(model));
        EXPECT_EQ(model->GetSurface(0)->drawmode, int(Surface::Triangles));
        model->Release();
    }

    // No surfaces; a surface of lines through the box, tested by its vertices only and left drawing lines.
    Model* empty = Model::Create();
    EXPECT_FALSE(box->IntersectsModel(empty));
    empty->Release();
    Model* lines = triangle(Vec3(-9, 0, 0), Vec3(9, 0, 0), Vec3(0, 9, 0));
    lines->GetSurface(0)->drawmode = Surface::Lines;
    EXPECT_FALSE(box->IntersectsModel(lines));
    EXPECT_EQ(lines->GetSurface(0)->drawmode, int(Surface::Lines));
    lines->Release();
    EXPECT_FALSE(box->IntersectsModel(nullptr));
}
