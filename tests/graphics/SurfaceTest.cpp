// Surfaces: vertex storage, colours, indices and their widening, primitives, serialisation,
// the vertex and index array records, and the fatal misuses (in a child process).
#include "EngineDriver.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Checks a surface's vertex, colour and index storage by calling its methods and then reading
    // both the getters and the raw banks behind them. SetUp runs the base fixture and then makes a
    // fresh surface, which the fixture releases after the test, so a test that swaps the pointer
    // must release the old surface first. Small helpers turn index arrays and banks into plain
    // vectors, so that one comparison covers a whole array. Serialisation tests write to a bank
    // and read it back into a second surface. The misuse cases run in a child process, because
    // each one is expected to end it.
    class SurfaceTest : public EngineDriverTest
    {
    protected:
        Surface* surface = nullptr;
        void SetUp() override
        {
            EngineDriverTest::SetUp();
            surface = Surface::Create();
        }
        // Releases whatever the pointer holds by then, so a test may put another surface in its
        // place, as PlaneOneByOne does.
        void TearDown() override { surface->Release(); }
    };

    // Reads through GetIndiceVertex and not from the bank, so the same expected vector holds
    // whether the indices are stored in 1, 2 or 4 bytes.
    std::vector<int> Indices(Surface* surface)
    {
        std::vector<int> result;
        for (int i = 0; i < surface->CountIndices(); ++i) result.push_back(surface->GetIndiceVertex(i));
        return result;
    }

    std::vector<int> Ints(Bank* bank)
    {
        std::vector<int> result;
        // Whole ints are taken and a tail of one to three bytes is left out: a bank of 52 bytes
        // gives 13 values.
        for (int pos = 0; pos + 4 <= bank->size; pos += 4) result.push_back(bank->PeekInt(pos));
        return result;
    }

    // Vertices (n, 0, 0) for n below count, written in one go as the model reader does: adding them
    // one by one is quadratic under the address sanitizer's realloc.
    void FillPositions(Surface* surface, int count)
    {
        // The pointer is assigned directly, so call this on a surface that has no position array
        // yet.
        surface->positionarray = GraphicsDriver::current->CreateVertexArray(VertexArray::Position, VertexArray::Float, 3);
        Bank* data = surface->positionarray->data;
        // Three floats make 12 bytes a vertex. The loop pokes x alone, so y and z rely on the
        // Clear before it.
        data->Resize(count * 12);
        data->Clear();
        for (int n = 0; n < count; ++n) data->PokeFloat(n * 12, float(n));
    }

    void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }
}

TEST_F(SurfaceTest, DefaultAttributesMakeOnlyThePositionArray)
{
    // AddVertex returns the index of the new vertex, so the first one gives 0.
    EXPECT_EQ(surface->AddVertex(1, 2, 3), 0);
    EXPECT_NE(surface->positionarray, nullptr);
    EXPECT_EQ(surface->normalarray, nullptr);
    EXPECT_EQ(surface->texcoordsarray[0], nullptr);
    EXPECT_EQ(surface->colorarray, nullptr);
    // Getters work without their array: a missing normal reads as zeros and a missing colour as
    // opaque white.
    ExpectVec(surface->GetVertexNormal(0), 0, 0, 0);
    Vec4 white = surface->GetVertexColor(0);
    EXPECT_EQ(white, Vec4(1, 1, 1, 1));
    EXPECT_TRUE(surface->boundsdirty);
    EXPECT_TRUE(surface->tangentsdirty);
}

