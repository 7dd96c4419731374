// Models: the primitive builders' counts, vertices and boxes, the surface list and material,
// boxes from surfaces, and what a model hands a camera when drawn.
#include "entities/Camera.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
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
    // Each test builds models straight from the builders or an empty one, reads back surfaces,
    // boxes and reference counts, and releases what it made where later checks depend on it. The
    // last test goes further and drives a camera by hand through the steps of a render, so that
    // its lists can be read between them.
    class ModelTest : public MorvantisTest::PlainWorldTest
    {
    };

    // Compares axis by axis without stopping the test, so one wrong vector reports every axis that
    // is off.
    void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }
}

TEST_F(ModelTest, PrimitiveCounts)
{
    struct Case
    {
        std::string name;
        // A factory rather than a model, so each model is made inside the loop and released before
        // the next one.
        std::function<Model*()> make;
        int vertices, triangles;
        bool fullextent;    // reaches 0.5 on every axis (three sides fall short on x and z)
    };
    // The counts follow the number of sides n: a cylinder has 4n vertices and 4n - 2 triangles (16
    // gives 64 and 62), a cone 3n + 3 and 2n (16 gives 51 and 32), a sphere 4n(n - 1) triangles (3
    // gives 24).
    const std::vector<Case> cases = {
        {"box", [] { return Model::Box(); }, 24, 12, true},
        {"cylinder 16", [] { return Model::Cylinder(); }, 64, 62, true},
        {"cylinder 3", [] { return Model::Cylinder(3); }, 12, 10, false},
        {"cone 16", [] { return Model::Cone(); }, 51, 32, true},
        {"cone 3", [] { return Model::Cone(3); }, 12, 6, false},
        {"sphere 16", [] { return Model::Sphere(); }, 1984, 960, true},
        {"sphere 2", [] { return Model::Sphere(2); }, 16, 8, true},
        {"sphere 3", [] { return Model::Sphere(3); }, 60, 24, true},
    };
    for (const Case& c : cases)
    {
        Model* model = c.make();
        ASSERT_NE(model, nullptr) << c.name;
        // Fatal on purpose: GetSurface(0) on a model without surfaces would end the whole process.
        ASSERT_EQ(model->CountSurfaces(), 1) << c.name;
        Surface* surface = model->GetSurface(0);
        EXPECT_EQ(surface->CountVertices(), c.vertices) << c.name;
        EXPECT_EQ(surface->CountTriangles(), c.triangles) << c.name;
        EXPECT_EQ(surface->ownerclass, ModelClass) << c.name;
        // Every primitive spans -0.5..0.5, and so do both of the model's boxes.
        if (c.fullextent)
        {
            ExpectVec(model->localaabb.min, -0.5f, -0.5f, -0.5f);
            ExpectVec(model->localaabb.max, 0.5f, 0.5f, 0.5f);
        }
        EXPECT_NEAR(model->localaabb.max.y, 0.5f, 1e-6f) << c.name;
        // Exact equality holds because the model has not been moved, turned or scaled.
        EXPECT_TRUE(model->GetAABB().min == model->localaabb.min) << c.name;
        // Every triangle names a vertex that exists.
        for (int t = 0; t < surface->CountTriangles(); ++t)
        {
            for (int k = 0; k < 3; ++k) EXPECT_LT(surface->GetTriangleVertex(t, k), c.vertices) << c.name;
        }
        model->Release();
    }
    // One step below the smallest shapes in the table, the builders return null instead of a flat
    // mesh.
    EXPECT_EQ(Model::Cylinder(2), nullptr);
    EXPECT_EQ(Model::Cone(2), nullptr);
    EXPECT_EQ(Model::Sphere(1), nullptr);
}

TEST_F(ModelTest, BoxVerticesAndSizes)
{
    // Sizes are full extents around the origin, so 2, 4, 6 puts the first corner at (-1, -2, -3).
    // Three different sizes also expose swapped axes.
    Model* box = Model::Box(2, 4, 6);
    Surface* s = box->GetSurface(0);
    ExpectVec(s->GetVertexPosition(0), -1, -2, -3);
    ExpectVec(s->GetVertexNormal(0), 0, 0, -1);
    EXPECT_EQ(s->GetVertexTexCoords(0).x, 0);
    EXPECT_EQ(s->GetVertexTexCoords(0).y, 1);
    ExpectVec(box->localaabb.min, -1, -2, -3);
    ExpectVec(box->localaabb.max, 1, 2, 3);
    // The front face winds the other way: its first triangle is (c2, c1, c0).
    EXPECT_EQ(s->GetTriangleVertex(2, 0), 6);
    // With two triangles and four vertices per face, triangle 2 opens the second face, whose
    // corners start at vertex 4: c2 is 6 and c0 is 4.
    EXPECT_EQ(s->GetTriangleVertex(2, 2), 4);
    // Every triangle faces out along its face's normal.
    for (int t = 0; t < s->CountTriangles(); ++t)
    {
        Vec3 n = s->GetTriangleNormal(t);
        Vec3 v = s->GetVertexNormal(s->GetTriangleVertex(t, 0));
        // Reversed winding would flip the triangle's normal and bring the dot product near -1.
        EXPECT_GT(n.Dot(v), 0.99f) << t;
    }
    box->Release();
    Model* cube = Model::Box(3);
    ExpectVec(cube->localaabb.size, 3, 3, 3);
    cube->Release();
}

