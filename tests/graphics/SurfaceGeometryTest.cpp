// Surface geometry operations: vertex ordering, tangents, welding, unwelding, face splitting,
// normals, transforms, merging and texture mapping.
#include "EngineDriver.h"

#include "core/AddressChecks.h"
#include "graphics/Surface.h"
#include "graphics/Vertex.h"
#include "math/Mat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace Morvantis;

namespace
{
    // Gives each test an empty surface on top of the engine driver. A test may release the surface
    // and put another in its place, because TearDown releases whatever the pointer holds by then.
    class GeometryTest : public EngineDriverTest
    {
    protected:
        Surface* surface = nullptr;
        void SetUp() override
        {
            EngineDriverTest::SetUp();
            surface = Surface::Create();
        }
        void TearDown() override { surface->Release(); }

        // Eight shared corners of the cube from (-1, -1, -1) to (1, 1, 1), 12 outward triangles.
        void SharedCube()
        {
            // The bits of n pick the side on each axis: bit 0 for x, bit 1 for y, bit 2 for z.
            // Corner 5 is binary 101, so it lies at (1, -1, 1).
            for (int n = 0; n < 8; ++n) surface->AddVertex(n & 1 ? 1.f : -1.f, n & 2 ? 1.f : -1.f, n & 4 ? 1.f : -1.f);
            // One row per face, in the order -z, +z, -y, +y, -x, +x, with the corners running so
            // that the edge cross product points outwards. The diagonal joins the first and third
            // corner, so those two are used by both triangles of the face and the other two by one
            // each.
            const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            for (const auto& f : faces)
            {
                surface->AddTriangle(f[0], f[1], f[2]);
                surface->AddTriangle(f[0], f[2], f[3]);
            }
        }

        // The same cube with four vertices of its own per face.
        void FaceCube()
        {
            const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            for (const auto& f : faces)
            {
                // Taken before the face's vertices are added, so the triangles below index this
                // face's own four.
                int base = surface->CountVertices();
                // Every face covers the whole unit square of the texture, which gives the tangents
                // something to be built from.
                const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (int k = 0; k < 4; ++k)
                {
                    int n = f[k];
                    surface->AddVertex(n & 1 ? 1.f : -1.f, n & 2 ? 1.f : -1.f, n & 4 ? 1.f : -1.f, 0, 0, 0, uv[k][0],
                                       uv[k][1]);
                }
                surface->AddTriangle(base, base + 1, base + 2);
                surface->AddTriangle(base, base + 2, base + 3);
            }
        }

        // Reads through the accessor, so the result compares the same whether the surface stores
        // two or four bytes per index.
        std::vector<int> Indices()
        {
            std::vector<int> result;
            for (int i = 0; i < surface->CountIndices(); ++i) result.push_back(surface->GetIndiceVertex(i));
            return result;
        }
    };

    void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }

    // True when one component is exactly 1 or -1 and the other two are zero within 1e-5. An
    // averaged normal of unit length fails, as its absolute components add up to more than 1.
    bool IsFaceNormal(const Vec3& n)
    {
        float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        return std::fabs(ax + ay + az - 1) < 1e-5f && (ax == 1 || ay == 1 || az == 1);
    }
}

TEST(VertexOrder, ExactAndTolerantComparisons)
{
    Vertex a, b;
    // Only the tangent differs here, and neither the order nor Same takes it into account.
    a.tangent = Vec3(1, 0, 0);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(Vertex::Same(a, b, 0));
    // Bone indices sort downwards: the vertex with 5 comes before the one with 2.
    a.boneindices = iVec4(5, 0, 0, 0);
    b.boneindices = iVec4(2, 0, 0, 0);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    Vertex c, d;
    d.position = Vec3(0.005f, 0, 0);
    EXPECT_TRUE(Vertex::Same(c, d, 0.01f));
    EXPECT_FALSE(Vertex::Same(c, d, 0));
    EXPECT_TRUE(c < d);
    // Bone indices are compared exactly whatever the tolerance, since a mean of two bone numbers
    // would name some other bone.
    d.boneindices = iVec4(1, 0, 0, 0);
    EXPECT_FALSE(Vertex::Same(c, d, 100));
    // NaN still orders strictly.
    Vertex e;
    // A plain < is false both ways against NaN, which would make it equivalent to every number and
    // break sorted containers. Here NaN comes after the numbers and is not less than itself.
    e.position.x = NAN;
    EXPECT_TRUE(c < e);
    EXPECT_FALSE(e < c);
    EXPECT_FALSE(e < e);
}