TEST_F(SurfaceTest, ColourIsStoredInvertedAndCreatedWhite)
{
    for (int n = 0; n < 3; ++n) surface->AddVertex(float(n), 0, 0);
    // Colouring one vertex makes the array for all three, 3 * 4 = 12 bytes, so vertex 2 starts at
    // byte 8.
    surface->SetVertexColor(2, Vec4(1, 0, 0, 1));
    ASSERT_NE(surface->colorarray, nullptr);
    Bank* data = surface->colorarray->data;
    ASSERT_EQ(data->size, 12);
    // Red 1 is stored as 255 - 255 = 0, and green and blue 0 as 255. Alpha is not inverted: 1 is
    // stored as 255.
    EXPECT_EQ(data->PeekByte(8), 0);
    EXPECT_EQ(data->PeekByte(9), 255);
    EXPECT_EQ(data->PeekByte(10), 255);
    EXPECT_EQ(data->PeekByte(11), 255);
    EXPECT_EQ(surface->GetVertexColor(0), Vec4(1, 1, 1, 1));
    EXPECT_EQ(surface->GetVertexColor(1), Vec4(1, 1, 1, 1));
    EXPECT_EQ(surface->GetVertexColor(2), Vec4(1, 0, 0, 1));
    // A later vertex added with a colour keeps the earlier ones white.
    surface->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0.5f);
    Vec4 c = surface->GetVertexColor(3);
    EXPECT_NEAR(c.x, 0, 1e-6);
    EXPECT_NEAR(c.y, 1, 1e-6);
    // Alpha 0.5 gives 127.5, which is stored as 128, so it reads back as 128 / 255 and not as
    // exactly 0.5.
    EXPECT_NEAR(c.w, 128 / 255.0f, 1e-6);
    // Out of range: SetVertexColor keeps the low byte unclamped, AddVertex clamps; NaN stores 0.
    surface->SetVertexColor(0, 2, -1, NAN, INFINITY);
    // Red 2 is 510, whose low byte is 254, stored inverted as 1. Green -1 is -255, whose low byte
    // is 1, stored as 254.
    EXPECT_EQ(surface->colorarray->data->PeekByte(0), 1);
    EXPECT_EQ(surface->colorarray->data->PeekByte(1), 254);
    EXPECT_EQ(surface->colorarray->data->PeekByte(2), 0);
    EXPECT_EQ(surface->colorarray->data->PeekByte(3), 0);
    surface->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, -1, NAN, 0.5f);
    // Vertex 4 starts at byte 16. Red 2 clamps to 1 and is stored as 0, green -1 clamps to 0 and
    // is stored as 255. The NaN blue is stored as 255 here, where SetVertexColor stored 0.
    EXPECT_EQ(surface->colorarray->data->PeekByte(16), 0);
    EXPECT_EQ(surface->colorarray->data->PeekByte(17), 255);
    EXPECT_EQ(surface->colorarray->data->PeekByte(18), 255);
}

TEST_F(SurfaceTest, IndicesWidenAbove65535AndReadUnchanged)
{
    // An index must name an existing vertex, so 69999 needs 70000 of them.
    FillPositions(surface, 70000);
    // 65535 is the largest value that fits 16 bits, so these four stay at two bytes each, 8 bytes
    // in all.
    const std::vector<int> early = {0, 65535, 7, 12345};
    for (int v : early) surface->AddIndice(v);
    EXPECT_EQ(surface->bytesperindice, 2);
    EXPECT_EQ(surface->indicearray->data->size, 8);
    // AddIndice returns the position of the new index, here 4. The four old indices are rewritten
    // at the new width, which makes 5 * 4 = 20 bytes.
    EXPECT_EQ(surface->AddIndice(69999), 4);
    EXPECT_EQ(surface->bytesperindice, 4);
    EXPECT_EQ(surface->indicearray->data->size, 20);
    EXPECT_EQ(Indices(surface), (std::vector<int>{0, 65535, 7, 12345, 69999}));
    // A small value added after the widening must be written at the new width too, or it would not
    // read back as 3.
    surface->AddIndice(3);
    EXPECT_EQ(surface->GetIndiceVertex(5), 3);
}

TEST_F(SurfaceTest, ByteIndicesWidenTo16Bits)
{
    FillPositions(surface, 300);
    // Byte indices are set up by hand here, so bytesperindice and the bank size must be kept in
    // step: four indices, one byte each.
    surface->indicearray = GraphicsDriver::current->CreateIndiceArray(7, 4);
    surface->bytesperindice = 1;
    // 255 shows that bytes are widened as unsigned values; taken as signed it would come back as
    // -1.
    const unsigned char bytes[] = {0, 1, 255, 7};
    surface->indicearray->data->Resize(4);
    surface->indicearray->data->Poke(0, bytes, 4);
    surface->WidenByteIndices();
    EXPECT_EQ(surface->bytesperindice, 2);
    EXPECT_EQ(Indices(surface), (std::vector<int>{0, 1, 255, 7}));
    // 299 does not fit a byte and would be cut to 43, so reading it back proves that appends use
    // the 16-bit width.
    surface->AddIndice(299);
    EXPECT_EQ(surface->GetIndiceVertex(4), 299);
}

