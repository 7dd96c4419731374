// The convex hull: shapes, upkeep, the point, segment, box, plane and hull tests, picks and copies.
#include "entities/ConvexHull.h"
#include "entities/Edge.h"
#include "entities/Face.h"
#include "scene/PickInfo.h"
#include "support/Harness.h"

#include "HullSupport.h"
#include "math/Near.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Morvantis;
using HullTest::HullPtr;

namespace
{
    // One row of the shape table. The maker is stored instead of a hull, so each hull is built
    // inside the loop under its own trace name and is owned there by a HullPtr.
    struct ShapeCase
    {
        std::string name;
        std::function<ConvexHull*()> make;
        int vertices, faces, edges;
        Vec3 min, max;
        // Smoothing groups of the first face and of the last.
        int firstgroups, lastgroups;
    };

    // Planes of the unit box, the 2-unit wedge (slope x + y = 0) and the octahedron of Sphere(4).
    HullPtr UnitBox() { return HullPtr(ConvexHull::Box(1, 1, 1)); }
    // A point is in this wedge when x + y is at most 0 and it lies within the bounds of -1 to 1.
    // Tests use the band between slope and bounds to tell plane tests from bounds tests.
    HullPtr Wedge() { return HullPtr(ConvexHull::Wedge(2, 2, 2)); }
    // A point is in this octahedron when |x| + |y| + |z| is at most 1, which lets the box cases
    // below be checked by adding up coordinates.
    HullPtr Octahedron() { return HullPtr(ConvexHull::Sphere(4, 2, 2, 2)); }

    // The index of the face whose normal is n.
    int FaceFacing(ConvexHull* hull, const Vec3& n)
    {
        // Returns the first match in list order, comparing normals within 1e-5 because slanted
        // ones are rounded. Without a match the result is -1, which equals no valid face index, so
        // a comparison with a real face fails.
        for (int f = 0; f < hull->CountFaces(); ++f)
        {
            if (Near(hull->faces[f]->plane.GetNormal(), n.x, n.y, n.z, 1e-5f)) return f;
        }
        return -1;
    }
}

// Builds each shape and checks its counts, bounds, smoothing groups, maps and winding. Every row
// satisfies vertices - edges + faces = 2, as a closed hull must: the box gives 8 - 12 + 6. Keep
// that sum when adding a row.
TEST(ConvexHullShapes, CountsBoundsEdgesAndOutwardPlanes)
{
    // A cylinder of n sides has 2n vertices, n + 2 faces and 3n edges; a cone has n + 1, n + 1 and
    // 2n. Sphere 8 takes 8 / 2 = 4 latitude steps, so three rings of eight plus two poles make 26
    // vertices, and 4 * 8 = 32 faces. Odd side counts are not symmetric in x: with three sides the
    // corners lie at 0, 120 and 240 degrees, so x runs from cos 120 = -0.5 to 1.
    const std::vector<ShapeCase> cases = {
        {"box", [] { return ConvexHull::Box(2, 4, 6); }, 8, 6, 12, Vec3(-1, -2, -3), Vec3(1, 2, 3), 0, 0},
        {"wedge", [] { return ConvexHull::Wedge(2, 4, 6); }, 6, 5, 9, Vec3(-1, -2, -3), Vec3(1, 2, 3), 0, 0},
        {"cylinder 3", [] { return ConvexHull::Cylinder(3, 2, 2, 2); }, 6, 5, 9, Vec3(-0.5f, -1, -0.866025f), Vec3(1, 1, 0.866025f), 0, 1},
        {"cylinder 8", [] { return ConvexHull::Cylinder(8, 2, 4, 6); }, 16, 10, 24, Vec3(-1, -2, -3), Vec3(1, 2, 3), 0, 1},
        {"cone 3", [] { return ConvexHull::Cone(3, 2, 2, 2); }, 4, 4, 6, Vec3(-0.5f, -1, -0.866025f), Vec3(1, 1, 0.866025f), 0, 1},
        {"cone 8", [] { return ConvexHull::Cone(8, 2, 4, 6); }, 9, 9, 16, Vec3(-1, -2, -3), Vec3(1, 2, 3), 0, 1},
        {"sphere 4", [] { return ConvexHull::Sphere(4, 2, 2, 2); }, 6, 8, 12, Vec3(-1, -1, -1), Vec3(1, 1, 1), 1, 1},
        // Five sides take 5 / 2 = 2 latitude steps, like four.
        {"sphere 5", [] { return ConvexHull::Sphere(5, 2, 2, 2); }, 7, 10, 15, Vec3(-0.809017f, -1, -0.951057f), Vec3(1, 1, 0.951057f), 1, 1},
        {"sphere 8", [] { return ConvexHull::Sphere(8, 2, 4, 6); }, 26, 32, 56, Vec3(-1, -2, -3), Vec3(1, 2, 3), 1, 1},
        {"sphere 9", [] { return ConvexHull::Sphere(9, 2, 2, 2); }, 29, 36, 63, Vec3(-0.939693f, -1, -0.984808f), Vec3(1, 1, 0.984808f), 1, 1},
    };
    for (const ShapeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HullPtr hull(c.make());
        // The makers return null for too few sides, so this must stop the test before the pointer
        // is used.
        ASSERT_TRUE(hull);
        EXPECT_EQ(hull->CountVertices(), c.vertices);
        EXPECT_EQ(hull->CountFaces(), c.faces);
        EXPECT_EQ(int(hull->edges.size()), c.edges);
        // The expected bounds are written to six decimals, so they need a tolerance; exact
        // comparison would fail on values such as 0.866025.
        EXPECT_TRUE(Near(hull->aabb.min, c.min.x, c.min.y, c.min.z, 1e-5f));
        EXPECT_TRUE(Near(hull->aabb.max, c.max.x, c.max.y, c.max.z, 1e-5f));
        EXPECT_EQ(hull->faces.front()->GetSmoothGroups(), c.firstgroups);
        EXPECT_EQ(hull->faces.back()->GetSmoothGroups(), c.lastgroups);
        EXPECT_TRUE(HullTest::MapsAgree(hull.get()));
        EXPECT_TRUE(HullTest::FacesPointOutward(hull.get()));
        EXPECT_TRUE(HullTest::EdgesClosed(hull.get()));
        EXPECT_EQ(hull->driver, nullptr);
        EXPECT_EQ(hull->selectedfaces, 0);
        // Faces hold a plain pointer back to their hull, which must be set for every face the
        // maker created.
        for (Face* face : hull->faces) EXPECT_EQ(face->hull, hull.get());
    }
}

