// Shapes: primitive sizes, hulls, the per-scale rebuild, and the ".phy" reader and writer with
// the driver's cache and bad files.
#include "PhysicsWorld.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "graphics/Surface.h"
#include "physics/NewtonDynamicsShape.h"
#include "scene/PickInfo.h"

#include <btBulletCollisionCommon.h>

#include <cmath>
#include "support/Harness.h"

#include <cstring>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Little-endian pieces of a shape file.
    struct Bytes
    {
        std::string data;
        Bytes& Int(int v)
        {
            data.append(reinterpret_cast<const char*>(&v), 4);
            return *this;
        }
        Bytes& Float(float v)
        {
            data.append(reinterpret_cast<const char*>(&v), 4);
            return *this;
        }
        Bytes& Floats(std::initializer_list<float> values)
        {
            for (float v : values) Float(v);
            return *this;
        }
        Bytes& Header(int count, int version = 2)
        {
            data.append("PHY", 4);
            return Int(version).Int(count);
        }
    };

    std::vector<float> Cube()
    {
        std::vector<float> points;
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                for (int z = 0; z < 2; ++z) points.insert(points.end(), {float(x), float(y), float(z)});
        return points;
    }

    // Loads with the output captured: the shape (or null) and what was printed.
    Shape* LoadCaptured(const std::string& path, std::string& printed, int flags = 0)
    {
        testing::internal::CaptureStdout();
        Shape* shape = Shape::Load(path, flags);
        printed = testing::internal::GetCapturedStdout();
        return shape;
    }
}

class Shapes : public PhysicsWorld
{
protected:
    TempFolder folder;
};

TEST_F(Shapes, PrimitiveSizes)
{
    Shape* cylinder = Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 2, 1);
    EXPECT_EQ(cylinder->kind, Shape::CylinderKind);
    EXPECT_NEAR(cylinder->bounds.max.y - cylinder->bounds.min.y, 2, 1e-4);
    EXPECT_NEAR(cylinder->bounds.max.x, 0.5f, 1e-4);
    EXPECT_NEAR(cylinder->bounds.max.z, 0.5f, 1e-4);
    Shape* sphere = Shape::Sphere(0, 0, 0, 0, 0, 0, 3, 9, 9);
    EXPECT_NEAR(sphere->bounds.max.x, 1.5f, 1e-4);
    EXPECT_NEAR(sphere->bounds.max.y, 1.5f, 1e-4);
    Shape* box = Shape::Box();
    EXPECT_EQ(box->kind, Shape::BoxKind);
    EXPECT_NEAR(box->bounds.min.x, -0.5f, 1e-4);
    EXPECT_NEAR(box->bounds.max.z, 0.5f, 1e-4);
    // An offset box sits where its position says.
    Shape* offset = Shape::Box(1, 0, 0, 0, 0, 0, 1, 1, 1);
    EXPECT_NEAR(offset->bounds.min.x, 0.5f, 1e-4);
    EXPECT_NEAR(offset->bounds.max.x, 1.5f, 1e-4);
    EXPECT_EQ(Shape::ConvexDecomposition(nullptr), nullptr);
    for (Shape* s : {cylinder, sphere, box, offset}) s->Release();
}

TEST_F(Shapes, HullsAndTheScaleRebuild)
{
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    EXPECT_EQ(driver->CreateConvexHullFromPoints({0, 0, 0}), nullptr);
    auto* hull = static_cast<NewtonDynamicsShape*>(driver->CreateConvexHullFromPoints(Cube()));
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->kind, Shape::ConvexHullKind);
    ASSERT_EQ(hull->hullpoints.size(), 1u);
    EXPECT_EQ(hull->hullpoints[0].size(), 24u);
    EXPECT_NEAR(hull->bounds.max.y, 1, 1e-5);

    struct Case
    {
        Vec3 scale;
        size_t cached;   // scales the shape holds rebuilt hulls for afterwards
    };
    const Case cases[] = {{Vec3(1.005f, 0.995f, 1), 0}, {Vec3(1.02f, 1, 1), 1}, {Vec3(2, 2, 2), 2},
                          {Vec3(2, 2, 2), 2}, {Vec3(2, 2, 2.0001f), 3}};
    for (const Case& c : cases)
    {
        Entity* e = Pivot::Create();
        e->SetScale(c.scale);
        e->SetShape(hull);
        e->SetMass(1);
        EXPECT_EQ(hull->scaledcollisions.size(), c.cached) << c.scale.x << " " << c.scale.z;
        e->Release();
    }
    hull->Release();
}