TEST_F(SurfaceTest, PlaneOneByOne)
{
    // The fixture's surface is released before the pointer is replaced; TearDown then releases the
    // plane.
    surface->Release();
    surface = Surface::Plane(1, 1);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->CountVertices(), 4);
    ASSERT_EQ(surface->CountTriangles(), 2);
    // The two triangles share the edge between vertices 1 and 2, which is why four vertices are
    // enough.
    EXPECT_EQ(Indices(surface), (std::vector<int>{3, 2, 1, 2, 0, 1}));
    surface->UpdateAABB();
    // The plane is centred on the origin and lies flat at y 0, so a size of 1 reaches 0.5 to each
    // side.
    ExpectVec(surface->GetAABB().min, -0.5f, 0, -0.5f);
    ExpectVec(surface->GetAABB().max, 0.5f, 0, 0.5f);
    ExpectVec(surface->GetVertexNormal(0), 0, 1, 0);
    // A size of zero gives null and no empty surface, so callers have to check the result.
    EXPECT_EQ(Surface::Plane(0, 1), nullptr);
}

TEST_F(SurfaceTest, FlagsUpdateAndClear)
{
    // A new material starts with one reference, held by the test; SetMaterial adds the surface's
    // own.
    Material* material = new Material;
    surface->SetMaterial(material);
    surface->AddVertex(0, 0, 0, 0, 1, 0, 0, 0);
    surface->AddVertex(1, 0, 0, 0, 1, 0, 1, 0);
    surface->AddVertex(0, 0, 1, 0, 1, 0, 0, 1);
    surface->AddTriangle(0, 1, 2);
    // Update clears all three flags and makes the tangent array, which nothing above has set.
    surface->Update();
    EXPECT_FALSE(surface->boundsdirty);
    EXPECT_FALSE(surface->boundschanged);
    EXPECT_FALSE(surface->tangentsdirty);
    EXPECT_NE(surface->tangentarray, nullptr);
    // A vertex inside the bounds leaves them valid; one outside or a moved one does not.
    surface->AddVertex(0.5f, 0, 0.5f);
    // The box spans 0 to 1 in x and z, so (0.5, 0, 0.5) fits and needs no new bounds. The
    // boundschanged flag is raised all the same, and the tangents are out of date after the
    // append.
    EXPECT_FALSE(surface->boundsdirty);
    EXPECT_TRUE(surface->boundschanged);
    EXPECT_TRUE(surface->tangentsdirty);
    surface->AddVertex(0, 5, 0);
    EXPECT_TRUE(surface->boundsdirty);
    surface->UpdateAABB();
    // Vertex 0 is already at the origin, so this shows that the setter marks the bounds dirty even
    // when the position stays the same.
    surface->SetVertexPosition(0, 0, 0, 0);
    EXPECT_TRUE(surface->boundsdirty);
    // Both flags are lowered first, so that finding them raised can only be the work of
    // SetModified.
    surface->positionarray->modified = false;
    surface->tangentarray->modified = false;
    surface->SetModified();
    EXPECT_TRUE(surface->positionarray->modified);
    EXPECT_TRUE(surface->tangentarray->modified);

    // Clear keeps the position array object and the material but drops the normal, tangent and
    // index arrays. The next vertex is numbered from 0 again.
    surface->Clear();
    EXPECT_EQ(surface->CountVertices(), 0);
    EXPECT_NE(surface->positionarray, nullptr);
    EXPECT_EQ(surface->normalarray, nullptr);
    EXPECT_EQ(surface->tangentarray, nullptr);
    EXPECT_EQ(surface->indicearray, nullptr);
    EXPECT_EQ(surface->GetMaterial(), material);
    EXPECT_EQ(surface->AddVertex(3, 3, 3), 0);
    // Unsetting the material gives back the surface's reference, which leaves the test's own to
    // release.
    surface->SetMaterial(nullptr);
    EXPECT_EQ(material->GetRefCount(), 1);
    material->Release();
}