// Pins the face order and the vertex numbering of a box, on which other tests rely when they name
// faces[0] as the bottom or faces[3] as the +x side.
TEST(ConvexHullShapes, BoxFacesKeepTheirOrderAndEndOutward)
{
    HullPtr box(ConvexHull::Box(2, 4, 6));
    // Listed as (3, 2, 1, 0), the bottom winds upward and is turned over: loop reversed, normal down.
    EXPECT_EQ(box->faces[0]->indices, std::vector<int>({0, 1, 2, 3}));
    // Face order is -y, +y, -x, +x, -z, +z.
    const Vec3 normals[6] = {Vec3(0, -1, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 0, 1)};
    // A plane holds the points where normal * p + d is 0, and inside points give negative values.
    // For the bottom at y = -2 with normal (0, -1, 0), the product is 2, so d is -2. With outward
    // normals and the origin inside, d is negative on all six sides.
    const float distances[6] = {-2, -2, -1, -1, -3, -3};
    for (int f = 0; f < 6; ++f)
    {
        SCOPED_TRACE(f);
        // The normals lie along the axes, so no rounding is expected and the tolerance is 0.
        EXPECT_TRUE(Near(box->faces[f]->plane.GetNormal(), normals[f].x, normals[f].y, normals[f].z, 0));
        EXPECT_FLOAT_EQ(box->faces[f]->plane.d, distances[f]);
    }
    // The edge between the bottom and the -x side names the bottom first.
    Edge* edge = box->FindEdge(3, 0);
    ASSERT_TRUE(edge);
    // The lookup ignores the order of the two vertices and gives the same edge object both ways.
    EXPECT_EQ(box->FindEdge(0, 3), edge);
    EXPECT_EQ(edge->face0, box->faces[0]);
    EXPECT_EQ(edge->face1, box->faces[2]);
    // Vertices 0 and 6 are opposite corners of the box. They are both valid but share no edge, so
    // the answer is null.
    EXPECT_EQ(box->FindEdge(0, 6), nullptr);
}

// Cylinders and cones need at least 3 sides and spheres at least 4. Below that, including zero and
// negative counts, the maker returns null instead of a degenerate hull.
TEST(ConvexHullShapes, TooFewSidesGiveNoHull)
{
    EXPECT_EQ(ConvexHull::Cylinder(2, 1, 1, 1), nullptr);
    EXPECT_EQ(ConvexHull::Cylinder(-5, 1, 1, 1), nullptr);
    EXPECT_EQ(ConvexHull::Cone(2, 1, 1, 1), nullptr);
    EXPECT_EQ(ConvexHull::Cone(0, 1, 1, 1), nullptr);
    EXPECT_EQ(ConvexHull::Sphere(3, 1, 1, 1), nullptr);
    EXPECT_EQ(ConvexHull::Sphere(-4, 1, 1, 1), nullptr);
    // The smallest sphere allowed: one ring of four vertices and two poles make 6 vertices, and
    // four triangles above and below the ring make 8 faces.
    HullPtr sphere(ConvexHull::Sphere(4, 1, 1, 1));
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->CountVertices(), 6);
    EXPECT_EQ(sphere->CountFaces(), 8);
    for (Face* face : sphere->faces) EXPECT_EQ(face->CountVertices(), 3);
}

// A face's vertexmap has one entry for each hull vertex, used by the face or not. Adding a vertex
// must therefore lengthen the map of every existing face, or a lookup of the new index would run
// past its end.
TEST(ConvexHullUpkeep, AddVertexGrowsEveryFaceMapWithAnAbsentEntry)
{
    HullPtr box = UnitBox();
    int index = box->AddVertex(5, 5, 5);
    EXPECT_EQ(index, 8);
    EXPECT_EQ(box->CountVertices(), 9);
    for (Face* face : box->faces)
    {
        // Stops the test if the map did not grow, since the next line reads entry 8.
        ASSERT_EQ(face->vertexmap.size(), 9u);
        EXPECT_EQ(face->vertexmap[8], -1);
        EXPECT_EQ(face->FindVertex(8), -1);
    }
    Face* face = box->AddFace();
    EXPECT_EQ(face->hull, box.get());
    // A face added later starts with a map already as long as the current vertex list, here 9,
    // with all entries absent.
    EXPECT_EQ(face->vertexmap, std::vector<int>(9, -1));
    EXPECT_EQ(face->GetIndex(), 6);
    EXPECT_TRUE(HullTest::MapsAgree(box.get()));
}