TEST_F(Shapes, FileEntriesReadAndWriteBack)
{
    // Two boxes: the second stays.
    WriteFile(folder / "boxes.phy", Bytes().Header(2).Int(1).Floats({0, 0, 0, 0, 0, 0, 1, 1, 1}).Int(1).Floats({1, 2, 3, 0, 0, 0, 4, 5, 6}).data);
    std::string printed;
    Shape* boxes = LoadCaptured(folder / "boxes.phy", printed);
    ASSERT_NE(boxes, nullptr) << printed;
    EXPECT_EQ(boxes->kind, Shape::BoxKind);
    EXPECT_EQ(boxes->CountCollisions(), 1);
    EXPECT_EQ(boxes->position, Vec3(1, 2, 3));
    EXPECT_EQ(boxes->size, Vec3(4, 5, 6));

    // A quad of shared vertices, with a degenerate and two tiny triangles: the areas 0.01 and
    // 0.0101 sit on either side of the cut (right triangles with legs 0.2 x 0.1 and 0.202 x 0.1).
    Bytes mesh;
    mesh.Header(1).Int(6).Int(10).Int(5);
    mesh.Floats({0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1});
    mesh.Floats({5, 0, 0, 5.2f, 0, 0, 5, 0, 0.1f, 5.202f, 0, 0, 9, 0, 0, 9, 0, 0});
    mesh.Int(0).Int(1).Int(2).Int(1).Int(3).Int(2).Int(0).Int(0).Int(1).Int(4).Int(5).Int(6).Int(4).Int(7).Int(6);
    WriteFile(folder / "mesh.phy", mesh.data);
    auto* shape = static_cast<NewtonDynamicsShape*>(LoadCaptured(folder / "mesh.phy", printed));
    ASSERT_NE(shape, nullptr) << printed;
    EXPECT_EQ(shape->kind, Shape::PolyMeshKind);
    EXPECT_EQ(shape->trianglecount, 3);
    ASSERT_EQ(shape->GetMeshTriangles().size(), 27u);
    EXPECT_FLOAT_EQ(shape->GetMeshTriangles()[18 + 3], 5.202f);
    // Written back: every corner spelled out, indices 0, 1, 2, ...
    ASSERT_TRUE(shape->Save(folder / "out.phy"));
    std::string written = ReadFile(folder / "out.phy");
    ASSERT_EQ(written.size(), 4u + 4 + 4 + 4 + 8 + 27 * 4 + 9 * 4);
    const char* indices = written.data() + 24 + 27 * 4;
    for (int i = 0; i < 9; ++i)
    {
        int v;
        std::memcpy(&v, indices + i * 4, 4);
        EXPECT_EQ(v, i);
    }
    std::string again;
    Shape* reread = LoadCaptured(folder / "out.phy", again);
    ASSERT_NE(reread, nullptr) << again;
    EXPECT_EQ(reread->GetMeshTriangles(), shape->GetMeshTriangles());

    // Three hulls come back as three hulls with their points.
    Bytes hulls;
    hulls.Header(3);
    for (int h = 0; h < 3; ++h)
    {
        hulls.Int(5).Int(8);
        for (float f : Cube()) hulls.Float(f + h);
    }
    WriteFile(folder / "hulls.phy", hulls.data);
    Shape* three = LoadCaptured(folder / "hulls.phy", printed);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->CountCollisions(), 3);
    ASSERT_TRUE(three->Save(folder / "hulls2.phy"));
    EXPECT_EQ(ReadFile(folder / "hulls2.phy"), hulls.data);

    // A capsule saves as the magic and the version alone, which loads as an empty shape.
    Shape* capsule = Shape::Capsule();
    ASSERT_TRUE(capsule->Save(folder / "capsule.phy"));
    EXPECT_EQ(ReadFile(folder / "capsule.phy").size(), 8u);
    Shape* empty = LoadCaptured(folder / "capsule.phy", printed);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->kind, Shape::Empty);
    for (Shape* s : {boxes, static_cast<Shape*>(shape), reread, three, capsule, empty}) s->Release();
}

