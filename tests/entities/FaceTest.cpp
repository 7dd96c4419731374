// The hull face: vertex loop and map, plane, orientation, flipping, selection and copies.
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "math/Mat4.h"

#include "HullSupport.h"
#include "math/Near.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Morvantis;
using HullTest::HullPtr;

namespace
{
    // A hull of the given vertices and one face with the given loop; planes updated.
    HullPtr OneFace(const std::vector<Vec3>& points, const std::vector<int>& loop)
    {
        HullPtr hull(ConvexHull::Create());
        for (const Vec3& p : points) hull->AddVertex(p.x, p.y, p.z);
        Face* face = hull->AddFace();
        for (int v : loop) face->AddVertex(v);
        hull->UpdatePlanes();
        return hull;
    }

    // The unit square at y = 0 and a point below it: the square's outward side is up.
    const std::vector<Vec3> square = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, 0, 1), Vec3(0.5f, -1, 0.5f)};
}

TEST(Face, VertexLoopAndMap)
{
    HullPtr hull(ConvexHull::Create());
    for (int i = 0; i < 5; ++i) hull->AddVertex(float(i), 0, 0);
    Face* face = hull->AddFace();
    EXPECT_EQ(face->AddVertex(3), 1);
    EXPECT_EQ(face->AddVertex(0), 2);
    EXPECT_EQ(face->AddVertex(4), 3);
    EXPECT_EQ(face->CountVertices(), 3);
    EXPECT_EQ(face->GetVertex(0), 3);
    EXPECT_EQ(face->GetVertex(2), 4);
    EXPECT_EQ(face->FindVertex(0), 1);
    EXPECT_EQ(face->FindVertex(1), -1);
    EXPECT_EQ(face->vertexmap, std::vector<int>({1, -1, -1, 0, 2}));
    // Hull indices the hull does not have are refused: nothing is written past the map.
    EXPECT_EQ(face->AddVertex(5), 3);
    EXPECT_EQ(face->AddVertex(-1), 3);
    EXPECT_EQ(face->AddVertex(1 << 30), 3);
    EXPECT_EQ(face->FindVertex(5), -1);
    EXPECT_EQ(face->FindVertex(-1), -1);
    EXPECT_EQ(face->indices, std::vector<int>({3, 0, 4}));
    EXPECT_TRUE(HullTest::MapsAgree(hull.get()));
    // A face added later is sized to the vertices already there.
    hull->AddVertex(9, 9, 9);
    EXPECT_EQ(face->vertexmap.size(), 6u);
    EXPECT_EQ(hull->AddFace()->vertexmap, std::vector<int>(6, -1));
}

TEST(Face, PlaneFromTheFirstCorners)
{
    struct PlaneCase
    {
        const char* name;
        std::vector<int> loop;
        Plane plane;
    };
    const std::vector<PlaneCase> cases = {
        {"counter-clockwise seen from above", {0, 3, 2, 1}, Plane(0, 1, 0, 0)},
        {"clockwise seen from above", {0, 1, 2, 3}, Plane(0, -1, 0, 0)},
        {"a triangle", {1, 0, 4}, Plane(0, 0.4472136f, 0.8944272f, 0)},
        {"two corners", {0, 1}, Plane(0, 0, 0, 0)},
        {"one corner", {2}, Plane(0, 0, 0, 0)},
        {"no corners", {}, Plane(0, 0, 0, 0)},
    };
    for (const PlaneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HullPtr hull = OneFace(square, c.loop);
        const Plane& p = hull->faces[0]->plane;
        EXPECT_TRUE(Near(p.GetNormal(), c.plane.a, c.plane.b, c.plane.c, 1e-6f));
        EXPECT_NEAR(p.d, c.plane.d, 1e-6f);
    }
}