// Follows a hull built by hand through the upkeep calls: Update fills in what can be derived from
// vertices and loops, OrientFaces then corrects the winding, and BuildEdges makes the edges anew.
TEST(ConvexHullUpkeep, UpdateBuildsMissingEdgesThenPlanesAndBounds)
{
    // A tetrahedron built by hand, one face wound inward.
    HullPtr hull(ConvexHull::Create());
    hull->AddVertex(0, 0, 0);
    hull->AddVertex(1, 0, 0);
    hull->AddVertex(0, 1, 0);
    hull->AddVertex(0, 0, 1);
    // Loops run counter-clockwise seen from outside. For {0, 2, 1} the first two sides are (0, 1,
    // 0) and (1, 0, -0) from vertex 0, whose cross product is (0, 0, -1), pointing out of the
    // bottom. {1, 3, 2} gives (-1, -1, -1), which points inward.
    const std::vector<std::vector<int>> loops = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 3, 2}};
    for (const auto& loop : loops)
    {
        Face* face = hull->AddFace();
        for (int v : loop) face->AddVertex(v);
    }
    hull->Update();
    // Four triangles have 12 sides, and each edge is shared by two of them, so 6 edges remain.
    EXPECT_EQ(hull->edges.size(), 6u);
    EXPECT_TRUE(Near(hull->aabb.min, 0, 0, 0, 0));
    EXPECT_TRUE(Near(hull->aabb.max, 1, 1, 1, 0));
    EXPECT_TRUE(Near(hull->aabb.center, 0.5f, 0.5f, 0.5f, 0));
    EXPECT_TRUE(Near(hull->faces[0]->plane.GetNormal(), 0, 0, -1, 0));
    // The slanted face is wound clockwise seen from outside: inward until oriented.
    EXPECT_LT(hull->faces[3]->plane.a, 0);
    // Update alone keeps the loops as given, so a hull built by hand needs this call before inside
    // tests can rely on its planes.
    hull->OrientFaces();
    EXPECT_GT(hull->faces[3]->plane.a, 0);
    EXPECT_TRUE(HullTest::FacesPointOutward(hull.get()));
    EXPECT_TRUE(HullTest::EdgesClosed(hull.get()));

    // Update keeps existing edges; BuildEdges replaces them.
    Edge* first = hull->edges[0];
    hull->Update();
    // Compares addresses: an Edge pointer held by a caller is still the hull's edge after Update.
    // It is not read again after BuildEdges, which puts other edges in its place.
    EXPECT_EQ(hull->edges[0], first);
    hull->BuildEdges();
    EXPECT_EQ(hull->edges.size(), 6u);
    EXPECT_TRUE(HullTest::EdgesClosed(hull.get()));

    // Bounds of a hull without vertices keep their corners.
    HullPtr empty(ConvexHull::Create());
    empty->aabb.min = Vec3(-1, -1, -1);
    empty->aabb.max = Vec3(1, 1, 1);
    empty->UpdateAABB();
    // The size is still derived from the corners that were kept: 1 - (-1) = 2 on each axis.
    EXPECT_TRUE(Near(empty->aabb.size, 2, 2, 2, 0));
}

// Point tests read the stored planes, not the vertices, so moving vertices has no effect on them
// until Update.
TEST(ConvexHullUpkeep, MovedVerticesTakeEffectAtTheNextUpdate)
{
    // The camera's use: a unit box whose eight corners are moved, then updated.
    HullPtr box = UnitBox();
    // Moves the corners from 0.5 to 2 on each axis. The +x plane still has d = -0.5, so the point
    // at x = 1 gives 1 - 0.5 = 0.5 and is outside; after Update it gives 1 - 2 = -1 and is inside.
    for (int i = 0; i < box->CountVertices(); ++i) box->SetVertex(i, box->GetVertexPosition(i) * 4);
    EXPECT_FALSE(box->IntersectsPoint(Vec3(1, 0, 0)));
    box->Update();
    EXPECT_TRUE(box->IntersectsPoint(Vec3(1, 0, 0)));
    EXPECT_TRUE(Near(box->aabb.max, 2, 2, 2, 0));
    EXPECT_TRUE(HullTest::FacesPointOutward(box.get()));

    box->SetVertexPosition(6, 3, 3, 3, true);
    EXPECT_EQ(box->GetVertexPosition(6), Vec3(3, 3, 3));
}

TEST(ConvexHullUpkeep, AViewVolumeWithNoNearRangeKeepsItsSidePlanes)
{
    // A camera's volume at near range 0: the four near corners meet at the eye, so the bottom face's
    // loop starts with two equal corners. Its plane must still bound the volume.
    HullPtr volume = UnitBox();
    // Vertices 0, 1, 4 and 5 are the near corners and 2, 3, 6 and 7 the far ones, so the order
    // must match the box's numbering for its loops to bound the volume.
    const Vec3 corners[8] = {Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(10, -10, 10), Vec3(-10, -10, 10),
                             Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(10, 10, 10),  Vec3(-10, 10, 10)};
    for (int i = 0; i < 8; ++i) volume->SetVertex(i, corners[i]);
    volume->Update();
    // The bottom runs from the eye through (10, -10, 10) and (-10, -10, 10), which is the plane y
    // = -z. Its outward normal is (0, -1, -1) divided by the square root of 2. A normal taken from
    // just the first three corners would be zero, as two of them coincide.
    EXPECT_TRUE(Near(volume->faces[0]->plane.GetNormal(), 0, -0.7071068f, -0.7071068f, 1e-6f));
    struct Probe
    {
        Vec3 p;
        bool inside;
    };
    // The volume is as wide as it is deep: at z = 5 it reaches from -5 to 5 in x and y, so y =
    // -4.9 is in and y = -6 is out. The point behind the eye must be rejected by the side planes,
    // because the near face has shrunk to a point.
    const Probe probes[] = {{Vec3(0, 0, 5), true},  {Vec3(0, -4.9f, 5), true}, {Vec3(0, -6, 5), false},
                            {Vec3(0, 6, 5), false}, {Vec3(6, 0, 5), false},    {Vec3(0, 0, -1), false},
                            {Vec3(0, 0, 11), false}};
    for (const Probe& probe : probes)
    {
        Vec3 p = probe.p;
        EXPECT_EQ(volume->IntersectsPoint(p), probe.inside) << p.ToString();
    }
    // Both boxes lie within the volume's bounds, so only the bottom plane tells them apart. The
    // nearest corner of this one has y = -7 at z = 6, below the limit of -6; the next box reaches
    // up to y = -3 and is partly inside.
    EXPECT_FALSE(volume->IntersectsAABB(AABB(-1, -9, 4, 1, -7, 6)));
    EXPECT_TRUE(volume->IntersectsAABB(AABB(-1, -5, 4, 1, -3, 6)));
}