// The writer leaves the stream to its caller: a box written into a memory stream reads back from it.
TEST_F(Shapes, WriteLeavesTheStreamToItsCaller)
{
    Shape* box = Shape::Box(1, 2, 3, 0, 0, 0, 2, 4, 6);
    BankStream* stream = BankStream::Create(Bank::Create(0), true);
    ASSERT_TRUE(box->Write(stream));
    EXPECT_EQ(stream->GetRefCount(), 1);
    EXPECT_EQ(stream->GetSize(), 4 + 4 + 4 + 4 + 36);
    stream->Seek(0);
    Shape* copy = Shape::Capsule();
    ASSERT_TRUE(copy->Read(stream));
    EXPECT_EQ(copy->kind, Shape::BoxKind);
    EXPECT_EQ(copy->size.z, 6);
    stream->Release();
    box->Release();
    copy->Release();
}

TEST_F(Shapes, TheCacheSharesByPath)
{
    WriteFile(folder / "box.phy", Bytes().Header(1).Int(1).Floats({0, 0, 0, 0, 0, 0, 1, 1, 1}).data);
    std::string printed;
    Shape* a = LoadCaptured(folder / "box.phy", printed);
    Shape* b = LoadCaptured(folder / "box.phy", printed);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    Shape* c = LoadCaptured(folder / "box.phy", printed, Asset::Unmanaged);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->GetRefCount(), 1);
    for (Shape* s : {a, b, c}) s->Release();
    EXPECT_EQ(LoadCaptured(folder / "missing.phy", printed, Asset::LoadQuiet), nullptr);
    EXPECT_EQ(printed, "");
}

TEST_F(Shapes, BadFilesGiveAnErrorLine)
{
    Bytes hull;
    hull.Header(1).Int(5).Int(8);
    for (float f : Cube()) hull.Float(f);
    struct Case
    {
        const char* name;
        std::string data;
        const char* message;
    };
    const Case cases[] = {
        {"version1", Bytes().Header(1, 1).data, "Error: Unsupported shape file version."},
        {"version3", Bytes().Header(1, 3).data, "Error: Unsupported shape file version."},
        {"header", std::string("PHX\0", 4) + Bytes().Int(2).Int(0).data, "Error: Shape file header not found."},
        {"garbage", std::string("\x01\x02\x03\x04\x05\x06\x07", 7), "Error: Shape file header not found."},
        {"truncated", hull.data.substr(0, hull.data.size() - 10), "Error: Shape file is truncated or corrupt."},
        {"hugecount", Bytes().Header(0x7fffffff).data, "Error: Shape file is truncated or corrupt."},
        {"hugehull", Bytes().Header(1).Int(5).Int(0x40000000).data, "Error: Shape file is truncated or corrupt."},
        {"hugemesh", Bytes().Header(1).Int(6).Int(3).Int(0x7fffffff).Floats({0, 0, 0, 1, 0, 0, 0, 0, 1}).data,
         "Error: Shape file is truncated or corrupt."},
        {"negative", Bytes().Header(1).Int(6).Int(-1).Int(1).data, "Error: Shape file is truncated or corrupt."},
    };
    for (const Case& c : cases)
    {
        std::string path = folder / (std::string(c.name) + ".phy");
        WriteFile(path, c.data);
        std::string printed;
        Shape* shape = LoadCaptured(path, printed);
        EXPECT_EQ(shape, nullptr) << c.name;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed;
        EXPECT_NE(printed.find("Error: Failed to load shape"), std::string::npos) << c.name;
    }
    // Triangles that index past the vertices are skipped; the rest stay.
    Bytes mesh;
    mesh.Header(1).Int(6).Int(3).Int(2).Floats({0, 0, 0, 1, 0, 0, 0, 0, 1}).Int(0).Int(1).Int(7).Int(0).Int(1).Int(2);
    WriteFile(folder / "past.phy", mesh.data);
    std::string printed;
    auto* shape = static_cast<NewtonDynamicsShape*>(LoadCaptured(folder / "past.phy", printed));
    ASSERT_NE(shape, nullptr) << printed;
    EXPECT_EQ(shape->trianglecount, 1);
    shape->Release();
}