TEST_F(GeometryTest, TangentsOfOneTriangle)
{
    struct Case
    {
        // Texture coordinates of the second and third vertex; the first stays at (0, 0). The flag
        // tells whether a tangent array is expected to exist afterwards.
        float ub, vb, uc, vc;
        Vec3 tangent, binormal;
        bool written;
    };
    const float root5 = std::sqrt(5.0f);
    // The edges run along x and y, so the tangent follows (vc, -vb) and the binormal (-uc, ub),
    // both turned round when the determinant ub * vc - uc * vb is negative. In the second row it
    // is -1, so (1, 0) becomes (-1, 0) and (0, -1) becomes (0, 1). In the third it is 1 * 2 - 2 *
    // 1 = 0, and the directions are still (2, -1) and (-2, 1).
    const Case cases[] = {
        {1, 0, 0, 1, Vec3(1, 0, 0), Vec3(0, 1, 0), true},
        {-1, 0, 0, 1, Vec3(-1, 0, 0), Vec3(0, 1, 0), true},
        // A zero determinant gives an infinite r, which is kept.
        {1, 1, 2, 2, Vec3(2 / root5, -1 / root5, 0), Vec3(-2 / root5, 1 / root5, 0), true},
        // Equal coordinates: both vectors vanish and the triangle is skipped.
        {0, 0, 0, 0, Vec3(), Vec3(), false},
    };
    for (const Case& c : cases)
    {
        Surface* s = Surface::Create();
        s->AddVertex(0, 0, 0);
        s->AddVertex(1, 0, 0, 0, 0, 0, c.ub, c.vb);
        s->AddVertex(0, 1, 0, 0, 0, 0, c.uc, c.vc);
        s->AddTriangle(0, 1, 2);
        EXPECT_TRUE(s->UpdateTangentsAndBinormals());
        // The flag is cleared even when the only triangle was skipped and no array was made; the
        // accessors then return zero vectors.
        EXPECT_FALSE(s->tangentsdirty);
        for (int v = 0; v < 3; ++v)
        {
            ExpectVec(s->GetVertexTangent(v), c.tangent.x, c.tangent.y, c.tangent.z);
            ExpectVec(s->GetVertexBinormal(v), c.binormal.x, c.binormal.y, c.binormal.z);
        }
        EXPECT_EQ(s->tangentarray != nullptr, c.written);
        s->Release();
    }
}

TEST_F(GeometryTest, WeldMergesEqualVerticesInIndexOrder)
{
    // Two triangles over a unit square: entries 2 and 3 are the same corner, and so are 1 and 4,
    // which leaves four different vertices.
    const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto& p : corners) surface->AddVertex(p[0], 0, p[1], 0, 1, 0, p[0], p[1]);
    // No index uses this seventh vertex, so welding drops it.
    surface->AddVertex(9, 9, 9);
    for (int v = 0; v < 6; ++v) surface->AddIndice(v);
    surface->WeldVertices(0);
    EXPECT_EQ(surface->CountVertices(), 4);
    // New numbers are given in the order the indices first meet a vertex: slots 3 and 4 find 2 and
    // 1 again, and slot 5 brings in number 3.
    EXPECT_EQ(Indices(), (std::vector<int>{0, 1, 2, 2, 1, 3}));
    ExpectVec(surface->GetVertexPosition(3), 1, 0, 1);
    // The test sets no tangents; welding leaves them built, along x because u grows with x. No
    // bone arrays appear, as the source had none.
    ExpectVec(surface->GetVertexTangent(0), 1, 0, 0);
    EXPECT_EQ(surface->boneweightsarray, nullptr);
}