// Translate and Scale keep vertices and bounds in step but leave the planes stale, so a caller
// must run UpdatePlanes or Update before any test that reads planes.
TEST(ConvexHullUpkeep, TranslateAndScaleMoveVerticesAndBoundsButNotPlanes)
{
    HullPtr box(ConvexHull::Box(2, 2, 2));
    box->Translate(1, 2, 3);
    EXPECT_EQ(box->GetVertexPosition(0), Vec3(0, 1, 2));
    EXPECT_TRUE(Near(box->aabb.min, 0, 1, 2, 0));
    EXPECT_TRUE(Near(box->aabb.max, 2, 3, 4, 0));
    EXPECT_TRUE(Near(box->aabb.center, 1, 2, 3, 0));
    // Planes stay where they were until the owner updates.
    EXPECT_FLOAT_EQ(box->faces[3]->plane.d, -1);
    // Scaling is about the centre of the bounds, not the origin. Vertex 0 goes from x = 0 to 1 +
    // (0 - 1) * 2 = -1, and from z = 2 to 3 + (2 - 3) * 0.5 = 2.5, while the centre stays at (1,
    // 2, 3).
    box->Scale(2, 1, 0.5f);
    EXPECT_EQ(box->GetVertexPosition(0), Vec3(-1, 1, 2.5f));
    EXPECT_EQ(box->GetVertexPosition(6), Vec3(3, 3, 3.5f));
    EXPECT_TRUE(Near(box->aabb.min, -1, 1, 2.5f, 0));
    EXPECT_TRUE(Near(box->aabb.max, 3, 3, 3.5f, 0));
    EXPECT_TRUE(Near(box->aabb.center, 1, 2, 3, 0));
    EXPECT_FLOAT_EQ(box->faces[3]->plane.d, -1);
    box->UpdatePlanes();
    // The +x side now lies at x = 3, so d changes from the stale -1 to -3.
    EXPECT_FLOAT_EQ(box->faces[3]->plane.d, -3);

    // A mirroring scale keeps the bounds' min below their max.
    HullPtr mirrored(ConvexHull::Box(2, 4, 6));
    // Vertex 0 at (-1, -2, -3) lands on (1, -2, 6), so the old minimum corner is now the larger
    // one in x and z. Bounds scaled corner by corner would come out reversed.
    mirrored->Scale(-1, 1, -2);
    EXPECT_EQ(mirrored->GetVertexPosition(0), Vec3(1, -2, 6));
    EXPECT_TRUE(Near(mirrored->aabb.min, -1, -2, -6, 0));
    EXPECT_TRUE(Near(mirrored->aabb.max, 1, 2, 6, 0));
}

// A bad index ends the whole process, so it is tried in a separate probe program, and the exit
// status and message are checked from here.
TEST(ConvexHullUpkeep, FaceIndexOutOfRangeIsFatal)
{
    HullPtr box = UnitBox();
    EXPECT_EQ(box->GetFace(5), box->faces[5]);
    // The nearest invalid values on either side of the valid range 0 to 5, passed as text because
    // they are program arguments.
    for (const char* index : {"-1", "6"})
    {
        MorvantisTest::RunResult result =
            MorvantisTest::RunProgram({MorvantisTest::ProbePath("HullFaceIndexProbe"), index}, "/tmp");
        EXPECT_EQ(result.status, 1) << index;
        EXPECT_NE(result.output.find("Face index out of range."), std::string::npos) << result.output;
    }
}

namespace
{
    struct PointCase
    {
        const char* name;
        Vec3 p;
        float radius;
        bool inside;
    };

    // Runs each case through the overload taking coordinates and the one taking a vector, so that
    // they cannot drift apart.
    void CheckPoints(ConvexHull* hull, const std::vector<PointCase>& cases)
    {
        for (const PointCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(hull->IntersectsPoint(c.p.x, c.p.y, c.p.z, c.radius), c.inside);
            EXPECT_EQ(hull->IntersectsPoint(c.p, c.radius), c.inside);
            // The call without a radius must act as radius 0, so it can be compared only for those
            // cases.
            if (c.radius == 0)
            {
                EXPECT_EQ(hull->IntersectsPoint(c.p), c.inside);
            }
        }
    }
}

TEST(ConvexHullTests, PointsOnTheUnitBox)
{
    HullPtr box = UnitBox();
    // A point is inside when its signed distance to every plane is at most the radius. At y = 0.6
    // the distance is 0.1, within 0.2; at 0.8 it is 0.3, too far. A negative radius shrinks the
    // hull: x = 0.45 is 0.05 inside, which does not reach the required 0.1.
    CheckPoints(box.get(), {
        {"centre", Vec3(0, 0, 0), 0, true},
        {"on a face", Vec3(0.5f, 0, 0), 0, true},
        {"on an edge", Vec3(0.5f, 0.5f, 0), 0, true},
        {"on a corner", Vec3(-0.5f, -0.5f, -0.5f), 0, true},
        {"just outside a face", Vec3(0, 0, 0.50001f), 0, false},
        {"outside", Vec3(0, 2, 0), 0, false},
        {"outside within the radius", Vec3(0, 0.6f, 0), 0.2f, true},
        {"outside beyond the radius", Vec3(0, 0.8f, 0), 0.2f, false},
        {"inside by less than a negative radius", Vec3(0.45f, 0, 0), -0.1f, false},
    });
}

TEST(ConvexHullTests, PointsOnTheWedge)
{
    HullPtr wedge = Wedge();
    // The distance to the slope is (x + y) / sqrt(2). For (0.1, 0.1) that is 0.141, just within
    // the radius of 0.15.
    CheckPoints(wedge.get(), {
        {"on the slope", Vec3(0, 0, 0), 0, true},
        {"under the slope", Vec3(-0.5f, 0.4f, 0), 0, true},
        {"over the slope", Vec3(0.5f, 0.5f, 0), 0, false},
        {"over the slope within the radius", Vec3(0.1f, 0.1f, 0), 0.15f, true},
        {"on the ridge", Vec3(-1, 1, 0.5f), 0, true},
        {"beyond the back", Vec3(0, -0.5f, 1.1f), 0, false},
        {"bottom corner", Vec3(1, -1, 1), 0, true},
    });
    // A hull without faces holds every point.
    HullPtr empty(ConvexHull::Create());
    // With no plane to reject it, any point passes, so a caller that may hold an empty hull cannot
    // read a true result as proof of a solid.
    EXPECT_TRUE(empty->IntersectsPoint(Vec3(1000, -1000, 5)));
}