TEST_F(ModelTest, ConeAndSphereVertices)
{
    Model* cone = Model::Cone(3);
    Surface* c = cone->GetSurface(0);
    // Vertex 0 is the tip; vertex 2 already belongs to the base, hence its normal straight down.
    ExpectVec(c->GetVertexPosition(0), 0, 0.5f, 0);
    ExpectVec(c->GetVertexNormal(2), 0, -1, 0);
    cone->Release();

    Model* sphere = Model::Sphere(8);
    Surface* s = sphere->GetSurface(0);
    for (int v = 0; v < s->CountVertices(); ++v)
    {
        Vec3 p = s->GetVertexPosition(v);
        Vec3 n = s->GetVertexNormal(v);
        EXPECT_NEAR(p.Length(), 0.5f, 1e-5f) << v;
        // The radius is 0.5, so the unit normal is the position doubled: (0, 0.5, 0) gives (0, 1,
        // 0).
        ExpectVec(n, p.x * 2, p.y * 2, p.z * 2, 1e-5f);
    }
    // The poles of the first cap.
    ExpectVec(s->GetVertexNormal(0), 0, 1, 0);
    ExpectVec(s->GetVertexNormal(1), 0, -1, 0);
    sphere->Release();
}

TEST_F(ModelTest, SurfacesMaterialAndBoxes)
{
    Model* model = Model::Create();
    EXPECT_EQ(model->CountSurfaces(), 0);
    EXPECT_EQ(model->GetClassName(), "Model");
    EXPECT_EQ(model->GetShadowMode(), 1);
    EXPECT_EQ(model->GetPickMode(), Entity::PolygonPick);
    EXPECT_EQ(world->models.front(), model);
    Surface* a = model->AddSurface();
    a->AddVertex(-1, 0, 0);
    a->AddVertex(0, 2, 0);
    Surface* b = model->AddSurface();
    b->AddVertex(0, 0, 3);
    // The box must join both surfaces: the first spans (-1, 0, 0) to (0, 2, 0), the second is the
    // single point (0, 0, 3).
    model->UpdateAABB(Entity::LocalAABB);
    ExpectVec(model->localaabb.min, -1, 0, 0);
    ExpectVec(model->localaabb.max, 0, 2, 3);

    Material* material = new Material;
    model->SetMaterial(material);
    EXPECT_EQ(a->GetMaterial(), material);
    EXPECT_EQ(b->GetMaterial(), material);
    EXPECT_EQ(model->GetMaterial(), material);
    // Both surfaces match, and the first one added wins.
    EXPECT_EQ(model->FindSurface(material), a);
    EXPECT_EQ(model->FindSurface(nullptr), nullptr);
    // The model's box follows without another UpdateAABB here: its minimum x goes from -1 to 0.
    model->TranslateVertices(1, 0, 0);
    ExpectVec(model->localaabb.min, 0, 0, 0);
    model->Release();
    // The surfaces gave up their references with the model, leaving the one from new.
    EXPECT_EQ(material->GetRefCount(), 1);
    material->Release();
    EXPECT_TRUE(world->models.empty());
}

TEST_F(ModelTest, GetSurfaceOutOfRangeIsFatal)
{
    Model* model = Model::Create();
    // The fatal message goes to standard output with the log.
    EXPECT_EXIT(model->GetSurface(0), testing::ExitedWithCode(1), "");
    // The exit happened in the death test's child process, so this process still holds its model.
    model->Release();
}

TEST_F(ModelTest, DrawHandsSurfacesToTheCamera)
{
    Camera* camera = Camera::Create();
    // Leaves the frustum to decide visibility; the second box stands directly behind the first.
    camera->SetOcclusionCullingMode(false);
    Model* box = Model::Box();
    box->SetPosition(0, 0, 3);
    Model* sorted = Model::Box();
    sorted->SetPosition(0, 0, 5);
    Material* glass = new Material;
    glass->SetSortMode(true);
    sorted->SetMaterial(glass);
    Model* behind = Model::Box();
    behind->SetPosition(0, 0, -5);
    // What a render does first: count the frame, then rebuild the volume.
    world->frame = 1;
    // No render runs here, so the camera's counter is set to match the world's by hand.
    camera->frame = 1;
    camera->UpdateFrustum();
    camera->DrawVisibleEntities();
    // The plain box goes to its batch; the sorting one waits on the sorted list.
    EXPECT_EQ(camera->instancesdrawn, 1);
    ASSERT_EQ(camera->sortedentities.size(), 1u);
    EXPECT_EQ(camera->sortedentities[0].entity, sorted);
    EXPECT_NEAR(camera->sortedentities[0].distance, 5, 1e-4f);
    // Draws the waiting box and empties the list; the instance count adds up from 1 to 2.
    camera->DrawSortedEntities();
    EXPECT_EQ(camera->instancesdrawn, 2);
    EXPECT_TRUE(camera->sortedentities.empty());
    EXPECT_FALSE(box->GetCulled(camera));
    EXPECT_TRUE(behind->GetCulled(camera));
    EXPECT_FALSE(box->GetCulled());
    glass->Release();
}