TEST_F(Shapes, RaysAndSweeps)
{
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    // Two triangles side by side on the ground: a ray down through the second names it.
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 0, 0, 2, 0, 1};
    Shape* mesh = driver->CreatePolyMeshFromArrays(positions, {0, 2, 1, 1, 2, 4, 1, 4, 3});
    ASSERT_NE(mesh, nullptr);
    PickInfo pick;
    ASSERT_TRUE(mesh->RayCast(Vec3(1.8f, 1, 0.1f), Vec3(1.8f, -1, 0.1f), &pick, Vec3(), true));
    EXPECT_EQ(pick.triangle, 2);
    EXPECT_NEAR(pick.position.y, 0, 1e-5);
    EXPECT_NEAR(std::fabs(pick.normal.y), 1, 1e-5);
    // A miss leaves the pick as it was.
    pick.triangle = 7;
    EXPECT_FALSE(mesh->RayCast(Vec3(5, 1, 5), Vec3(5, -1, 5), &pick, Vec3(), true));
    EXPECT_EQ(pick.triangle, 7);

    // A sphere of radius 0.5 swept down onto a unit box stops on its top.
    Shape* box = Shape::Box();
    ASSERT_TRUE(box->RayCast(Vec3(0, 3, 0), Vec3(0, -3, 0), &pick, Vec3(0.5f, 0.5f, 0.5f), true));
    EXPECT_NEAR(pick.position.y, 0.5f, 0.02f);
    EXPECT_NEAR(pick.normal.y, 1, 1e-3);
    // Another box swept against it; a mesh never sweeps.
    Shape* other = Shape::Box();
    EXPECT_TRUE(box->SweptCollide(other, Vec3(3, 0, 0), Vec3(-3, 0, 0), &pick, true));
    EXPECT_NEAR(pick.position.x, 0.5f, 0.02f);
    EXPECT_FALSE(box->SweptCollide(mesh, Vec3(3, 0, 0), Vec3(-3, 0, 0), &pick, true));
    EXPECT_FALSE(box->SweptCollide(other, Vec3(3, 3, 0), Vec3(-3, 3, 0), &pick, true));

    // The world's ray finds the nearest visible body.
    Entity* near = Pivot::Create();
    near->SetShape(box);
    near->SetPosition(0, 0, 2);
    near->SetCollisionType(Collision::Prop);
    Entity* far = Pivot::Create();
    far->SetShape(box);
    far->SetPosition(0, 0, 5);
    far->SetCollisionType(Collision::Prop);
    PickInfo hit;
    ASSERT_TRUE(world->simulation->RayCast(Vec3(0, 0, -5), Vec3(0, 0, 10), &hit, 0));
    EXPECT_EQ(hit.entity, near);
    EXPECT_NEAR(hit.position.z, 1.5f, 1e-4);
    near->Hide();
    ASSERT_TRUE(world->simulation->RayCast(Vec3(0, 0, -5), Vec3(0, 0, 10), &hit, 0));
    EXPECT_EQ(hit.entity, far);
    for (Shape* s : {mesh, box, other}) s->Release();
    near->Release();
    far->Release();
}