namespace
{
    struct SegmentCase
    {
        const char* name;
        Vec3 p0, p1;
        bool hit;
    };

    // Swapping the end points must not change the answer, so every case is run in both directions.
    void CheckSegments(ConvexHull* hull, const std::vector<SegmentCase>& cases)
    {
        for (const SegmentCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(hull->IntersectsLine(c.p0, c.p1), c.hit);
            EXPECT_EQ(hull->IntersectsLine(c.p1, c.p0), c.hit);
        }
    }
}

TEST(ConvexHullTests, SegmentsAgainstTheUnitBox)
{
    HullPtr box = UnitBox();
    // Touching counts as a hit. The segment across a corner follows x + z = -0.9 and cuts the box
    // between (-0.5, -0.4) and (-0.4, -0.5) in x and z. The one past a corner follows x + y =
    // -1.4, beyond the corner's sum of -1, although its own bounds overlap the box. Equal end
    // points act as a point test.
    CheckSegments(box.get(), {
        {"through", Vec3(-2, 0, 0), Vec3(2, 0, 0), true},
        {"above", Vec3(-2, 2, 0), Vec3(2, 2, 0), false},
        {"along the top face", Vec3(-2, 0.5f, 0), Vec3(2, 0.5f, 0), true},
        {"in the top plane, beside the box", Vec3(-2, 0.5f, 2), Vec3(2, 0.5f, 2), false},
        {"across a corner", Vec3(-2, 0, 1.1f), Vec3(1.1f, 0, -2), true},
        {"past a corner", Vec3(-2, 0.6f, 0), Vec3(0.6f, -2, 0), false},
        {"ends on a face", Vec3(0, 2, 0), Vec3(0, 0.5f, 0), true},
        {"ends short of a face", Vec3(0, 2, 0), Vec3(0, 0.51f, 0), false},
        {"wholly inside", Vec3(-0.1f, 0, 0), Vec3(0.1f, 0.2f, 0), true},
        {"a point inside", Vec3(0.2f, 0.2f, 0.2f), Vec3(0.2f, 0.2f, 0.2f), true},
        {"a point outside", Vec3(0.7f, 0, 0), Vec3(0.7f, 0, 0), false},
    });
}

TEST(ConvexHullTests, SegmentsAgainstTheWedge)
{
    HullPtr wedge = Wedge();
    CheckSegments(wedge.get(), {
        {"under the slope", Vec3(0, -0.5f, -2), Vec3(0, -0.5f, 2), true},
        // Inside the bounds, outside the slope: only the planes reject it.
        {"over the slope", Vec3(0.5f, 0.6f, -2), Vec3(0.5f, 0.6f, 2), false},
        {"down through the slope", Vec3(0.5f, 2, 0), Vec3(0.5f, -2, 0), true},
        {"along the slope", Vec3(1.5f, -1.5f, 0), Vec3(-1.5f, 1.5f, 0), true},
        {"along the slope beside the wedge", Vec3(1.5f, -1.5f, 1.5f), Vec3(-1.5f, 1.5f, 1.5f), false},
    });
}

namespace
{
    struct BoxCase
    {
        const char* name;
        AABB box;
        bool intersects, contained;
    };

    // Checks both answers for the same box. Containment is the stricter one: a row with contained
    // set must have intersects set too.
    void CheckBoxes(ConvexHull* hull, const std::vector<BoxCase>& cases)
    {
        for (const BoxCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(hull->IntersectsAABB(c.box), c.intersects);
            EXPECT_EQ(hull->ContainsAABB(c.box), c.contained);
        }
    }
}

TEST(ConvexHullTests, BoxesAgainstTheUnitBoxWedgeAndOctahedron)
{
    HullPtr box = UnitBox();
    // Touching a face counts as intersecting, and a box equal to the hull counts as contained, so
    // both tests include the boundary.
    CheckBoxes(box.get(), {
        {"inside", AABB(-0.25f, -0.25f, -0.25f, 0.25f, 0.25f, 0.25f), true, true},
        {"the hull itself", AABB(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), true, true},
        {"around the hull", AABB(-2, -2, -2, 2, 2, 2), true, false},
        {"overlapping a corner", AABB(0.4f, 0.4f, 0.4f, 1, 1, 1), true, false},
        {"touching a face", AABB(0.5f, -0.1f, -0.1f, 1, 0.1f, 0.1f), true, false},
        {"apart", AABB(0.6f, 0.6f, 0.6f, 1, 1, 1), false, false},
        // Centre and corners outside, no hull vertex inside: only the box's edges cross the hull.
        {"a slab through one side", AABB(0.3f, -2, -0.1f, 2, 2, 0.1f), true, false},
        // Only the bar's edges meet the hull: no hull edge reaches the bar.
        {"a bar through the hull, its middle beyond it", AABB(0.3f, -0.05f, -0.7f, 0.4f, 0.05f, 3), true, false},
    });
    HullPtr wedge = Wedge();
    // What matters is the box corner with the least x + y: 0.8 for the box over the slope, so it
    // is wholly outside, and -0.4 for the one across it, so it is partly inside.
    CheckBoxes(wedge.get(), {
        {"under the slope", AABB(-0.9f, -0.9f, -0.5f, -0.1f, -0.1f, 0.5f), true, true},
        {"over the slope, within the bounds", AABB(0.4f, 0.4f, -0.5f, 0.9f, 0.9f, 0.5f), false, false},
        {"across the slope", AABB(-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f), true, false},
    });
    HullPtr octahedron = Octahedron();
    // The corner (-0.4, -0.4, 0.4) sums to 1.2 in absolute values and is outside, while its
    // neighbours reach only 0.9. A containment test that skipped a corner could miss it. In the
    // second box the largest sum is 0.9, and as the hull is convex, having all corners inside is
    // enough.
    CheckBoxes(octahedron.get(), {
        // Only the (min x, min y, max z) corner is outside.
        {"one corner out", AABB(-0.4f, -0.4f, -0.1f, 0.1f, 0.1f, 0.4f), true, false},
        {"all corners in", AABB(-0.3f, -0.3f, -0.1f, 0.1f, 0.1f, 0.3f), true, true},
    });
}