TEST_F(SurfaceTest, PrimitiveCountsFollowTheDrawMode)
{
    for (int n = 0; n < 4; ++n) surface->AddVertex(float(n), 0, 0);
    // AddTriangle returns the number of the triangle, not the position of its first index.
    EXPECT_EQ(surface->AddTriangle(0, 1, 2), 0);
    EXPECT_EQ(surface->AddTriangle(1, 2, 3), 1);
    struct Case { int drawmode, vertices, primitives, triangles; };
    // The same six indices are divided by the size of one primitive: 6 / 3 = 2, 6 / 2 = 3, 6 / 1 =
    // 6, and 6 / 4 = 1 with the remainder dropped. The unknown mode 7 has size 0 and must give 0
    // primitives without a division. Triangles are counted in mode 1 alone.
    for (Case c : {Case{1, 3, 2, 2}, Case{2, 2, 3, 0}, Case{3, 1, 6, 0}, Case{4, 4, 1, 0}, Case{7, 0, 0, 0}})
    {
        surface->drawmode = c.drawmode;
        EXPECT_EQ(surface->GetPrimitiveVertexCount(), c.vertices) << c.drawmode;
        EXPECT_EQ(surface->CountPrimitives(), c.primitives) << c.drawmode;
        EXPECT_EQ(surface->CountTriangles(), c.triangles) << c.drawmode;
    }
}

TEST_F(SurfaceTest, FlipNormalsReversesWindingAndNegatesNormals)
{
    surface->AddVertex(0, 0, 0, 0, 1, 0);
    surface->AddVertex(1, 0, 0, 0, 1, 0);
    surface->AddVertex(0, 0, 1, 0, 1, 0);
    surface->AddTriangle(0, 1, 2);
    surface->FlipNormals();
    // Winding turns round by reversing the order within the triangle, so 0, 1, 2 becomes 2, 1, 0.
    // The normals are negated with it, to keep facing the same side as the triangle.
    EXPECT_EQ(Indices(surface), (std::vector<int>{2, 1, 0}));
    ExpectVec(surface->GetVertexNormal(1), 0, -1, 0);
}

TEST_F(SurfaceTest, SerialisedSurfaceKeepsPositionsAndIndices)
{
    // Giving y twice the value of x means that swapped or shifted components would show: vertex 2
    // must come back as (2, 4, 0).
    for (int n = 0; n < 3; ++n) surface->AddVertex(float(n), float(n) * 2, 0);
    surface->AddTriangle(2, 0, 1);
    Bank* bank = Bank::Create(0);
    BankStream* out = BankStream::Create(bank);
    surface->Serialize(out);
    // 1 array; position record 0, 3, 8, 36 and nine floats; index flag 1 and the 6 index bytes.
    ASSERT_EQ(bank->size, 4 + 16 + 36 + 4 + 4 + 6);
    EXPECT_EQ(bank->PeekInt(0), 1);
    EXPECT_EQ(bank->PeekInt(4), 0);
    EXPECT_EQ(bank->PeekInt(8), 3);
    EXPECT_EQ(bank->PeekInt(12), 8);
    EXPECT_EQ(bank->PeekInt(16), 36);
    // The count takes bytes 0 to 3, the record header 4 to 19 and the floats 20 to 55. That puts
    // the index flag at 56, the index size at 60 and the indices from 64.
    EXPECT_EQ(bank->PeekInt(56), 1);
    EXPECT_EQ(bank->PeekInt(60), 6);
    out->Release();

    Surface* copy = Surface::Create();
    BankStream* in = BankStream::Create(bank);
    copy->Deserialize(in);
    EXPECT_EQ(copy->CountVertices(), 3);
    ExpectVec(copy->GetVertexPosition(2), 2, 4, 0);
    EXPECT_EQ(Indices(copy), (std::vector<int>{2, 0, 1}));
    // The reader must stop exactly at the end of the bank; stopping short or running on would
    // misplace whatever followed the surface in a longer stream.
    EXPECT_EQ(in->GetPos(), bank->size);
    in->Release();
    copy->Release();
    bank->Release();
}

TEST_F(SurfaceTest, SerialisedWideIndicesStayWide)
{
    // The highest index, 65539, is past 65535, so the surface holds 4-byte indices before it is
    // written.
    FillPositions(surface, 65540);
    surface->AddTriangle(65539, 1, 0);
    // Setting one normal makes the normal array, so this stream carries two vertex arrays ahead of
    // the indices.
    surface->SetVertexNormal(0, 0, 1, 0);
    Bank* bank = Bank::Create(0);
    BankStream* stream = BankStream::Create(bank);
    surface->Serialize(stream);
    // The same stream is used for reading, so it has to be rewound to the start of the surface
    // first.
    stream->Seek(0);
    Surface* copy = Surface::Create();
    copy->Deserialize(stream);
    EXPECT_EQ(copy->bytesperindice, 4);
    EXPECT_EQ(Indices(copy), (std::vector<int>{65539, 1, 0}));
    ExpectVec(copy->GetVertexNormal(0), 0, 1, 0);
    stream->Release();
    copy->Release();
    bank->Release();
}