TEST(Face, CornersOnOneLineAtTheStartStillGiveThePlane)
{
    // The square with a corner in the middle of its first edge, and with its first corner repeated:
    // the first three corners span no area, the polygon does.
    std::vector<Vec3> points = square;
    points.push_back(Vec3(0.5f, 0, 0));
    for (const std::vector<int>& loop : {std::vector<int>{0, 5, 1, 2, 3}, std::vector<int>{0, 0, 3, 2, 1}})
    {
        HullPtr hull(ConvexHull::Create());
        for (const Vec3& p : points) hull->AddVertex(p.x, p.y, p.z);
        Face* face = hull->AddFace();
        for (int v : loop) face->indices.push_back(v);
        face->UpdatePlane();
        EXPECT_TRUE(Near(face->plane.GetNormal(), 0, loop[1] == 5 ? -1 : 1, 0, 1e-6f)) << face->plane.ToString();
        EXPECT_EQ(face->plane.d, 0);
        // The point below the square now lies behind (or, wound the other way, in front of) the face.
        EXPECT_NE(face->plane.DistanceToPoint(points[4]), 0);
    }
    // A loop wholly on one line has no plane, and orienting it changes nothing.
    HullPtr line = OneFace({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(0, 5, 0)}, {0, 1, 2});
    Face* face = line->faces[0];
    EXPECT_TRUE(Near(face->plane.GetNormal(), 0, 0, 0, 0));
    face->Orient();
    EXPECT_EQ(face->indices, std::vector<int>({0, 1, 2}));
}

TEST(Face, OrientFlipsAnInwardFaceExactlyOnce)
{
    // Wound clockwise about its outward direction (up, away from the point below).
    HullPtr hull = OneFace(square, {0, 1, 2, 3});
    Face* face = hull->faces[0];
    EXPECT_TRUE(Near(face->plane.GetNormal(), 0, -1, 0, 0));
    face->texcoords1 = {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)};
    face->Orient();
    EXPECT_EQ(face->indices, std::vector<int>({3, 2, 1, 0}));
    EXPECT_EQ(face->vertexmap, std::vector<int>({3, 2, 1, 0, -1}));
    EXPECT_TRUE(Near(face->plane.GetNormal(), 0, 1, 0, 0));
    EXPECT_EQ(face->plane.d, 0);
    // Set-1 coordinates are not reordered.
    EXPECT_EQ(face->texcoords1[1].x, 1);
    EXPECT_EQ(face->texcoords1[1].y, 0);
    face->Orient();
    EXPECT_EQ(face->indices, std::vector<int>({3, 2, 1, 0}));
    EXPECT_TRUE(Near(face->plane.GetNormal(), 0, 1, 0, 0));
    EXPECT_TRUE(HullTest::MapsAgree(hull.get()));

    // A point in front by no more than 0.001 does not turn it.
    HullPtr near = OneFace({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 1), Vec3(0, 0, 1), Vec3(0.5f, -0.0009f, 0.5f)},
                           {0, 1, 2, 3});
    near->faces[0]->Orient();
    EXPECT_EQ(near->faces[0]->indices, std::vector<int>({0, 1, 2, 3}));
}

TEST(Face, FlipReversesTheLoopMapAndPlane)
{
    HullPtr hull = OneFace(square, {1, 0, 4});
    Face* face = hull->faces[0];
    Plane before = face->plane;
    face->Flip();
    EXPECT_EQ(face->indices, std::vector<int>({4, 0, 1}));
    EXPECT_EQ(face->vertexmap, std::vector<int>({1, 2, -1, -1, 0}));
    EXPECT_EQ(face->plane.a, -before.a);
    EXPECT_EQ(face->plane.b, -before.b);
    EXPECT_EQ(face->plane.c, -before.c);
    EXPECT_EQ(face->plane.d, -before.d);
    // The reversed loop gives the flipped plane when rebuilt, and two flips give the face back.
    face->UpdatePlane();
    EXPECT_TRUE(Near(face->plane.GetNormal(), -before.a, -before.b, -before.c, 1e-6f));
    face->Flip();
    EXPECT_EQ(face->indices, std::vector<int>({1, 0, 4}));
    EXPECT_EQ(face->vertexmap, std::vector<int>({1, 0, -1, -1, 2}));
    EXPECT_TRUE(HullTest::MapsAgree(hull.get()));
}