TEST(ConvexHullTests, ABoxPiercedOnlyByTheHullsEdges)
{
    // A thin prism off the box's centre, running through the box's top and bottom: no corner of
    // either is inside the other, and no box edge touches the prism; the prism's edges pierce the box.
    HullPtr needle(ConvexHull::Cylinder(3, 0.2f, 10, 0.2f));
    needle->Translate(0.5f, 0, 0);
    // Translate leaves the planes at the old place, so without this call the tests would mix moved
    // vertices with planes around the origin.
    needle->UpdatePlanes();
    AABB box(-1, -1, -1, 1, 1, 1);
    EXPECT_TRUE(needle->IntersectsAABB(box));
    EXPECT_FALSE(needle->ContainsAABB(box));
    // The prism has a radius of 0.1 around x = 0.5, so it ends at x = 0.6, short of this box at
    // 0.8.
    AABB beside(0.8f, -1, -1, 2, 1, 1);
    EXPECT_FALSE(needle->IntersectsAABB(beside));

    HullPtr cube(ConvexHull::Box(2, 2, 2));
    // The same arrangement with the box as a hull, asked from both sides, since each side in turn
    // is the one whose edges do the piercing.
    EXPECT_TRUE(cube->IntersectsConvexHull(needle.get()));
    EXPECT_TRUE(needle->IntersectsConvexHull(cube.get()));
}

TEST(ConvexHullTests, HullsAgainstHulls)
{
    // Holds makers instead of hulls because the second hull is moved in each case; a shared one
    // would carry its offset into the next.
    struct HullCase
    {
        const char* name;
        std::function<ConvexHull*()> first, second;
        Vec3 offset;
        bool hit;
    };
    auto unit = [] { return ConvexHull::Box(1, 1, 1); };
    auto wedge = [] { return ConvexHull::Wedge(2, 2, 2); };
    auto small = [] { return ConvexHull::Box(0.4f, 0.4f, 0.4f); };
    // Contact counts as a hit: unit boxes 1 apart touch, at 1.01 they do not. Over the slope, the
    // small box's lowest corner is at (0.4, 0.4), a sum of 0.8 and so outside; moved to an offset
    // of 0.1 the corner is at (-0.1, -0.1) and lies inside the wedge.
    const std::vector<HullCase> cases = {
        {"overlapping boxes", unit, unit, Vec3(0.5f, 0.5f, 0), true},
        {"touching boxes", unit, unit, Vec3(1, 0, 0), true},
        {"boxes apart", unit, unit, Vec3(1.01f, 0, 0), false},
        // No vertex of either bar is inside the other: only edges meet.
        {"crossed bars", [] { return ConvexHull::Box(4, 0.2f, 0.2f); }, [] { return ConvexHull::Box(0.2f, 0.2f, 4); },
         Vec3(0, 0, 0), true},
        // Within the wedge's bounds, beyond its slope.
        {"a box over the wedge's slope", wedge, small, Vec3(0.6f, 0.6f, 0), false},
        {"a box on the wedge's slope", wedge, small, Vec3(0.1f, 0.1f, 0), true},
    };
    for (const HullCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HullPtr first(c.first());
        HullPtr second(c.second());
        second->Translate(c.offset.x, c.offset.y, c.offset.z);
        second->UpdatePlanes();
        // The answer must not depend on which hull is asked, and IntersectsHull must agree with
        // IntersectsConvexHull.
        EXPECT_EQ(first->IntersectsConvexHull(second.get()), c.hit);
        EXPECT_EQ(second->IntersectsConvexHull(first.get()), c.hit);
        EXPECT_EQ(first->IntersectsHull(second.get()), c.hit);
    }
}

// A plane cuts the hull only when there are vertices on both sides of it, each further away than
// the radius. Touching a face or a corner is therefore no cut, unlike in the point and box tests.
TEST(ConvexHullTests, PlanesCuttingTheHull)
{
    HullPtr box = UnitBox();
    struct PlaneCase
    {
        const char* name;
        Plane plane;
        float radius;
        bool cuts;
    };
    // For the slanted plane the corners at (0.5, 0.5) give 0.3 + 0.4 - 0.6 = 0.1 in front, and
    // those at (-0.5, 0.5) give -0.5 behind. Through the middle, all vertices are 0.5 away: a
    // radius of 0.5 swallows them, 0.49 does not.
    const std::vector<PlaneCase> cases = {
        {"through the middle", Plane(0, 1, 0, 0), 0, true},
        {"slanted through a corner's neighbours", Plane(0.6f, 0.8f, 0, -0.6f), 0, true},
        {"along the top face", Plane(0, 1, 0, -0.5f), 0, false},
        {"along the top face, facing down", Plane(0, -1, 0, 0.5f), 0, false},
        {"above", Plane(0, 1, 0, -2), 0, false},
        {"through the middle, vertices within the radius", Plane(0, 1, 0, 0), 0.5f, false},
        {"through the middle, vertices beyond the radius", Plane(0, 1, 0, 0), 0.49f, true},
    };
    for (const PlaneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(box->IntersectsPlane(c.plane, c.radius), c.cuts);
    }
    // No vertices, or just one, cannot lie on both sides, so neither is ever cut.
    HullPtr single(ConvexHull::Create());
    EXPECT_FALSE(single->IntersectsPlane(Plane(0, 1, 0, 0), 0));
    single->AddVertex(0, 1, 0);
    EXPECT_FALSE(single->IntersectsPlane(Plane(0, 1, 0, 0), 0));
}