TEST_F(Shapes, DebugSurfacesAndMeshTrianglesInABox)
{
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    // A box's six faces: four corners each, two triangles solid, four lines drawn.
    Shape* box = Shape::Box(0, 0, 0, 0, 0, 0, 2, 1, 1);
    Surface* solid = box->GetDebugModel(0);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->CountVertices(), 24);
    EXPECT_EQ(solid->CountTriangles(), 12);
    EXPECT_EQ(solid->drawmode, int(Surface::Triangles));
    EXPECT_EQ(box->GetDebugModel(0), solid);
    Surface* lines = box->GetDebugModel(1);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->drawmode, int(Surface::Lines));
    EXPECT_EQ(lines->CountVertices(), 24);
    EXPECT_EQ(lines->CountIndices(), 48);
    EXPECT_NEAR(solid->GetAABB().max.x, 1, 1e-4);
    EXPECT_NEAR(solid->GetAABB().min.y, -0.5f, 1e-4);
    EXPECT_EQ(box->GetDebugModel(2), nullptr);
    EXPECT_EQ(box->GetTriangles(AABB(-5, -5, -5, 5, 5, 5)), nullptr);

    // A mesh: one polygon per triangle; the triangles touching a box, none outside.
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 0, 0, 2, 0, 1, 10, 0, 0, 10, 0, 1};
    Shape* mesh = driver->CreatePolyMeshFromArrays(positions, {0, 2, 1, 1, 2, 4, 1, 4, 3, 3, 4, 5});
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetDebugModel(0)->CountTriangles(), 4);
    Surface* inside = mesh->GetTriangles(AABB(9, -1, -0.5f, 11, 1, 0.5f));
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->CountTriangles(), 1);
    inside->Release();
    EXPECT_EQ(mesh->GetTriangles(AABB(50, -1, 50, 60, 1, 60)), nullptr);
    box->Release();
    mesh->Release();
}

TEST_F(Shapes, HeightFieldsReadTheirSamplesInPlace)
{
    // 4 x 4 samples spaced 2 in x and 3 in z, 65535 standing 10 high; the terrain centres the grid,
    // so sample (x, z) is at ((x - 2) * 2, h, (z - 2) * 3) for rays.
    const int n = 4;
    std::vector<uint16_t> heights(n * n, 0);
    heights[1 + 1 * n] = 65535;
    Shape* field = PhysicsDriver::GetCurrent()->CreateHeightfieldShape(n, heights.data(), nullptr, Vec3(2, 10, 3));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->kind, Shape::HeightfieldKind);
    EXPECT_EQ(field->GetDebugModel(0), nullptr);
    EXPECT_EQ(field->GetInfo(1), nullptr);
    auto* samples = static_cast<uint16_t*>(field->GetInfo(0));
    ASSERT_NE(samples, nullptr);
    EXPECT_NE(samples, heights.data());
    EXPECT_EQ(samples[1 + 1 * n], 65535);
    auto heightAt = [&](float x, float z) {
        PickInfo pick;
        // Sample units to the terrain's space.
        Vec3 top((x - n / 2) * 2, 50, (z - n / 2) * 3), bottom((x - n / 2) * 2, -50, (z - n / 2) * 3);
        if (!field->RayCast(top, bottom, &pick, Vec3(), true)) return -1.0f;
        // The hit lies on the segment as given.
        EXPECT_NEAR(pick.position.x, top.x, 1e-3f);
        return pick.position.y;
    };
    EXPECT_NEAR(heightAt(1, 1), 10, 0.01f);
    EXPECT_NEAR(heightAt(2.5f, 2.5f), 0, 0.01f);
    EXPECT_NEAR(heightAt(1.5f, 1), 5, 0.01f);
    // Edits through the samples reach the collision. Raised (2, 2) shows the cut of a cell: from
    // (x, z) to (x + 1, z + 1), so (1.6, 1.3) lies in the triangle (1, 1), (2, 1), (2, 2).
    samples[1 + 1 * n] = 0;
    samples[2 + 2 * n] = 65535;
    EXPECT_NEAR(heightAt(1.6f, 1.3f), 3, 0.01f);
    EXPECT_NEAR(heightAt(1.3f, 1.6f), 3, 0.01f);
    EXPECT_NEAR(heightAt(1, 1), 0, 0.01f);
    EXPECT_EQ(PhysicsDriver::GetCurrent()->CreateHeightfieldShape(1, nullptr, nullptr, Vec3(1, 1, 1)), nullptr);
    field->Release();
}