TEST_F(SurfaceTest, HostileSurfaceRecordsAreDropped)
{
    // The ints are the whole stream, and the other fields are what must be left after reading it.
    struct Case
    {
        const char* name;
        std::vector<int> ints;
        int vertices, indices;
        bool normals;
    };
    // Each stream is an array count, then per array its attribute, components, type, byte size and
    // data, then an index flag, a byte size and the indices. In the last case the single int 0
    // fills 4 bytes and so reads as two 16-bit indices, both 0.
    const std::vector<Case> cases = {
        // Positions of 2 vertices, normals of 1: the normals go.
        {"short normals", {2, 0, 3, 8, 24, 0, 0, 0, 0, 0, 0, 1, 3, 8, 12, 0, 0, 0, 0}, 2, 0, false},
        // Normals described as bytes.
        {"wrong format", {2, 0, 3, 8, 12, 0, 0, 0, 1, 3, 2, 12, 0, 0, 0, 0}, 1, 0, false},
        // An index past the vertices.
        {"index past end", {1, 0, 3, 8, 12, 0, 0, 0, 1, 4, 5}, 1, 0, false},
        // A huge array count with no data behind it.
        {"forged count", {2000000000, 0, 3, 8, 12, 0, 0, 0}, 1, 0, false},
        // A bank size past the stream.
        {"forged size", {1, 0, 3, 8, 1000000}, 0, 0, false},
        // An unknown attribute is read and skipped.
        {"unknown attribute", {2, 4, 3, 8, 12, 0, 0, 0, 0, 3, 8, 12, 0, 0, 0, 1, 4, 0}, 1, 2, false},
    };
    for (const Case& c : cases)
    {
        Bank* bank = Bank::Create(int(c.ints.size() * 4));
        for (size_t n = 0; n < c.ints.size(); ++n) bank->PokeInt(int(n * 4), c.ints[n]);
        BankStream* stream = BankStream::Create(bank, true);
        Surface* read = Surface::Create();
        read->Deserialize(stream);
        // A bad record costs its own array and no more: a surface with broken normals or indices
        // keeps its positions.
        EXPECT_EQ(read->CountVertices(), c.vertices) << c.name;
        EXPECT_EQ(read->CountIndices(), c.indices) << c.name;
        EXPECT_EQ(read->normalarray != nullptr, c.normals) << c.name;
        stream->Release();
        read->Release();
    }
}

TEST_F(SurfaceTest, ArrayRecords)
{
    VertexArray* positions = GraphicsDriver::current->CreateVertexArray(0, VertexArray::Float, 3);
    positions->data->Resize(36);
    for (int n = 0; n < 9; ++n) positions->data->PokeFloat(n * 4, float(n));
    VertexArray* colours = GraphicsDriver::current->CreateVertexArray(5, VertexArray::UnsignedByte, 4);
    Bank* bank = Bank::Create(0);
    BankStream* stream = BankStream::Create(bank);
    positions->Write(stream);
    // The header is four ints, 16 bytes, followed by 36 bytes of floats.
    EXPECT_EQ(bank->size, 52);
    // The floats are compared by their bit patterns: 1065353216 is 1.0f and 1073741824 is 2.0f.
    EXPECT_EQ(Ints(bank), (std::vector<int>{0, 3, 8, 36, 0, 1065353216, 1073741824, 1077936128, 1082130432,
                                            1084227584, 1086324736, 1088421888, 1090519040}));
    // An array without data still writes its header, so the bank grows by 16 bytes, and the last
    // int is a size of 0.
    colours->Write(stream);
    EXPECT_EQ(bank->size, 68);
    EXPECT_EQ(bank->PeekInt(52), 5);
    EXPECT_EQ(bank->PeekInt(56), 4);
    EXPECT_EQ(bank->PeekInt(60), 2);
    EXPECT_EQ(bank->PeekInt(64), 0);

    // The array starts with no type and no components, and with modified lowered, so the values
    // checked below must come from Read.
    VertexArray* blank = GraphicsDriver::current->CreateVertexArray(0, 0, 0);
    blank->modified = false;
    stream->Seek(0);
    blank->Read(stream);
    EXPECT_TRUE(blank->modified);
    EXPECT_EQ(blank->index, 0);
    EXPECT_EQ(blank->components, 3);
    EXPECT_EQ(blank->type, 8);
    EXPECT_EQ(blank->data->size, 36);
    // Byte 32 is where the ninth and last float starts, so this shows that the data was read to
    // its end.
    EXPECT_EQ(blank->data->PeekFloat(32), 8.0f);
    // These arrays were never given to a surface, so the test deletes them itself.
    delete blank;
    delete positions;
    delete colours;
    stream->Release();
    bank->Release();
}