// A pick reports the face through which the segment enters the hull. A segment that starts inside
// only leaves, so it hits nothing, while one that starts on an entry face still counts.
TEST(ConvexHullPick, HitsTheFaceWhereTheSegmentEnters)
{
    struct PickCase
    {
        const char* name;
        bool wedge;
        Vec3 p0, p1;
        bool hit;
        Vec3 position, normal;
    };
    const float s = std::sqrt(0.5f);
    // For the slope, x = 0.5 puts the crossing at y = -0.5, where x + y is 0. Beside the box,
    // 0.50001 is 0.00001 outside the side plane, within the 0.0001 allowed, but 0.5002 is 0.0002
    // outside and misses.
    const std::vector<PickCase> cases = {
        {"into the front", false, Vec3(0, 0, -2), Vec3(0, 0, 2), true, Vec3(0, 0, -0.5f), Vec3(0, 0, -1)},
        {"to the centre", false, Vec3(0, 0, -2), Vec3(0, 0, 0), true, Vec3(0, 0, -0.5f), Vec3(0, 0, -1)},
        {"from the centre outward", false, Vec3(0, 0, 0), Vec3(0, 0, 2), false, Vec3(), Vec3()},
        {"short of the hull", false, Vec3(0, 0, -2), Vec3(0, 0, -0.6f), false, Vec3(), Vec3()},
        {"past the hull", false, Vec3(0.7f, 0, -2), Vec3(0.7f, 0, 2), false, Vec3(), Vec3()},
        {"starting on the face", false, Vec3(0, 0.2f, -0.5f), Vec3(0, 0.2f, 2), true, Vec3(0, 0.2f, -0.5f), Vec3(0, 0, -1)},
        {"along the top face", false, Vec3(-2, 0.5f, 0), Vec3(2, 0.5f, 0), true, Vec3(-0.5f, 0.5f, 0), Vec3(-1, 0, 0)},
        // The crossing may lie 0.0001 outside another plane.
        {"a hair outside the side", false, Vec3(0.50001f, 0, -2), Vec3(0.50001f, 0, 2), true, Vec3(0.50001f, 0, -0.5f), Vec3(0, 0, -1)},
        {"further outside the side", false, Vec3(0.5002f, 0, -2), Vec3(0.5002f, 0, 2), false, Vec3(), Vec3()},
        {"down onto the slope", true, Vec3(0.5f, 2, 0.3f), Vec3(0.5f, -2, 0.3f), true, Vec3(0.5f, -0.5f, 0.3f), Vec3(s, s, 0)},
        {"up through the bottom", true, Vec3(0.5f, -2, 0.3f), Vec3(0.5f, 2, 0.3f), true, Vec3(0.5f, -1, 0.3f), Vec3(0, -1, 0)},
        {"over the slope", true, Vec3(0.5f, 0.6f, -2), Vec3(0.5f, 0.6f, 2), false, Vec3(), Vec3()},
    };
    for (const PickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HullPtr hull = c.wedge ? Wedge() : UnitBox();
        PickInfo pick;
        // The pick is filled with recognisable values beforehand, so that a miss can be shown to
        // leave face, position and normal untouched.
        Face sentinel;
        pick.face = &sentinel;
        pick.position = Vec3(7, 7, 7);
        pick.normal = Vec3(8, 8, 8);
        pick.triangle = 3;
        EXPECT_EQ(hull->Pick(c.p0, c.p1, pick, false, false, 0), c.hit);
        // The extra arguments do not change the outcome in these cases. After a hit, the values
        // checked below are those written by this second call.
        EXPECT_EQ(hull->Pick(c.p0, c.p1, pick, true, true, 5), c.hit);
        // A hull pick leaves the triangle field alone even on a hit, so callers cannot take a
        // triangle number from it.
        EXPECT_EQ(pick.triangle, 3);
        if (!c.hit)
        {
            EXPECT_EQ(pick.face, &sentinel);
            EXPECT_EQ(pick.position, Vec3(7, 7, 7));
            EXPECT_EQ(pick.normal, Vec3(8, 8, 8));
            continue;
        }
        EXPECT_TRUE(Near(pick.position, c.position.x, c.position.y, c.position.z, 1e-5f));
        EXPECT_TRUE(Near(pick.normal, c.normal.x, c.normal.y, c.normal.z, 1e-5f));
        // Also shows that the sentinel was replaced; the test stops here otherwise, before asking
        // the face for its index.
        ASSERT_EQ(pick.face->hull, hull.get());
        EXPECT_EQ(pick.face->GetIndex(), FaceFacing(hull.get(), c.normal));
    }
    HullPtr empty(ConvexHull::Create());
    PickInfo pick;
    EXPECT_FALSE(empty->Pick(Vec3(0, 0, -2), Vec3(0, 0, 2), pick));
    EXPECT_EQ(pick.face, nullptr);
    // After a miss the pick still has its initial state, so this also pins the defaults: zero
    // vectors, null pointers and triangle -1.
    EXPECT_EQ(pick.Debug(), "{position=" + Vec3().Debug() + ",normal=" + Vec3().Debug() +
                                ",entity=0x0000000000000000,surface=0x0000000000000000,triangle=-1}");
}

