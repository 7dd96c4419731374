// The hull face: vertex loop and map, plane, orientation, flipping, selection and copies.
#include "entities/ConvexHull.h"
#include "entities/Face.h"

#include "HullSupport.h"
#include "math/Near.h"

#include <gtest/gtest.h>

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