// A mesh's bounds are given to the library up front: they must be the ones its own pass over the
// triangles finds, and leave out corners no triangle uses.
TEST_F(Shapes, MeshBoundsAreTheLibrarysOwn)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case
    {
        const char* name;
        std::vector<float> positions;
        std::vector<int> triangles;
        AABB expected;
    };
    const Case cases[] = {
        {"plain", {0, 0, 0, 1, 2, 0, 0, -1, 3}, {0, 1, 2}, AABB(0, -1, 0, 1, 2, 3)},
        {"unused corner", {0, 0, 0, 1, 0, 0, 0, 0, 1, 50, 50, 50}, {0, 2, 1}, AABB(0, 0, 0, 1, 0, 1)},
        {"a corner not a number", {0, 0, 0, 1, 0, 0, 0, 0, 1, nan, 5, 5}, {0, 2, 1, 1, 2, 3}, AABB(0, 0, 0, 1, 0, 1)},
        // Its x reaches the bounds; its y does not, as its product along y is not a number there.
        {"an infinite corner", {0, 0, 0, 1, 0, 0, 0, 0, 1, inf, 2, 0}, {0, 2, 1, 1, 2, 3}, AABB(0, 0, 0, inf, 0, 1)},
    };
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* mesh = static_cast<NewtonDynamicsShape*>(driver->CreatePolyMeshFromArrays(c.positions, c.triangles));
        ASSERT_NE(mesh, nullptr);
        auto* library = static_cast<btBvhTriangleMeshShape*>(mesh->collisions[0].shape);
        btVector3 lo = library->getLocalAabbMin(), hi = library->getLocalAabbMax();
        library->recalcLocalAabb();
        EXPECT_EQ(lo, library->getLocalAabbMin());
        EXPECT_EQ(hi, library->getLocalAabbMax());
        EXPECT_EQ(mesh->bounds, c.expected) << mesh->bounds.Debug();
        mesh->Release();
    }
}

// A surface's triangles reach the mesh whether the surface keeps 16-bit or 32-bit indices.
TEST_F(Shapes, SurfaceMeshesReadEitherIndexWidth)
{
    for (int count : {4, 70000})
    {
        SCOPED_TRACE(count);
        Surface* surface = Surface::Create();
        std::vector<float> positions;
        for (int v = 0; v < count; ++v) positions.insert(positions.end(), {float(v), float(v % 3), float(v % 2)});
        surface->AddVertices(count, positions.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        surface->AddTriangle(0, 1, 2);
        surface->AddTriangle(count - 1, count - 2, 0);
        EXPECT_EQ(surface->bytesperindice, count > 65536 ? 4 : 2);
        Shape* mesh = PhysicsDriver::GetCurrent()->CreatePolyMeshShape(surface);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetDebugModel(0)->CountTriangles(), 2);
        // Only the last vertex reaches x = count - 1.
        EXPECT_EQ(mesh->bounds, AABB(0, 0, 0, float(count - 1), 2, 1)) << mesh->bounds.Debug();
        mesh->Release();
        surface->Release();
    }
}