TEST_F(SurfaceTest, CopyToCarriesArraysMaterialAndWidth)
{
    Material* material = new Material;
    surface->SetMaterial(material);
    EXPECT_EQ(material->GetRefCount(), 2);
    for (int n = 0; n < 3; ++n) surface->AddVertex(float(n), 0, 0, 0, 0, 1, 0.5f, 0.5f);
    surface->AddTriangle(0, 1, 2);
    Surface* copy = surface->Copy();
    EXPECT_EQ(copy->GetMaterial(), material);
    EXPECT_EQ(copy->CountVertices(), 3);
    EXPECT_EQ(Indices(copy), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(copy->GetVertexTexCoords(2).x, 0.5f);
    // The copy has arrays of its own, while the material is the same object with one more
    // reference.
    EXPECT_NE(copy->positionarray, surface->positionarray);
    copy->Release();
    // The copy's reference went with the copy and this drops the test's. The surface still holds
    // the last one, so the material can be read on the next line.
    material->Release();
    EXPECT_EQ(material->GetRefCount(), 1);
}

namespace
{
    // The bytes of an attribute array, or "none" when the surface has no such array.
    std::string ArrayBytes(VertexArray* array)
    {
        // A missing array gives a different text from an empty one, so a surface that made an
        // array too early does not pass as equal.
        if (!array) return "none";
        // The length is passed so that zero bytes are kept, and the literal stands in when an
        // empty bank has no buffer.
        return std::string(array->data->buf ? array->data->buf : "", size_t(array->data->size));
    }

    void ExpectSameArrays(Surface* a, Surface* b, const std::string& label)
    {
        VertexArray* left[] = {a->positionarray, a->normalarray, a->texcoordsarray[0], a->texcoordsarray[1],
                               a->colorarray, a->binormalarray, a->tangentarray};
        VertexArray* right[] = {b->positionarray, b->normalarray, b->texcoordsarray[0], b->texcoordsarray[1],
                                b->colorarray, b->binormalarray, b->tangentarray};
        // Bytes are compared and not floats, because a NaN never equals itself as a float.
        for (int k = 0; k < 7; ++k) EXPECT_EQ(ArrayBytes(left[k]), ArrayBytes(right[k])) << label << ", array " << k;
        EXPECT_EQ(Indices(a), Indices(b)) << label;
        EXPECT_EQ(a->bytesperindice, b->bytesperindice) << label;
        EXPECT_EQ(a->boundsdirty, b->boundsdirty) << label;
    }
}

// Bulk appends leave a surface exactly as vertex-at-a-time ones: arrays made only by a value that
// would make them (zeros before), colours stored as AddVertex stores them, indices widened alike.
TEST_F(SurfaceTest, BulkAppendMatchesOneAtATime)
{
    // An empty vector means that the batch leaves the attribute out, which reaches AddVertices as
    // null.
    struct Batch
    {
        std::vector<float> positions, normals, texcoords0, texcoords1, colors, binormals, tangents;
    };
    // An empty vector's data() need not be null, so null is chosen explicitly.
    auto data = [](std::vector<float>& v) { return v.empty() ? nullptr : v.data(); };
    const std::vector<Batch> batches = {
        // Zero normals and binormals make no arrays; the third vertex's second set and the second
        // vertex's colour make theirs.
        {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {0, 0, 0, 0, 0.5f, 0.25f},
         {1, 1, 1, 1, 0.2f, 0.4f, 0.6f, 0.8f, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // Null attributes on a surface that has the arrays: zeros, and white.
        {{-1, -1, -1, 2, 2, 2}, {}, {}, {}, {}, {}, {}},
        // A normal after vertices without one, a NaN texture coordinate.
        {{0.5f, 0.5f, 0.5f}, {0, 1, 0}, {std::nanf(""), 0}, {}, {}, {0, 0, 1}, {}},
    };
    Surface* single = Surface::Create();
    for (size_t n = 0; n < batches.size(); ++n)
    {
        Batch b = batches[n];
        int count = int(b.positions.size() / 3);
        surface->AddVertices(count, b.positions.data(), data(b.normals), data(b.texcoords0), data(b.texcoords1),
                             data(b.colors), data(b.binormals), data(b.tangents));
        for (int v = 0; v < count; ++v)
        {
            // Picks component i of vertex v, or the default when the attribute is left out. In the
            // first batch the second texture set has width 2, so vertex 2, component 1 is element
            // 5, which is 0.25. Colours default to 1, the rest to 0.
            auto at = [v](const std::vector<float>& values, int width, int i, float otherwise) {
                return values.empty() ? otherwise : values[size_t(v * width + i)];
            };
            int k = single->AddVertex(b.positions[size_t(v) * 3], b.positions[size_t(v) * 3 + 1], b.positions[size_t(v) * 3 + 2],
                                      at(b.normals, 3, 0, 0), at(b.normals, 3, 1, 0), at(b.normals, 3, 2, 0),
                                      at(b.texcoords0, 2, 0, 0), at(b.texcoords0, 2, 1, 0), at(b.texcoords1, 2, 0, 0),
                                      at(b.texcoords1, 2, 1, 0), at(b.colors, 4, 0, 1), at(b.colors, 4, 1, 1),
                                      at(b.colors, 4, 2, 1), at(b.colors, 4, 3, 1));
            // AddVertex takes no binormal or tangent, so they are set afterwards. Zeros are passed
            // as well, and must not make an array.
            single->SetVertexBinormal(k, at(b.binormals, 3, 0, 0), at(b.binormals, 3, 1, 0), at(b.binormals, 3, 2, 0));
            single->SetVertexTangent(k, at(b.tangents, 3, 0, 0), at(b.tangents, 3, 1, 0), at(b.tangents, 3, 2, 0));
        }
        // The last argument is added to each index, so batch 2 appends 2, 3 and 4, all below the
        // six vertices present by then.
        surface->AddIndices(3, std::vector<int>{0, 1, 2}.data(), int(n));
        for (int i : {0, 1, 2}) single->AddIndice(int(n) + i);
        // Comparing after every batch shows which one first made the surfaces differ.
        ExpectSameArrays(surface, single, "after batch " + std::to_string(n));
    }
    // An index above 65535 widens what is there, in bulk as one at a time.
    std::vector<float> far(70000 * 3, 0.0f);
    // Both surfaces get these vertices in bulk, since only the index path is under test from here
    // on.
    surface->AddVertices(70000, far.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    single->AddVertices(70000, far.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The wide value sits in the middle, so the single surface widens partway through while the
    // bulk call sees all three at once; both must end with the same bytes.
    std::vector<int> wide = {3, 69000, 5};
    surface->AddIndices(3, wide.data(), 0);
    for (int i : wide) single->AddIndice(i);
    EXPECT_EQ(surface->bytesperindice, 4);
    ExpectSameArrays(surface, single, "after widening");
    single->Release();
}

TEST(SurfaceFatal, MisusesEndTheProcessWithTheirMessage)
{
    struct Case { const char* name; const char* message; };
    const Case cases[] = {
        {"addindice-negative", "Invalid vertex indice."},
        {"addindice-count", "Invalid vertex indice."},
        {"vertex-position", "Invalid vertex indice."},
        {"vertex-color", "Invalid vertex indice."},
        {"triangle-vertex", "Invalid vertex indice."},
        {"setindice-none", "Indice array does not exist."},
        {"boneweight", "Assert failed."},
        {"texture-32", "Texture index out of range."},
        {"texture-negative", "Texture index out of range."},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        // Each case gets a process of its own, since the error that it provokes ends the program.
        RunResult result = RunProgram({ProbePath("GraphicsProbe"), c.name}, folder.Path());
        // The status is checked along with the message, because the message alone would not show
        // that the program stopped there.
        EXPECT_EQ(result.status, 1) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find(std::string("Error: ") + c.message), std::string::npos)
            << c.name << ": " << result.output;
    }
}