// Gives the source unusual settings, copies it, then changes and deletes it, to show which state
// is carried over, which is reset and that no pointer leads back.
TEST(ConvexHullCopy, TheCopyIsIndependentOfTheSource)
{
    HullPtr source(ConvexHull::Box(2, 4, 6));
    // Any non-null address will do here, as the test only compares the pointer and does not use it
    // as a driver.
    source->driver = reinterpret_cast<GraphicsDriver*>(source.get());
    source->faces[2]->SetSmoothGroups(4);
    source->faces[2]->SetTextureScale(2, 3);
    source->faces[1]->Hide();
    source->faces[1]->SetSelected(true);
    source->faces[0]->batchindex = 0;
    source->faces[0]->batchoffset = 4;
    source->faces[0]->overlayoffset = 8;
    HullPtr copy(source->Copy());
    EXPECT_EQ(copy->driver, source->driver);
    EXPECT_EQ(copy->vertices, source->vertices);
    EXPECT_EQ(copy->aabb, source->aabb);
    // Selection is not copied: the source has a selected face, yet the copy starts with a count of
    // 0, in step with its faces, which are all unselected.
    EXPECT_EQ(copy->selectedfaces, 0);
    ASSERT_EQ(copy->CountFaces(), 6);
    ASSERT_EQ(copy->edges.size(), 12u);
    for (int f = 0; f < 6; ++f)
    {
        Face *a = source->faces[f], *b = copy->faces[f];
        EXPECT_NE(a, b);
        EXPECT_EQ(b->hull, copy.get());
        EXPECT_EQ(b->indices, a->indices);
        EXPECT_EQ(b->vertexmap, a->vertexmap);
        EXPECT_EQ(b->plane.GetNormal(), a->plane.GetNormal());
        // The batch position belongs to the source's place in a batch, so the copy starts at -1,
        // while overlayoffset is carried over.
        EXPECT_EQ(b->batchindex, -1);
        EXPECT_EQ(b->batchoffset, -1);
        EXPECT_FALSE(b->GetSelected());
    }
    EXPECT_EQ(copy->faces[0]->overlayoffset, 8);
    EXPECT_EQ(copy->faces[2]->GetSmoothGroups(), 4);
    EXPECT_EQ(copy->faces[2]->GetTextureScale().x, 2);
    EXPECT_EQ(copy->faces[2]->GetTextureScale().y, 3);
    EXPECT_TRUE(copy->faces[1]->Hidden());
    for (size_t e = 0; e < copy->edges.size(); ++e)
    {
        Edge *a = source->edges[e], *b = copy->edges[e];
        EXPECT_NE(a, b);
        EXPECT_EQ(b->vertex0, a->vertex0);
        EXPECT_EQ(b->vertex1, a->vertex1);
        // Edges must point to the copy's own faces at the same index. Pointers copied as they
        // stand would dangle once the source is deleted.
        EXPECT_EQ(b->face0, copy->faces[a->face0->GetIndex()]);
        EXPECT_EQ(b->face1, copy->faces[a->face1->GetIndex()]);
    }
    EXPECT_TRUE(HullTest::EdgesClosed(copy.get()));

    // Changing or deleting the source leaves the copy as it was.
    source->SetVertex(0, 100, 100, 100);
    source->faces[0]->Flip();
    source->AddVertex(9, 9, 9);
    // Everything below reads the copy after its source is gone, so leftover shared storage would
    // show up here.
    source.reset();
    EXPECT_EQ(copy->GetVertexPosition(0), Vec3(-1, -2, -3));
    EXPECT_TRUE(HullTest::MapsAgree(copy.get()));
    EXPECT_TRUE(HullTest::FacesPointOutward(copy.get()));
    EXPECT_TRUE(copy->IntersectsPoint(Vec3(0.9f, 1.9f, 2.9f)));
    PickInfo pick;
    // The segment rises from y = -5 and enters at y = -2 through the bottom, which is faces[0].
    EXPECT_TRUE(copy->Pick(Vec3(0, -5, 0), Vec3(0, 0, 0), pick));
    EXPECT_EQ(pick.face, copy->faces[0]);

    // An edge whose second face is missing keeps it missing.
    HullPtr open(ConvexHull::Create());
    open->AddVertex(0, 0, 0);
    open->AddVertex(1, 0, 0);
    open->AddVertex(0, 1, 0);
    Face* triangle = open->AddFace();
    // A single triangle leaves all three edges with one face, so copying must cope with a null
    // face1 instead of looking up its index.
    for (int v : {0, 1, 2}) triangle->AddVertex(v);
    open->Update();
    HullPtr opencopy(open->Copy());
    ASSERT_EQ(opencopy->edges.size(), 3u);
    EXPECT_EQ(opencopy->edges[0]->face0, opencopy->faces[0]);
    EXPECT_EQ(opencopy->edges[0]->face1, nullptr);
}

// Faces share blocks, yet each face is deleted on its own: one taken out of the list outlives its
// hull, and faces removed and added again in between keep their settings.
TEST(ConvexHullFaces, FacesOutliveTheirHullAndLeaveOneByOne)
{
    // Held as a plain pointer, not a HullPtr, because the hull is released by hand halfway through
    // the test.
    ConvexHull* sphere = ConvexHull::Sphere(16, 2, 2, 2);
    ASSERT_NE(sphere, nullptr);
    // Six faces are taken out below, one by erase and five by pop_back, so at least three must
    // remain for faces[0] to be valid.
    ASSERT_GT(sphere->CountFaces(), 8);
    // Out of the list, out of the hull: still whole.
    Face* kept = sphere->faces[3];
    sphere->faces.erase(sphere->faces.begin() + 3);
    kept->SetSmoothGroups(5);
    // Removed and deleted one by one, as slicing does.
    for (int n = 0; n < 5; ++n)
    {
        Face* gone = sphere->faces.back();
        // The face leaves the list before it is deleted, so the hull does not reach it again when
        // it is released.
        sphere->faces.pop_back();
        delete gone;
    }
    Face* added = sphere->AddFace();
    added->AddVertex(0);
    EXPECT_EQ(added->CountVertices(), 1);
    Face* copy = sphere->faces[0]->Copy();
    // The faces still listed go with the hull. The kept face and the copy are in no list, so they
    // stay alive and must be released by the test itself.
    sphere->Release();
    EXPECT_EQ(kept->GetSmoothGroups(), 5);
    EXPECT_EQ(kept->CountVertices(), 3);
    EXPECT_EQ(copy->CountVertices(), 3);
    kept->Release();
    copy->Release();
}