TEST_F(GeometryTest, WeldWithToleranceTakesTheMean)
{
    struct Case
    {
        const char* name;
        Vertex a, b;
        float tolerance;
        int vertices;
    };
    // Each row is a pair of vertices with the count left after welding: 1 if they merged, 2 if
    // not. The second row shows that even a tolerance of 10 does not join different bones.
    std::vector<Case> cases(4);
    cases[0] = {"positions 0.05 apart", Vertex(), Vertex(), 0.1f, 1};
    cases[0].b.position = Vec3(0.05f, 0, 0);
    cases[1] = {"bone indices differ", Vertex(), Vertex(), 10, 2};
    cases[1].a.boneweights.x = 1;
    cases[1].b.boneweights.x = 1;
    cases[1].b.boneindices.x = 3;
    cases[2] = {"normals within 2", Vertex(), Vertex(), 2, 1};
    cases[2].a.normal = Vec3(1, 0, 0);
    cases[2].b.normal = Vec3(0, 1, 0);
    cases[3] = {"tolerance 0 is exact", Vertex(), Vertex(), 0, 2};
    cases[3].b.position = Vec3(1e-7f, 0, 0);
    for (const Case& c : cases)
    {
        Surface* s = Surface::Create();
        for (const Vertex* v : {&c.a, &c.b})
        {
            int n = s->AddVertex(v->position, v->normal, v->texcoords0, v->texcoords1, v->color);
            // Bones are set only for the row that has them, so the other rows weld surfaces
            // without bone arrays.
            if (v->boneweights.x > 0)
            {
                s->SetVertexBoneWeight(n, 0, v->boneweights.x);
                s->SetVertexBoneIndex(n, 0, v->boneindices.x);
            }
            s->AddIndice(n);
        }
        s->WeldVertices(c.tolerance);
        EXPECT_EQ(s->CountVertices(), c.vertices) << c.name;
        s->Release();
    }
    // The merged vertices' means.
    Surface* s = Surface::Create();
    s->AddVertex(0, 0, 0, 1, 0, 0);
    s->AddVertex(0.05f, 0, 0, 0, 1, 0);
    s->AddIndice(0);
    s->AddIndice(1);
    // A tolerance of 2 covers the normals, whose components differ by 1. The merged normal is the
    // plain mean (0.5, 0.5, 0) and is not brought back to unit length.
    s->WeldVertices(2);
    ExpectVec(s->GetVertexPosition(0), 0.025f, 0, 0);
    ExpectVec(s->GetVertexNormal(0), 0.5f, 0.5f, 0);
    EXPECT_EQ(s->GetVertexColor(0), Vec4(1, 1, 1, 1));
    s->Release();
}

TEST_F(GeometryTest, WeldKeepsBoneWeights)
{
    for (int n = 0; n < 3; ++n)
    {
        // Three different positions, so nothing merges at tolerance 0 and each vertex must come
        // out with its own bone.
        surface->AddVertex(float(n), 0, 0);
        surface->SetVertexBoneWeight(n, 1, 0.5f);
        surface->SetVertexBoneIndex(n, 1, 7 + n);
        surface->AddIndice(n);
    }
    surface->WeldVertices(0);
    ASSERT_EQ(surface->CountVertices(), 3);
    EXPECT_EQ(surface->GetVertexBoneIndex(2, 1), 9);
    // Weights are kept as bytes: 0.5 * 255 = 127.5 is stored as 128 and read back as 128 / 255.
    EXPECT_NEAR(surface->GetVertexBoneWeight(2, 1), 128 / 255.0f, 1e-6);
    EXPECT_EQ(surface->GetVertexBoneIndex(2, 0), 0);
}