TEST(Face, SelectionCountsOncePerChange)
{
    HullPtr box(ConvexHull::Box(1, 1, 1));
    Face* face = box->GetFace(2);
    face->SetSelected(true);
    face->SetSelected(true);
    EXPECT_TRUE(face->GetSelected());
    EXPECT_EQ(box->selectedfaces, 1);
    box->GetFace(3)->SetSelected(true);
    EXPECT_EQ(box->selectedfaces, 2);
    face->SetSelected(false);
    face->SetSelected(false);
    EXPECT_EQ(box->selectedfaces, 1);
    // A face of no hull keeps its own flag only.
    Face loose;
    loose.SetSelected(true);
    EXPECT_TRUE(loose.GetSelected());
    EXPECT_EQ(loose.GetIndex(), -1);
}

TEST(Face, SettingsAndTheirDefaults)
{
    HullPtr box(ConvexHull::Box(1, 1, 1));
    Face* face = box->GetFace(4);
    EXPECT_FALSE(Face::keepaxes);
    EXPECT_EQ(face->GetIndex(), 4);
    EXPECT_FALSE(face->Hidden());
    face->Hide();
    EXPECT_TRUE(face->Hidden());
    face->Show();
    EXPECT_FALSE(face->Hidden());
    EXPECT_EQ(face->GetMaterial(), nullptr);
    EXPECT_EQ(face->batchindex, -1);
    EXPECT_EQ(face->overlayoffset, -1);
    EXPECT_EQ(face->GetTextureScale().x, 1);
    EXPECT_EQ(face->GetTextureScale().y, 1);
    face->SetTextureOffset(0.25f, 0.5f);
    face->SetTextureRotation(45, 7);
    face->SetTextureScale(2, 3);
    EXPECT_EQ(face->GetTextureOffset().y, 0.5f);
    EXPECT_EQ(face->GetTextureRotation().x, 45);
    EXPECT_EQ(face->GetTextureRotation().y, 7);
    EXPECT_EQ(face->GetTextureScale().x, 2);

    // Mode 1 writes the final mapping plane; any other mode the base axis, and marks the axes set.
    face->SetTextureAxis(Plane(1, 0, 0, 0.5f), 0, 1);
    EXPECT_FALSE(face->axesset);
    EXPECT_EQ(face->GetTextureAxis(0, 1).d, 0.5f);
    EXPECT_EQ(face->GetTextureAxis(0, 0).a, 0);
    face->SetTextureAxis(Plane(0, 0, -1, 2), 1, 2);
    EXPECT_TRUE(face->axesset);
    EXPECT_EQ(face->GetTextureAxis(1, 0).c, -1);
    EXPECT_EQ(face->GetTextureAxis(1, 7).d, 2);
    EXPECT_EQ(face->GetTextureAxis(1, 1).c, 0);
}

TEST(Face, CopyKeepsTheGeometryAndMappingNotTheSelectionOrSetOneCoordinates)
{
    HullPtr box(ConvexHull::Box(1, 1, 1));
    Face* face = box->GetFace(1);
    face->SetSelected(true);
    face->SetSmoothGroups(6);
    face->SetTextureOffset(1, 2);
    face->SetTextureRotation(30, 1);
    face->SetTextureAxis(Plane(1, 0, 0, 0), 0, 0);
    face->SetTextureAxis(Plane(0, 1, 0, 3), 1, 1);
    face->texcoords1 = {Vec2(1, 1)};
    face->batchindex = 2;
    face->Hide();
    Face* copy = face->Copy();
    EXPECT_EQ(copy->hull, box.get());
    EXPECT_EQ(copy->indices, face->indices);
    EXPECT_EQ(copy->vertexmap, face->vertexmap);
    EXPECT_EQ(copy->plane.GetNormal(), face->plane.GetNormal());
    EXPECT_EQ(copy->GetSmoothGroups(), 6);
    EXPECT_EQ(copy->GetTextureOffset().y, 2);
    EXPECT_EQ(copy->GetTextureRotation().x, 30);
    EXPECT_TRUE(copy->axesset);
    EXPECT_EQ(copy->GetTextureAxis(0, 0).a, 1);
    EXPECT_EQ(copy->GetTextureAxis(1, 1).d, 3);
    EXPECT_EQ(copy->batchindex, 2);
    EXPECT_TRUE(copy->Hidden());
    EXPECT_FALSE(copy->GetSelected());
    EXPECT_TRUE(copy->texcoords1.empty());
    // Not in the hull's list until the hull adopts it.
    EXPECT_EQ(copy->GetIndex(), -1);
    EXPECT_EQ(box->selectedfaces, 1);
    copy->Release();
}

namespace
{
    // The (u, v) that a face's mapping planes give a world point.
    Vec2 Mapped(Face* face, const Vec3& p)
    {
        return Vec2(face->mappingplanes[0].DistanceToPoint(p), face->mappingplanes[1].DistanceToPoint(p));
    }

    ::testing::AssertionResult NearUV(const Vec2& uv, float u, float v)
    {
        if (std::fabs(uv.x - u) <= 1e-5f && std::fabs(uv.y - v) <= 1e-5f) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << uv.x << ", " << uv.y << ")";
    }
}

TEST(FaceMapping, DefaultAxesFollowTheDominantDirection)
{
    HullPtr box(ConvexHull::Box(1, 1, 1));
    struct AxisCase
    {
        Vec3 normal, u, v;
    };
    const std::vector<AxisCase> cases = {
        {Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0)},  {Vec3(-1, 0, 0), Vec3(0, 0, -1), Vec3(0, -1, 0)},
        {Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, -1)},  {Vec3(0, -1, 0), Vec3(-1, 0, 0), Vec3(0, 0, -1)},
        {Vec3(0, 0, 1), Vec3(-1, 0, 0), Vec3(0, -1, 0)}, {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, -1, 0)},
    };
    box->UpdateTexCoords(Mat4());
    for (const AxisCase& c : cases)
    {
        Vec3 normal = c.normal;
        SCOPED_TRACE(normal.ToString());
        int index = -1;
        for (int f = 0; f < box->CountFaces(); ++f)
        {
            if (box->faces[f]->plane.GetNormal() == c.normal) index = f;
        }
        ASSERT_GE(index, 0);
        Face* face = box->faces[index];
        EXPECT_TRUE(face->axesset);
        EXPECT_EQ(face->GetTextureAxis(0, 0).GetNormal(), c.u);
        EXPECT_EQ(face->GetTextureAxis(1, 0).GetNormal(), c.v);
        EXPECT_EQ(face->GetTextureAxis(0, 0).d, 0);
        EXPECT_EQ(face->GetTextureAxis(0, 1).GetNormal(), c.u);
        EXPECT_EQ(face->texturesize.x, 1);
    }

    // The wedge's slope leans equally along x and y: the tie goes to y.
    HullPtr wedge(ConvexHull::Wedge(2, 2, 2));
    Face* slope = wedge->faces[2];
    ASSERT_EQ(slope->plane.a, slope->plane.b);
    slope->UpdateTexCoords(Mat4());
    EXPECT_EQ(slope->GetTextureAxis(0, 0).GetNormal(), Vec3(1, 0, 0));
    EXPECT_EQ(slope->GetTextureAxis(1, 0).GetNormal(), Vec3(0, 0, -1));

    // The normal is taken into world space first: the top face of a hull turned a quarter about z faces -x.
    Mat4 turned(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(5, 0, 0));
    Face* top = box->faces[1];
    top->UpdateTexCoords(turned);
    EXPECT_EQ(top->GetTextureAxis(0, 0).GetNormal(), Vec3(0, 0, -1));
    EXPECT_EQ(top->GetTextureAxis(1, 0).GetNormal(), Vec3(0, -1, 0));
}