TEST_F(GeometryTest, UnweldGivesEverySlotItsOwnVertex)
{
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& p : corners) surface->AddVertex(p[0], p[1], 0);
    // Slots 3, 4 and 5 point at vertices 2, 1 and 3. After unwelding, vertex n is a copy of what
    // slot n pointed at, so the tangent of old vertex 3 is looked for at 5 and the bone of old
    // vertex 1 at 4.
    for (int v : {0, 1, 2, 2, 1, 3}) surface->AddIndice(v);
    surface->SetVertexTangent(3, 0, 0, 1);
    surface->SetVertexBoneWeight(1, 0, 1);
    surface->SetVertexBoneIndex(1, 0, 4);
    surface->Unweld();
    EXPECT_EQ(surface->CountVertices(), 6);
    EXPECT_EQ(Indices(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ExpectVec(surface->GetVertexPosition(3), 0, 1, 0);
    ExpectVec(surface->GetVertexPosition(4), 1, 0, 0);
    ExpectVec(surface->GetVertexTangent(5), 0, 0, 1);
    EXPECT_EQ(surface->GetVertexBoneIndex(4, 0), 4);
}

TEST_F(GeometryTest, UnweldWidensBeforeNumbersPass65535)
{
#ifdef MORVANTIS_ADDRESS_CHECKS
    GTEST_SKIP() << "65538 vertices added one by one are quadratic under the sanitizer's realloc";
#endif
    for (int n = 0; n < 3; ++n) surface->AddVertex(float(n), 0, 0);
    // 21846 * 3 = 65538 slots on only three vertices: two bytes per index are enough until every
    // slot gets a vertex number of its own, the last being 65537.
    for (int t = 0; t < 21846; ++t) surface->AddTriangle(0, 1, 2);
    ASSERT_EQ(surface->bytesperindice, 2);
    surface->Unweld();
    EXPECT_EQ(surface->bytesperindice, 4);
    EXPECT_EQ(surface->CountVertices(), 65538);
    EXPECT_EQ(surface->GetIndiceVertex(65537), 65537);
    // 65537 leaves 2 when divided by 3, so the last slot held vertex 2, at x = 2.
    ExpectVec(surface->GetVertexPosition(65537), 2, 0, 0);
}

TEST_F(GeometryTest, SplitFacesCarriesFaceNormalsAndBones)
{
    SharedCube();
    surface->SetVertexBoneWeight(0, 2, 1);
    surface->SetVertexBoneIndex(0, 2, 6);
    surface->AddIndice(5);  // a slot after the last whole triangle
    surface->SplitFaces();
    // 12 triangles * 3 corners; the 37th slot belongs to no whole triangle and is gone.
    EXPECT_EQ(surface->CountVertices(), 36);
    EXPECT_EQ(surface->CountIndices(), 36);
    // The set compares floats by value, so 0 and -0 count as one and exactly six normals remain.
    std::set<std::vector<float>> normals;
    for (int v = 0; v < 36; ++v)
    {
        Vec3 n = surface->GetVertexNormal(v);
        EXPECT_TRUE(IsFaceNormal(n)) << v;
        normals.insert({n.x, n.y, n.z});
        EXPECT_EQ(surface->GetIndiceVertex(v), v);
    }
    EXPECT_EQ(normals.size(), 6u);
    // Slot 0 held corner 0, so new vertex 0 carries that corner's bone, in the same bone slot 2.
    EXPECT_EQ(surface->GetVertexBoneIndex(0, 2), 6);
    // Lines have no faces: nothing changes.
    Surface* lines = Surface::Create();
    lines->drawmode = Surface::Lines;
    lines->AddVertex(0, 0, 0);
    lines->AddVertex(1, 0, 0);
    lines->AddIndice(0);
    lines->AddIndice(1);
    lines->SplitFaces();
    EXPECT_EQ(lines->CountVertices(), 2);
    EXPECT_EQ(lines->CountIndices(), 2);
    lines->Release();
}

TEST_F(GeometryTest, SharedCubeNormalsPointOutOfTheCorners)
{
    SharedCube();
    surface->UpdateNormals();
    // Most corners are not used evenly. Corner 3 belongs to both triangles of the -z face but to
    // one each of +x and +y, so its sum runs along (1, 1, -2), which is about (0.41, 0.41, -0.82)
    // at unit length. The bound of 0.3 leaves room for that.
    for (int v = 0; v < 8; ++v)
    {
        Vec3 n = surface->GetVertexNormal(v);
        Vec3 p = surface->GetVertexPosition(v);
        EXPECT_NEAR(n.Length(), 1, 1e-5);
        // Each corner's sum leans outwards on all three axes.
        EXPECT_GT(n.x * p.x, 0.3f) << v;
        EXPECT_GT(n.y * p.y, 0.3f) << v;
        EXPECT_GT(n.z * p.z, 0.3f) << v;
    }
    // Corners 0 and 7 are used alike by all three faces: exactly (±0.577, ±0.577, ±0.577).
    ExpectVec(surface->GetVertexNormal(0), -0.57735f, -0.57735f, -0.57735f, 1e-4f);
    ExpectVec(surface->GetVertexNormal(7), 0.57735f, 0.57735f, 0.57735f, 1e-4f);
}

TEST_F(GeometryTest, FaceCubeNormalsPerMode)
{
    struct Case
    {
        const char* name;
        bool mode;
        float angle;
        int vertices;
        bool facenormals;
    };
    // With the mode off, normals are summed per vertex number, and the cube's faces share none.
    // With it on, vertices at the same position are smoothed together up to the angle. An angle of
    // 0 or less splits the surface into 12 * 3 = 36 vertices, and at 90 the cube's faces, which
    // meet at just 90 degrees, stay apart.
    const Case cases[] = {
        {"by vertex", false, 180, 24, true},
        {"full angle", true, 180, 24, false},
        {"faceted", true, 0, 36, true},
        {"faceted, negative", true, -5, 36, true},
        {"limited 90", true, 90, 24, true},
    };
    for (const Case& c : cases)
    {
        // Every row needs a fresh cube, since the faceted rows change the vertex count. The last
        // one is left for TearDown.
        surface->Release();
        surface = Surface::Create();
        FaceCube();
        surface->UpdateNormals(c.mode, 0.01f, c.angle);
        EXPECT_EQ(surface->CountVertices(), c.vertices) << c.name;
        for (int v = 0; v < surface->CountVertices(); ++v)
        {
            Vec3 n = surface->GetVertexNormal(v);
            if (c.facenormals)
            {
                EXPECT_TRUE(IsFaceNormal(n)) << c.name << " " << v;
            }
            else
            {
                // Averaged across the faces at the corner: outwards on every axis.
                Vec3 p = surface->GetVertexPosition(v);
                EXPECT_GT(n.x * p.x, 0.2f) << c.name << " " << v;
                EXPECT_GT(n.y * p.y, 0.2f) << c.name << " " << v;
                EXPECT_GT(n.z * p.z, 0.2f) << c.name << " " << v;
            }
        }
        // Updating the normals leaves tangents as well, in each of the modes.
        EXPECT_NE(surface->tangentarray, nullptr) << c.name;
    }
}

TEST_F(GeometryTest, TransformsMergingAndMapping)
{
    // Translation moves the bounds without UpdateAABB.
    surface->AddVertex(-1, -1, -1);
    surface->AddVertex(1, 1, 1);
    surface->TranslateVertices(0, 1, 0);
    ExpectVec(surface->GetAABB().min, -1, 0, -1);
    ExpectVec(surface->GetAABB().max, 1, 2, 1);

    // Add offsets the indices by the target's vertex count.
    Surface* quad = Surface::Plane(1, 1);
    Surface* target = Surface::Create();
    // Ten vertices of its own, so the plane's four become 10 to 13 and its indices 3, 2, 1, 2, 0,
    // 1 each grow by 10.
    for (int n = 0; n < 10; ++n) target->AddVertex(float(n), 0, 0);
    Mat4 move;
    move.SetTranslation(0, 5, 0);
    quad->Add(target, move);
    EXPECT_EQ(target->CountVertices(), 14);
    std::vector<int> indices;
    for (int i = 0; i < target->CountIndices(); ++i) indices.push_back(target->GetIndiceVertex(i));
    EXPECT_EQ(indices, (std::vector<int>{13, 12, 11, 12, 10, 11}));
    ExpectVec(target->GetVertexPosition(10), -0.5f, 5, -0.5f);
    // The translation lifts the positions by 5 but must not reach the normals.
    ExpectVec(target->GetVertexNormal(10), 0, 1, 0);

    // Positions only adds no other arrays.
    Surface* bare = Surface::Create();
    Mat4 identity;
    quad->AppendTo(bare, identity, identity, true);
    EXPECT_EQ(bare->CountVertices(), 4);
    EXPECT_EQ(bare->normalarray, nullptr);
    EXPECT_EQ(bare->texcoordsarray[0], nullptr);
    EXPECT_EQ(bare->CountIndices(), 6);

    // Mapping: mode 1 takes x and z, mode 3 the normalised direction, 5 only scales.
    Surface* points = Surface::Create();
    points->AddVertex(2, 5, 3, 0, 0, 0, 0.25f, 0.5f);
    points->AddVertex(0, 1, 0);
    points->AddVertex(0, -1, 0);
    points->MapTexCoords(1, identity, 0, 1, 1);
    EXPECT_EQ(points->GetVertexTexCoords(0).x, 2);
    EXPECT_EQ(points->GetVertexTexCoords(0).y, 3);
    // Written to the second set, so the first keeps the (2, 3) from mode 1 that the scaling below
    // starts from. Straight up gives (0.5, 1) and straight down has v = 2.
    points->MapTexCoords(3, identity, 1, 1, 1);
    EXPECT_NEAR(points->GetVertexTexCoords(1, 1).x, 0.5f, 1e-6);
    EXPECT_NEAR(points->GetVertexTexCoords(1, 1).y, 1.0f, 1e-6);
    EXPECT_NEAR(points->GetVertexTexCoords(2, 1).y, 2.0f, 1e-6);
    // Mode 5 multiplies what the set already holds: 2 * 2 = 4 and 3 * 3 = 9.
    points->MapTexCoords(5, identity, 0, 2, 3);
    EXPECT_EQ(points->GetVertexTexCoords(0).x, 4);
    EXPECT_EQ(points->GetVertexTexCoords(0).y, 9);

    // Box mapping gives each face of the cube the axes in its plane and welds again.
    surface->Release();
    surface = Surface::Create();
    SharedCube();
    // A corner gets (z, y), (x, z) and (x, y) from its three faces and keeps one vertex for each
    // different pair. Corners 0 and 7 have three equal pairs and keep one. Corners 3 and 4 have
    // three different pairs: (1, 1, -1) gives (-1, 1), (1, -1) and (1, 1). The other four have
    // two, so 2 * 1 + 2 * 3 + 4 * 2 = 16.
    surface->MapTexCoords(2, identity, 0, 1, 1);
    // Corners whose faces gave them the same coordinates weld back into one.
    EXPECT_EQ(surface->CountVertices(), 16);
    for (int t = 0; t < surface->CountTriangles(); ++t)
    {
        Vec3 n = surface->GetTriangleNormal(t);
        for (int k = 0; k < 3; ++k)
        {
            int v = surface->GetTriangleVertex(t, k);
            Vec3 p = surface->GetVertexPosition(v);
            Vec2 uv = surface->GetVertexTexCoords(v);
            // The axis the normal runs along is left out, and the two others give u and v.
            Vec2 expected = std::fabs(n.x) > 0.5f ? Vec2(p.z, p.y) : std::fabs(n.y) > 0.5f ? Vec2(p.x, p.z) : Vec2(p.x, p.y);
            EXPECT_EQ(uv.x, expected.x);
            EXPECT_EQ(uv.y, expected.y);
        }
    }
    quad->Release();
    target->Release();
    bare->Release();
    points->Release();
}

TEST_F(GeometryTest, BoneMatricesPerSlot)
{
    Mat4 identity, bone, bind, moved;
    // The bind matrix is the inverse of the bone's resting place, so a bone that has not moved
    // multiplies out to identity.
    bone.SetTranslation(1, 2, 3);
    bind = bone.Inverse();
    moved.SetTranslation(1, 5, 3);
    float skins[3][16] = {};
    // Three slots, of which the middle one stays empty, as in a skeleton with a gap.
    std::vector<BoneSlot> skeleton(3);
    skeleton[0] = {&bone, &bind, skins[0]};
    skeleton[2] = {&moved, &bind, skins[2]};
    // The 7s mark floats that nobody writes. 20 of them cover slot 0 and the first four floats of
    // slot 1.
    std::vector<float> matrices(20, 7.0f);

    // No bone-index array: nothing is touched.
    surface->AddVertex(0, 0, 0);
    surface->UpdateBoneMatrices(identity, skeleton, matrices, 400, false);
    EXPECT_EQ(matrices.size(), 20u);

    // Setting an index creates the bone-index array, so the same call now fills the matrices: 3
    // slots * 16 floats = 48.
    surface->SetVertexBoneIndex(0, 0, 2);
    surface->UpdateBoneMatrices(identity, skeleton, matrices, 400, false);
    ASSERT_EQ(matrices.size(), 48u);
    // Slot 0 rests in its bind pose: identity rows and no translation; the w floats stay unwritten.
    const float rest[] = {1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 0, 0, 0, 7};
    for (int n = 0; n < 16; ++n) EXPECT_EQ(matrices[size_t(n)], rest[n]) << n;
    // The empty slot keeps its floats, new ones 0; slot 2 moved 3 up.
    for (int n = 16; n < 32; ++n) EXPECT_EQ(matrices[size_t(n)], n < 20 ? 7.0f : 0.0f) << n;
    // Float 13 of a matrix is its y translation: 5 from the moved bone less 2 from the bind pose
    // is 3. At GLSL 4.00 the result goes to the array only, so the bone's own skin matrix is still
    // 0.
    EXPECT_EQ(matrices[32 + 13], 3.0f);
    EXPECT_EQ(skins[2][13], 0.0f);

    // Below GLSL 4.00 the bones hold the matrices and the array only grows.
    std::vector<float> old;
    // The roles swap here: the array is brought to 48 zeros without matrices in it, and slot 2's
    // skin matrix receives the 3.
    surface->UpdateBoneMatrices(identity, skeleton, old, 330, false);
    EXPECT_EQ(old, std::vector<float>(48, 0.0f));
    EXPECT_EQ(skins[2][13], 3.0f);

    // Slots past 256 are cut.
    std::vector<BoneSlot> large(300);
    // 300 empty slots write no matrices, so only the size shows the limit: 256 * 16 = 4096 floats.
    surface->UpdateBoneMatrices(identity, large, matrices, 400, false);
    EXPECT_EQ(matrices.size(), 256u * 16);
}