// A face repeats its texture by the size of its material's first texture, the size by which the
// map reader scales old maps: 512 x 256 texels repeat every half and quarter unit at mapping
// scale 1; a material without textures counts as 1024 square.
TEST(FaceMapping, TextureSizeFollowsTheMaterialsFirstTexture)
{
    MorvantisTest::UsePlainGraphicsDriver();
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    HullPtr box(ConvexHull::Box(1, 1, 1));
    Face* top = box->faces[1];
    top->SetMaterial(material);
    top->UpdateTexCoords(Mat4());
    EXPECT_EQ(top->texturesize.x, 1);
    EXPECT_EQ(top->texturesize.y, 1);
    Texture* texture = new Texture;
    texture->width = 512;
    texture->height = 256;
    // Slot 2, the first one filled, counts.
    material->SetTexture(texture, 2);
    texture->Release();
    top->UpdateTexCoords(Mat4());
    EXPECT_EQ(top->texturesize.x, 0.5f);
    EXPECT_EQ(top->texturesize.y, 0.25f);
    material->Release();
}

TEST(FaceMapping, RotationScaleAndOffset)
{
    HullPtr box(ConvexHull::Box(1, 1, 1));
    Face* top = box->faces[1];
    ASSERT_EQ(top->plane.GetNormal(), Vec3(0, 1, 0));
    const Vec3 p(3, 0.5f, -2);
    struct MappingCase
    {
        const char* name;
        Vec2 rotation, scale, offset;
        float u, v;
    };
    const std::vector<MappingCase> cases = {
        {"defaults", Vec2(0, 0), Vec2(1, 1), Vec2(0, 0), 3, 2},
        {"a quarter turn", Vec2(90, 0), Vec2(1, 1), Vec2(0, 0), 2, -3},
        {"a half turn", Vec2(180, 5), Vec2(1, 1), Vec2(0, 0), -3, -2},
        {"the second rotation value plays no part", Vec2(0, 45), Vec2(1, 1), Vec2(0, 0), 3, 2},
        {"twice as large", Vec2(0, 0), Vec2(2, 4), Vec2(0, 0), 1.5f, 0.5f},
        {"moved", Vec2(0, 0), Vec2(1, 1), Vec2(0.25f, -0.5f), 3.25f, 1.5f},
        {"all three", Vec2(90, 0), Vec2(2, 2), Vec2(1, 1), 2, -0.5f},
    };
    for (const MappingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vec2 before = Mapped(top, p);
        top->SetTextureRotation(c.rotation.x, c.rotation.y);
        top->SetTextureScale(c.scale.x, c.scale.y);
        top->SetTextureOffset(c.offset.x, c.offset.y);
        // The setters only store.
        EXPECT_TRUE(NearUV(Mapped(top, p), before.x, before.y));
        top->UpdateTexCoords(Mat4());
        EXPECT_TRUE(NearUV(Mapped(top, p), c.u, c.v));
        // The rotated axes stop before the scale, the scaled ones before the offset.
        EXPECT_NEAR(top->rotatedaxes[0].GetNormal().Length(), 1, 1e-6f);
        EXPECT_NEAR(top->scaledaxes[0].d, 0, 1e-6f);
    }
}

TEST(FaceMapping, StoredAxesAreKeptOnlyWhileTheMapReaderAsks)
{
    HullPtr box(ConvexHull::Box(1, 1, 1));
    Face* top = box->faces[1];
    const Vec3 p(3, 0.5f, -2);
    const bool previous = Face::keepaxes;

    Face::keepaxes = true;
    top->SetTextureAxis(Plane(0, 0, 1, 0), 0, 0);
    top->SetTextureAxis(Plane(1, 0, 0, 0), 1, 0);
    top->UpdateTexCoords(Mat4());
    EXPECT_TRUE(NearUV(Mapped(top, p), -2, 3));

    // Without stored axes the defaults are chosen even while the flag is set.
    Face* bottom = box->faces[0];
    bottom->UpdateTexCoords(Mat4());
    EXPECT_EQ(bottom->GetTextureAxis(0, 0).GetNormal(), Vec3(-1, 0, 0));

    Face::keepaxes = false;
    top->UpdateTexCoords(Mat4());
    EXPECT_TRUE(NearUV(Mapped(top, p), 3, 2));
    Face::keepaxes = previous;
}
