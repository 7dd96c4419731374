// One drawable piece of a mesh: vertex arrays, indices, material and bounds, with the per-vertex
// and per-index operations. The whole-surface geometry operations are in SurfaceGeometry.cpp, the
// pick mesh and picks in SurfacePick.cpp.
#include "graphics/Surface.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/Batch.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "graphics/VertexArray.h"
#include "math/Math.h"
#include "math/Triangle.h"
#include "entities/Camera.h"
#include "render/GraphicsDriver.h"
#include "render/TextureUnits.h"
#include "scene/PickInfo.h"
#include "scene/World.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Morvantis
{
    // Allocated once and not destroyed at exit, so a surface that is itself destroyed late, during
    // static destruction, can still take itself out of the list.
    std::list<Surface*>& Surface::list = *new std::list<Surface*>;

    namespace
    {
        // Resizes and zero-fills what was added.
        void Grow(Bank* bank, int size)
        {
            // The old size has to be read before Resize changes it. The zero fill is what gives
            // vertices from before an attribute existed their default: zero vectors, and white in
            // the inverted colour bytes.
            int old = bank->size;
            bank->Resize(size);
            if (size > old) memset(bank->buf + old, 0, size - old);
        }

        void PokeVec3(VertexArray* array, int v, float x, float y, float z)
        {
            // A vertex takes three floats, 12 bytes, so vertex 5 is written at bytes 60, 64 and
            // 68. Nothing is checked against the surface here; callers check the vertex or grow
            // the array first.
            array->data->PokeFloat(v * 12, x);
            array->data->PokeFloat(v * 12 + 4, y);
            array->data->PokeFloat(v * 12 + 8, z);
        }

        Vec3 PeekVec3(VertexArray* array, int v)
        {
            return Vec3(array->data->PeekFloat(v * 12), array->data->PeekFloat(v * 12 + 4),
                        array->data->PeekFloat(v * 12 + 8));
        }

        // round(255 * x) clamped to a byte; NaN reads as 0.
        unsigned char ClampedByte(float x)
        {
            float value = Math::Clamp(Math::Round(255 * x), 0, 255);
            return value >= 0 && value <= 255 ? (unsigned char)int(value) : 0;
        }

        // Red, green and blue are stored inverted, so that zero-filled memory reads as white: 0.2
        // becomes 51 and is stored as 204. Alpha is stored as it is, through ClampedByte alone.
        unsigned char StoredColor(float c) { return (unsigned char)(255 - ClampedByte(c)); }

        // The integer part kept to its low 8 bits, unclamped; what has no integer part gives 0.
        unsigned char LowByte(float x)
        {
            // The conversion to int64_t is defined only for values that fit, hence the range test
            // first; NaN and the infinities fail it too. Going on to uint64_t wraps negatives, so
            // -255 gives 1.
            double whole = std::trunc(double(x));
            if (!(whole > -9e18 && whole < 9e18)) return 0;
            return (unsigned char)(uint64_t(int64_t(whole)) & 255);
        }

        // The bytes per vertex a surface array of this attribute holds, or 0 for an attribute
        // that surfaces do not store.
        int BytesPerVertex(int index)
        {
            // Three floats, two floats and four bytes. The sizes must agree with the strides
            // written out in the accessors, since MakeArray sizes new arrays by them and
            // Deserialize checks loaded ones against them.
            switch (index)
            {
            case VertexArray::Position: case VertexArray::Normal: case VertexArray::Binormal:
            case VertexArray::Tangent: return 12;
            case VertexArray::TexCoords0: case VertexArray::TexCoords1: return 8;
            case VertexArray::Color: case VertexArray::BoneWeights: case VertexArray::BoneIndices: return 4;
            default: return 0;
            }
        }
    }

    namespace
    {
        void ForgetBatch(Batch* batch)
        {
            // Takes the batch out of the list of each camera in each world, because a batch does
            // not say here which cameras hold it.
            for (World* world : World::worlds)
            {
                for (Camera* camera : world->cameras)
                {
                    auto& list = camera->batches;
                    for (size_t n = 0; n < list.size();)
                    {
                        // Erasing moves the next entry into place n, so n advances only when
                        // nothing was erased. Going on to the end also removes repeated entries.
                        if (list[n] == batch) list.erase(list.begin() + long(n));
                        else ++n;
                    }
                }
            }
        }
    }

    Surface::Surface()
    {
        driver = GraphicsDriver::GetCurrent();
        // The iterator is kept because std::list leaves it valid while other surfaces come and go,
        // so the destructor can erase this entry without a search.
        list.push_front(this);
        listposition = list.begin();
    }

    Surface::~Surface()
    {
        // Done first, while the surface is still whole, so that pick results stop referring to it
        // before its arrays go.
        PickInfo::Forget(this);
        Clear();
        SetMaterial(nullptr);
        list.erase(listposition);
        for (Batch*& batch : batches)
        {
            // A batch waiting on a camera's list leaves it, so the camera never draws a freed batch.
            if (batch && batch->count > 0) ForgetBatch(batch);
            if (batch) batch->Reset();
            delete batch;
            batch = nullptr;
        }
        // Clear only empties the position array and keeps the object, so it is deleted here; the
        // other arrays are already gone.
        delete positionarray;
        positionarray = nullptr;
    }

    int Surface::GetClass() { return SurfaceClass; }

    std::string Surface::GetClassName() { return "Surface"; }

    Surface* Surface::Create()
    {
        // The driver makes the object, so without a current driver there is no surface and the
        // result is null, which callers such as Plane test for.
        GraphicsDriver* current = GraphicsDriver::GetCurrent();
        return current ? current->CreateSurface() : nullptr;
    }

    bool Surface::FitsPrimitive(int64_t count, const std::string& maker)
    {
        // The limit itself is still allowed. The count is 64-bit so that a caller can multiply
        // segment counts before the test without overflow.
        if (count <= MaxPrimitiveVertices) return true;
        System::Print("Error: " + maker + " would make " + std::to_string(count) + " vertices, more than " +
                      std::to_string(MaxPrimitiveVertices) + ".");
        return false;
    }

    Surface* Surface::Plane(int xsegs, int ysegs)
    {
        // Builds a unit square in the XZ plane, centred on the origin and facing up the Y axis. It
        // adds vertices row by row and joins each to the ones before it, and gives null for fewer
        // than one segment, too many vertices or no driver.
        if (xsegs < 1 || ysegs < 1) return nullptr;
        // Each factor is widened before 1 is added, as even INT_MAX + 1 would overflow an int.
        if (!FitsPrimitive((int64_t(xsegs) + 1) * (int64_t(ysegs) + 1), "Surface:Plane")) return nullptr;
        Surface* surface = Create();
        if (!surface) return nullptr;
        for (int j = 0; j <= ysegs; ++j)
        {
            for (int i = 0; i <= xsegs; ++i)
            {
                // The segment counts are at least 1 here, so neither division is by zero. Both
                // values run from 0 to 1; the position subtracts a half, and the second texture
                // coordinate is turned over as 1 - v.
                float u = float(i) / float(xsegs), v = float(j) / float(ysegs);
                int n = surface->AddVertex(u - 0.5f, 0, v - 0.5f, 0, 1, 0, u, 1 - v, 0, 0, 1, 1, 1, 1);
                // A cell is closed only once its last corner exists, as AddTriangle refuses
                // vertices not yet added. A row holds xsegs + 1 vertices, so n - xsegs - 1 is the
                // neighbour in the row before. With xsegs 2, vertex 4 makes the triangles (4, 3,
                // 1) and (3, 0, 1).
                if (i > 0 && j > 0)
                {
                    surface->AddTriangle(n, n - 1, n - xsegs - 1);
                    surface->AddTriangle(n - 1, n - xsegs - 2, n - xsegs - 1);
                }
            }
        }
        surface->UpdateTangentsAndBinormals();
        return surface;
    }

    void Surface::SetTexture(Texture* texture, int index)
    {
        // Setting the texture already held must stop here: releasing it first could drop its last
        // reference before AddRef is reached. The surface holds one reference for each filled
        // slot.
        if (index < 0 || index > 1 || textures[index] == texture) return;
        if (textures[index]) textures[index]->Release();
        textures[index] = texture;
        if (texture) texture->AddRef();
    }

    // The box as last computed. Changing vertices only marks it out of date, so call Update or
    // UpdateAABB before relying on it.
    AABB Surface::GetAABB() { return aabb; }

    Material* Surface::GetMaterial() { return material; }

    int Surface::GetPrimitiveVertexCount()
    {
        switch (drawmode)
        {
        case Triangles: return 3;
        case Lines: return 2;
        case Points: return 1;
        case Quads: return 4;
        default: return 0;
        }
    }

    int Surface::CountPrimitives()
    {
        // An unknown draw mode has 0 vertices per primitive, which must not be divided by. Indices
        // left over from an incomplete primitive are not counted: 8 indices make 2 triangles.
        int count = GetPrimitiveVertexCount();
        return count == 0 ? 0 : CountIndices() / count;
    }

    // No vertex count is stored; it follows from the position array at 12 bytes each. Whatever
    // grows the positions must therefore grow every other existing array to match.
    int Surface::CountVertices() { return positionarray ? positionarray->data->size / 12 : 0; }

    int Surface::CountIndices()
    {
        // One-byte indices count as none until WidenByteIndices has converted them, so this gives
        // 0 for them rather than a wrong count.
        if (!indicearray || (bytesperindice != 2 && bytesperindice != 4)) return 0;
        return indicearray->data->size / bytesperindice;
    }

    int Surface::CountTriangles() { return drawmode == Triangles ? CountIndices() / 3 : 0; }

    void Surface::CheckVertex(int v)
    {
        // Code after this check indexes the banks straight away and relies on Debug::Error not
        // returning.
        if (v < 0 || v >= CountVertices()) Debug::Error("Invalid vertex indice.");
    }

    void Surface::CheckTriangle(int triangle, int corner)
    {
        // CountTriangles is 0 in the other draw modes, so there every triangle number is refused.
        if (triangle < 0 || triangle >= CountTriangles() || corner < 0 || corner > 2)
        {
            Debug::Error("Invalid vertex indice.");
        }
    }

    void Surface::ReleasePickShape()
    {
        // Called after changes to positions or indices, since the pick mesh was built from the old
        // ones. The surface gives up its own reference, and the null makes a second call harmless.
        if (pickshape) pickshape->Release();
        pickshape = nullptr;
    }

    VertexArray* Surface::MakeArray(VertexArray*& array, int index, int type, int components,
                                    GraphicsDriver* maker)
    {
        if (!array)
        {
            // The array is created on first use and filled with zeros for the vertices already
            // there. The pointer comes by reference, so the surface's member itself is set. Colour
            // arrays are not made this way when vertices exist, because zeros would leave those
            // vertices with alpha 0.
            array = maker->CreateVertexArray(index, type, components);
            Grow(array->data, CountVertices() * BytesPerVertex(index));
        }
        return array;
    }

    // Marks all arrays at once, for changes that touch every attribute, such as adding a vertex.
    // Setters of a single attribute mark only their own array.
    void Surface::SetModified()
    {
        VertexArray* arrays[] = {positionarray, normalarray, texcoordsarray[0], texcoordsarray[1], colorarray,
                                 binormalarray, tangentarray};
        for (VertexArray* array : arrays)
        {
            if (array) array->SetModified();
        }
        if (indicearray) indicearray->SetModified();
        // Bone arrays exist on the GPU only at the OpenGL 4 level.
        if (!driver || driver->version <= 399) return;
        if (boneweightsarray) boneweightsarray->SetModified();
        if (boneindicesarray) boneindicesarray->SetModified();
    }

    void Surface::Upload()
    {
        VertexArray* arrays[] = {positionarray, normalarray, texcoordsarray[0], texcoordsarray[1], colorarray,
                                 binormalarray, tangentarray};
        for (VertexArray* array : arrays)
        {
            if (array) array->Upload();
        }
        if (indicearray) indicearray->Upload();
        // The same test as in SetModified, Enable and Disable: below the OpenGL 4 level, or
        // without a driver, the bone arrays stay out of all GPU work. The four must agree.
        if (!driver || driver->version <= 399) return;
        if (boneweightsarray) boneweightsarray->Upload();
        if (boneindicesarray) boneindicesarray->Upload();
    }

    void Surface::Enable(int flags, int shaderindex)
    {
        // Bit 2 of the flags becomes mode 1 of the material. The skinning bit is added only when
        // both bone arrays exist, as indices without weights, or the reverse, cannot place a
        // vertex.
        int mode = (flags & 2) ? 1 : 0;
        // A material without a shader of its own draws a skinned surface with a skinning one.
        if (boneindicesarray && boneweightsarray) mode |= Material::SkinnedSurface;
        if (material) material->Enable(mode, shaderindex);
        // The surface's own two textures go to the two units that start at SurfaceExtra, after the
        // material has been enabled.
        if (textures[0]) textures[0]->Bind(TextureUnit::SurfaceExtra);
        if (textures[1]) textures[1]->Bind(TextureUnit::SurfaceExtra + 1);
        VertexArray* arrays[] = {positionarray, normalarray, texcoordsarray[0], texcoordsarray[1], colorarray,
                                 tangentarray, binormalarray};
        for (VertexArray* array : arrays)
        {
            if (array) array->Enable();
        }
        if (indicearray) indicearray->Enable();
        if (!driver || driver->version <= 399) return;
        if (boneindicesarray) boneindicesarray->Enable();
        if (boneweightsarray) boneweightsarray->Enable();
    }

    // Does nothing at this level, so a plain Surface, such as Copy makes without a driver, has no
    // drawing of its own.
    void Surface::Draw(int) {}

    void Surface::Disable()
    {
        // Undoes what Enable did for the material and the arrays, under the same driver test for
        // bones. The two surface textures are left bound.
        if (material) material->Disable();
        VertexArray* arrays[] = {positionarray, normalarray, texcoordsarray[0], texcoordsarray[1], colorarray,
                                 tangentarray, binormalarray};
        for (VertexArray* array : arrays)
        {
            if (array) array->Disable();
        }
        if (driver && driver->version > 399)
        {
            if (boneindicesarray) boneindicesarray->Disable();
            if (boneweightsarray) boneweightsarray->Disable();
        }
        if (indicearray) indicearray->Disable();
    }

    int Surface::AddVertex(float x, float y, float z, float nx, float ny, float nz, float s0, float t0, float s1,
                           float t1, float r, float g, float b, float a)
    {
        // Taken before anything grows: the old count is the index of the new vertex, the place to
        // write in each array, and the result.
        int n = CountVertices();
        SetModified();
        boundschanged = true;
        MakeArray(positionarray, VertexArray::Position, VertexArray::Float, 3, driver);
        Grow(positionarray->data, (n + 1) * 12);
        PokeVec3(positionarray, n, x, y, z);
        // A vertex inside the present box cannot change it, so the bounds are recomputed later
        // only for one outside. The first vertex always counts, since the box then describes
        // nothing yet.
        if (n == 0 || x < aabb.min.x || y < aabb.min.y || z < aabb.min.z || x > aabb.max.x || y > aabb.max.y ||
            z > aabb.max.z)
        {
            boundsdirty = true;
        }
        tangentsdirty = true;
        // Arrays that exist must keep one entry per vertex, so these grow by a zero entry even
        // though this method is given no values for them.
        if (binormalarray) Grow(binormalarray->data, (n + 1) * 12);
        if (tangentarray) Grow(tangentarray->data, (n + 1) * 12);
        if (boneindicesarray) Grow(boneindicesarray->data, (n + 1) * 4);
        if (boneweightsarray) Grow(boneweightsarray->data, (n + 1) * 4);
        // A surface without normals stays without until one is not zero. From then on each new
        // vertex needs an entry, even a zero one, which is why the existing array is tested first.
        if (normalarray || nx != 0 || ny != 0 || nz != 0)
        {
            MakeArray(normalarray, VertexArray::Normal, VertexArray::Float, 3, driver);
            // An array MakeArray has just made already counts the new vertex, as the positions
            // grew first. This Grow is for an array that existed before.
            Grow(normalarray->data, (n + 1) * 12);
            PokeVec3(normalarray, n, nx, ny, nz);
        }
        const float st[2][2] = {{s0, t0}, {s1, t1}};
        for (int set = 0; set < 2; ++set)
        {
            VertexArray*& array = texcoordsarray[set];
            if (array || st[set][0] != 0 || st[set][1] != 0)
            {
                MakeArray(array, VertexArray::TexCoords0 + set, VertexArray::Float, 2, driver);
                Grow(array->data, (n + 1) * 8);
                array->data->PokeFloat(n * 8, st[set][0]);
                array->data->PokeFloat(n * 8 + 4, st[set][1]);
            }
        }
        // No colour array means white, which is also what GetVertexColor gives, so plain white
        // vertices cost no memory until another colour appears.
        if (colorarray || r != 1 || g != 1 || b != 1 || a != 1)
        {
            if (!colorarray)
            {
                colorarray = driver->CreateVertexArray(VertexArray::Color, VertexArray::UnsignedByte, 4);
                Grow(colorarray->data, (n + 1) * 4);
                // The vertices before this one must stay opaque white. Their red, green and blue
                // are right as zeros because those are stored inverted, but alpha is not and has
                // to be set to 255.
                for (int v = 0; v < n; ++v) colorarray->data->PokeByte(v * 4 + 3, 255);
            }
            Grow(colorarray->data, (n + 1) * 4);
            colorarray->data->PokeByte(n * 4, StoredColor(r));
            colorarray->data->PokeByte(n * 4 + 1, StoredColor(g));
            colorarray->data->PokeByte(n * 4 + 2, StoredColor(b));
            colorarray->data->PokeByte(n * 4 + 3, ClampedByte(a));
        }
        ReleasePickShape();
        return n;
    }

    int Surface::AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
                           const Vec2& texcoords1, const Vec4& color)
    {
        return AddVertex(position.x, position.y, position.z, normal.x, normal.y, normal.z, texcoords0.x,
                         texcoords0.y, texcoords1.x, texcoords1.y, color.x, color.y, color.z, color.w);
    }

    namespace
    {
        // Whether any of count groups of width floats holds a value other than the given one; a null
        // array holds none. NaN counts as different, as in AddVertex's tests.
        bool AnyOtherThan(const float* values, int count, int width, float than)
        {
            if (!values) return false;
            // The product is 64-bit because count times width can pass the range of an int before
            // the caller's arrays are resized.
            for (int64_t i = 0; i < int64_t(count) * width; ++i)
            {
                if (values[i] != than) return true;
            }
            return false;
        }

        // Grows the array by count elements and copies them in (zeros for a null source).
        void AppendFloats(VertexArray* array, int n, int count, int width, const float* values)
        {
            // The byte sizes fit an int only because AddVertices has limited n + count beforehand.
            // With a null source the zeros from Grow stand.
            size_t bytes = size_t(width) * 4;
            Grow(array->data, (n + count) * int(bytes));
            if (values) std::memcpy(array->data->buf + size_t(n) * bytes, values, size_t(count) * bytes);
        }
    }

    int Surface::AddVertices(int count, const float* positions, const float* normals, const float* texcoords0,
                             const float* texcoords1, const float* colors, const float* binormals,
                             const float* tangents)
    {
        // Does for many vertices what AddVertex does for one: any source may be null and then
        // reads as zeros, or as white for colours. The result is the index of the first new
        // vertex, and with a count of 0 or less nothing changes.
        int n = CountVertices();
        if (count <= 0) return n;
        // 12 bytes is the widest entry of a vertex, so up to 178956970 vertices every byte size
        // still fits the int that Resize takes.
        if (int64_t(n) + count > INT32_MAX / 12) Debug::Error("Invalid vertex indice.");
        // An array exists afterwards when it did before or when any new value would have made it.
        // Those the surface lacks are made before anything changes: running out of memory for one
        // leaves the surface as it was.
        const float* sets[2] = {texcoords0, texcoords1};
        // This table, the kinds and the wanted flags are read with the same index, so their order
        // must match.
        VertexArray** places[] = {&positionarray, &normalarray, &texcoordsarray[0], &texcoordsarray[1],
                                  &colorarray, &binormalarray, &tangentarray};
        const int kinds[] = {VertexArray::Position, VertexArray::Normal, VertexArray::TexCoords0,
                             VertexArray::TexCoords1, VertexArray::Color, VertexArray::Binormal, VertexArray::Tangent};
        // Positions are always needed, as they carry the vertex count. Colours are compared with 1
        // and the others with 0, the values a missing array stands for.
        const bool wanted[] = {true, AnyOtherThan(normals, count, 3, 0), AnyOtherThan(texcoords0, count, 2, 0),
                               AnyOtherThan(texcoords1, count, 2, 0), AnyOtherThan(colors, count, 4, 1),
                               AnyOtherThan(binormals, count, 3, 0), AnyOtherThan(tangents, count, 3, 0)};
        // Until all of them have been made the arrays belong to these pointers, which free them if
        // a later creation throws.
        std::unique_ptr<VertexArray> made[7];
        for (int i = 0; i < 7; ++i)
        {
            if (*places[i] || !wanted[i]) continue;
            bool color = kinds[i] == VertexArray::Color;
            // Components follow from the size at 4 bytes a float: 12 / 4 = 3 for a normal, 8 / 4 =
            // 2 for texture coordinates. A colour is 4 single bytes instead.
            made[i].reset(driver->CreateVertexArray(kinds[i], color ? VertexArray::UnsignedByte : VertexArray::Float,
                                                    color ? 4 : BytesPerVertex(kinds[i]) / 4));
        }
        // The vertices from before an array existed read zero, and white in a colour array.
        for (int i = 0; i < 7; ++i)
        {
            if (!made[i]) continue;
            *places[i] = made[i].release();
            // Grows only to the old count n; the new entries are added below, together with those
            // of the arrays that already existed.
            Grow((*places[i])->data, n * BytesPerVertex(kinds[i]));
            if (kinds[i] == VertexArray::Color)
            {
                for (int v = 0; v < n; ++v) colorarray->data->buf[v * 4 + 3] = char(255);
            }
        }
        SetModified();
        boundschanged = true;
        AppendFloats(positionarray, n, count, 3, positions);
        // Stops at the first vertex outside the box, since one is enough to have it recomputed,
        // and does not run at all if that is already due.
        for (int v = 0; v < count && !boundsdirty; ++v)
        {
            float x = positions ? positions[v * 3] : 0, y = positions ? positions[v * 3 + 1] : 0,
                  z = positions ? positions[v * 3 + 2] : 0;
            if (n + v == 0 || x < aabb.min.x || y < aabb.min.y || z < aabb.min.z || x > aabb.max.x || y > aabb.max.y ||
                z > aabb.max.z)
            {
                boundsdirty = true;
            }
        }
        tangentsdirty = true;
        // No bone data is passed in, so the new vertices get index 0 and weight 0.
        if (boneindicesarray) Grow(boneindicesarray->data, (n + count) * 4);
        if (boneweightsarray) Grow(boneweightsarray->data, (n + count) * 4);
        if (normalarray) AppendFloats(normalarray, n, count, 3, normals);
        for (int set = 0; set < 2; ++set)
        {
            if (texcoordsarray[set]) AppendFloats(texcoordsarray[set], n, count, 2, sets[set]);
        }
        if (colorarray)
        {
            Grow(colorarray->data, (n + count) * 4);
            unsigned char* bytes = reinterpret_cast<unsigned char*>(colorarray->data->buf) + size_t(n) * 4;
            for (int v = 0; v < count; ++v)
            {
                const float white[4] = {1, 1, 1, 1};
                // Missing colours mean white, which is stored as 0, 0, 0, 255. Colours need this
                // loop because each float becomes a byte; the other attributes are copied whole.
                const float* c = colors ? colors + size_t(v) * 4 : white;
                bytes[v * 4] = StoredColor(c[0]);
                bytes[v * 4 + 1] = StoredColor(c[1]);
                bytes[v * 4 + 2] = StoredColor(c[2]);
                bytes[v * 4 + 3] = ClampedByte(c[3]);
            }
        }
        // Read only now, so that arrays made above are included.
        VertexArray* directions[2] = {binormalarray, tangentarray};
        const float* values[2] = {binormals, tangents};
        for (int k = 0; k < 2; ++k)
        {
            if (!directions[k]) continue;
            AppendFloats(directions[k], n, count, 3, values[k]);
            directions[k]->SetModified();
        }
        ReleasePickShape();
        return n;
    }

    void Surface::AddIndices(int count, const int* indices, int base)
    {
        if (count <= 0) return;
        int vertices = CountVertices();
        bool wide = false;
        // The whole batch is tested before anything is stored, so a bad index leaves the surface
        // as it was. The vertices must already have been added.
        for (int i = 0; i < count; ++i)
        {
            // Summed in 64 bits: base plus index could overflow an int and wrap to a number that
            // looks valid.
            int64_t v = int64_t(base) + indices[i];
            if (v < 0 || v >= vertices) Debug::Error("Invalid vertex indice.");
            if (v > 65535) wide = true;
        }
        // Counted in indices, not bytes, so it stays right when the array is widened below.
        int n = CountIndices();
        if (!indicearray) indicearray = driver->CreateIndiceArray(7, 4);
        indicearray->SetModified();
        // Widening comes before the resize, because the new size and the write position both
        // depend on bytesperindice.
        if (wide && bytesperindice == 2) WidenIndices();
        if (bytesperindice != 2 && bytesperindice != 4) Debug::Error("Invalid bytes per indice value.");
        if (int64_t(n) + count > INT32_MAX / 4) Debug::Error("Invalid vertex indice.");
        indicearray->data->Resize((n + count) * bytesperindice);
        // Taken after Resize, which may move the buffer.
        char* out = indicearray->data->buf + size_t(n) * size_t(bytesperindice);
        for (int i = 0; i < count; ++i)
        {
            int v = base + indices[i];
            if (bytesperindice == 2)
            {
                // Loses nothing: had any index passed 65535, the array would hold 4-byte indices
                // by now.
                unsigned short value = (unsigned short)(v & 65535);
                std::memcpy(out + size_t(i) * 2, &value, 2);
            }
            else
            {
                std::memcpy(out + size_t(i) * 4, &v, 4);
            }
        }
        ReleasePickShape();
    }

    void Surface::SetVertexPosition(int v, float x, float y, float z)
    {
        CheckVertex(v);
        boundschanged = true;
        // Set without comparing with the box, unlike in AddVertex: moving a vertex that lay on the
        // box's edge inwards can shrink it.
        boundsdirty = true;
        tangentsdirty = true;
        PokeVec3(positionarray, v, x, y, z);
        positionarray->SetModified();
        ReleasePickShape();
    }

    void Surface::SetVertexPosition(int v, const Vec3& position) { SetVertexPosition(v, position.x, position.y, position.z); }

    void Surface::SetVertexNormal(int v, float x, float y, float z)
    {
        CheckVertex(v);
        // Writing zero where there is no array changes nothing, as GetVertexNormal gives zero then
        // anyway; so no array is made for it.
        if (!normalarray && x == 0 && y == 0 && z == 0) return;
        MakeArray(normalarray, VertexArray::Normal, VertexArray::Float, 3, driver);
        PokeVec3(normalarray, v, x, y, z);
        normalarray->SetModified();
    }

    void Surface::SetVertexNormal(int v, const Vec3& normal) { SetVertexNormal(v, normal.x, normal.y, normal.z); }

    void Surface::SetVertexBinormal(int v, float x, float y, float z)
    {
        CheckVertex(v);
        // Skips making an array for a zero vector, as SetVertexNormal does.
        if (!binormalarray && x == 0 && y == 0 && z == 0) return;
        MakeArray(binormalarray, VertexArray::Binormal, VertexArray::Float, 3, driver);
        PokeVec3(binormalarray, v, x, y, z);
        binormalarray->SetModified();
    }

    void Surface::SetVertexTangent(int v, float x, float y, float z)
    {
        CheckVertex(v);
        // A tangent set by hand leaves tangentsdirty alone, so if that is already set the next
        // Update still computes the tangents anew.
        if (!tangentarray && x == 0 && y == 0 && z == 0) return;
        MakeArray(tangentarray, VertexArray::Tangent, VertexArray::Float, 3, driver);
        PokeVec3(tangentarray, v, x, y, z);
        tangentarray->SetModified();
    }

    void Surface::SetVertexTexCoords(int v, float s, float t, int set)
    {
        CheckVertex(v);
        if (set != 0 && set != 1) return;
        // Tangents follow the direction of the texture coordinates, so they have to be computed
        // again.
        tangentsdirty = true;
        VertexArray*& array = texcoordsarray[set];
        if (!array && s == 0 && t == 0) return;
        // Adding the set number relies on TexCoords1 directly following TexCoords0.
        MakeArray(array, VertexArray::TexCoords0 + set, VertexArray::Float, 2, driver);
        array->data->PokeFloat(v * 8, s);
        array->data->PokeFloat(v * 8 + 4, t);
        array->SetModified();
    }

    void Surface::SetVertexTexCoords(int v, const Vec2& texcoords, int set)
    {
        SetVertexTexCoords(v, texcoords.x, texcoords.y, set);
    }

    void Surface::SetVertexColor(int v, float r, float g, float b, float a)
    {
        CheckVertex(v);
        if (!colorarray && r == 1 && g == 1 && b == 1 && a == 1) return;
        if (!colorarray)
        {
            // All other vertices must go on reading white once the array exists, so their alpha is
            // set to 255 as in AddVertex.
            int count = CountVertices();
            colorarray = driver->CreateVertexArray(VertexArray::Color, VertexArray::UnsignedByte, 4);
            Grow(colorarray->data, count * 4);
            for (int n = 0; n < count; ++n) colorarray->data->PokeByte(n * 4 + 3, 255);
        }
        // Kept to the low 8 bits, unclamped, as stored colours always were.
        colorarray->data->PokeByte(v * 4, LowByte(255 - 255 * r));
        // Within 0 to 1 the fraction is dropped: 0.7 gives 76.5 and stores 76. Outside it the
        // value wraps: 2 gives -255, stored as 1 and read back as about 0.996, where AddVertex
        // would clamp and store 0.
        colorarray->data->PokeByte(v * 4 + 1, LowByte(255 - 255 * g));
        colorarray->data->PokeByte(v * 4 + 2, LowByte(255 - 255 * b));
        colorarray->data->PokeByte(v * 4 + 3, LowByte(255 * a));
        colorarray->SetModified();
    }

    void Surface::SetVertexColor(int v, const Vec4& color) { SetVertexColor(v, color.x, color.y, color.z, color.w); }

    Vec3 Surface::GetVertexPosition(int v)
    {
        // With no position array this gives the zero vector without an error; the other getters
        // check the vertex first and report it.
        if (!positionarray) return Vec3();
        CheckVertex(v);
        return PeekVec3(positionarray, v);
    }

    Vec3 Surface::GetVertexNormal(int v)
    {
        CheckVertex(v);
        return normalarray ? PeekVec3(normalarray, v) : Vec3();
    }

    Vec3 Surface::GetVertexBinormal(int v)
    {
        CheckVertex(v);
        return binormalarray ? PeekVec3(binormalarray, v) : Vec3();
    }

    Vec3 Surface::GetVertexTangent(int v)
    {
        CheckVertex(v);
        return tangentarray ? PeekVec3(tangentarray, v) : Vec3();
    }

    Vec2 Surface::GetVertexTexCoords(int v, int set)
    {
        CheckVertex(v);
        // The vertex is checked before the set, so a bad vertex is an error while an unknown set
        // simply reads as zero.
        if (set != 0 && set != 1) return Vec2();
        VertexArray* array = texcoordsarray[set];
        return array ? Vec2(array->data->PeekFloat(v * 8), array->data->PeekFloat(v * 8 + 4)) : Vec2();
    }

    Vec4 Surface::GetVertexColor(int v)
    {
        CheckVertex(v);
        if (!colorarray) return Vec4(1, 1, 1, 1);
        Bank* data = colorarray->data;
        // Undoes the inverted storage: a byte of 204 gives 1 - 204 / 255 = 0.2. Alpha is only
        // divided.
        return Vec4(1 - data->PeekByte(v * 4) / 255.0f, 1 - data->PeekByte(v * 4 + 1) / 255.0f,
                    1 - data->PeekByte(v * 4 + 2) / 255.0f, data->PeekByte(v * 4 + 3) / 255.0f);
    }

    int Surface::GetVertexBoneIndex(int v, int n)
    {
        CheckVertex(v);
        // Each vertex has four slots, 0 to 3, of one byte each. Another slot, or a surface without
        // bone indices, reads as bone 0.
        if (!boneindicesarray || n < 0 || n > 3) return 0;
        return boneindicesarray->data->PeekByte(v * 4 + n);
    }

    float Surface::GetVertexBoneWeight(int v, int n)
    {
        CheckVertex(v);
        if (!boneweightsarray || n < 0 || n > 3) return 0;
        // Weights are stored in steps of 1/255, so what comes back is rounded: 0.25 is stored as
        // 64 and read as about 0.251.
        return boneweightsarray->data->PeekByte(v * 4 + n) / 255.0f;
    }

    void Surface::SetVertexBoneWeight(int v, int n, float weight)
    {
        Debug::Assert(v >= 0 && v < CountVertices());
        if (n < 0 || n > 3) return;
        // A zero weight is what a missing array already reads as, so it does not create one.
        if (!boneweightsarray && weight == 0) return;
        MakeArray(boneweightsarray, VertexArray::BoneWeights, VertexArray::UnsignedByte, 4,
                  GraphicsDriver::GetCurrent());
        // Only this slot is written, and the four weights are not made to add up to 1; that is
        // left to the caller.
        boneweightsarray->data->PokeByte(v * 4 + n, ClampedByte(weight));
        boneweightsarray->SetModified();
    }

    void Surface::SetVertexBoneIndex(int v, int n, int index)
    {
        Debug::Assert(v >= 0 && v < CountVertices());
        if (n < 0 || n > 3) return;
        if (!boneindicesarray && index == 0) return;
        MakeArray(boneindicesarray, VertexArray::BoneIndices, VertexArray::UnsignedByte, 4,
                  GraphicsDriver::GetCurrent());
        // A slot is a single byte, so the bone number is clamped, not wrapped: 300 becomes 255 and
        // -1 becomes 0.
        boneindicesarray->data->PokeByte(v * 4 + n, (unsigned char)(index < 0 ? 0 : index > 255 ? 255 : index));
        boneindicesarray->SetModified();
    }

    void Surface::WidenIndices()
    {
        if (bytesperindice == 4) return;
        // Counted while bytesperindice is still 2, as CountIndices divides by it. For the same
        // reason the width is changed only after the new array is in place.
        int count = CountIndices();
        IndiceArray* wide = driver->CreateIndiceArray(7, 4);
        wide->data->Resize(count * 4);
        // Copies index by index, so each keeps its position: index 3 moves from byte 6 to byte 12.
        for (int i = 0; i < count; ++i) wide->data->PokeInt(i * 4, indicearray->data->PeekShort(i * 2));
        delete indicearray;
        indicearray = wide;
        bytesperindice = 4;
    }

    void Surface::WidenByteIndices()
    {
        if (bytesperindice != 1) return;
        // The width changes even without an index array, so that indices added later are stored as
        // 2 bytes.
        bytesperindice = 2;
        if (!indicearray) return;
        // At one byte each the size in bytes is the count. CountIndices cannot be used, as it
        // would already divide by the new width.
        int count = indicearray->data->size;
        IndiceArray* wide = driver->CreateIndiceArray(7, 4);
        wide->data->Resize(count * 2);
        for (int i = 0; i < count; ++i) wide->data->PokeShort(i * 2, indicearray->data->PeekByte(i));
        delete indicearray;
        indicearray = wide;
        ReleasePickShape();
    }

    void Surface::StoreIndice(int position, int v)
    {
        // The position counts indices and is scaled by the present width: position 10 is byte 20
        // or byte 40. The array must already be long enough, since nothing is resized here.
        if (bytesperindice == 2)
        {
            indicearray->data->PokeShort(position * 2, (unsigned short)(v & 65535));
        }
        else if (bytesperindice == 4)
        {
            indicearray->data->PokeInt(position * 4, v);
        }
        else
        {
            Debug::Error("Invalid bytes per indice value.");
        }
    }

    int Surface::AddIndice(int v)
    {
        // The vertex has to exist already, so vertices are added before the indices that use them.
        if (v < 0 || v >= CountVertices()) Debug::Error("Invalid vertex indice.");
        int n = CountIndices();
        if (!indicearray) indicearray = driver->CreateIndiceArray(7, 4);
        indicearray->SetModified();
        // Must come before the resize. If the third index is 70000, the first two are rewritten
        // from 4 bytes to 8, and the array then grows to 12.
        if (v > 65535 && bytesperindice == 2) WidenIndices();
        if (bytesperindice != 2 && bytesperindice != 4) Debug::Error("Invalid bytes per indice value.");
        indicearray->data->Resize((n + 1) * bytesperindice);
        StoreIndice(n, v);
        ReleasePickShape();
        return n;
    }

    int Surface::AddTriangle(int a, int b, int c)
    {
        AddIndice(a);
        AddIndice(b);
        AddIndice(c);
        // The number of the new triangle, which holds while the draw mode is Triangles; in another
        // mode CountTriangles is 0 and this gives -1.
        return CountTriangles() - 1;
    }

    int Surface::GetIndiceVertex(int position)
    {
        // A surface without an index array gives 0 for any position; the range is checked only
        // when there is one.
        if (!indicearray) return 0;
        if (position < 0 || position >= CountIndices()) Debug::Error("Invalid vertex indice.");
        if (bytesperindice == 2) return indicearray->data->PeekShort(position * 2);
        if (bytesperindice == 4) return indicearray->data->PeekInt(position * 4);
        Debug::Error("Invalid bytes per indice value.");
    }

    void Surface::SetIndiceVertex(int position, int v)
    {
        if (!indicearray) Debug::Error("Indice array does not exist.");
        indicearray->SetModified();
        StoreIndice(position, v);
        ReleasePickShape();
    }

    int Surface::GetTriangleVertex(int triangle, int corner)
    {
        CheckTriangle(triangle, corner);
        // Triangles are stored as three indices in a row, so corner 2 of triangle 4 is index 14.
        return GetIndiceVertex(triangle * 3 + corner);
    }

    void Surface::SetTriangleVertex(int triangle, int corner, int v)
    {
        CheckTriangle(triangle, corner);
        SetIndiceVertex(triangle * 3 + corner, v);
    }

    Vec3 Surface::GetTriangleNormal(int triangle)
    {
        // Computed from the current corner positions, not from the stored vertex normals, so the
        // order of the corners decides which side it points to.
        Triangle shape(GetVertexPosition(GetTriangleVertex(triangle, 0)), GetVertexPosition(GetTriangleVertex(triangle, 1)),
                       GetVertexPosition(GetTriangleVertex(triangle, 2)));
        shape.Update();
        return shape.plane.GetNormal();
    }

    void Surface::UpdateAABB()
    {
        int count = CountVertices();
        // Read straight from the bank: model files bring surfaces of many thousand vertices.
        const char* bytes = count > 0 ? positionarray->data->buf : nullptr;
        // Only placeholders: the first vertex replaces them.
        float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
        for (int v = 0; v < count; ++v)
        {
            float p[3];
            // Copied, not read through a cast pointer, as the bank is a plain char buffer.
            std::memcpy(p, bytes + size_t(v) * 12, 12);
            for (int axis = 0; axis < 3; ++axis)
            {
                // The first vertex sets both ends. Starting from zero instead would stretch the
                // box to the origin for a surface that lies away from it.
                if (v == 0)
                {
                    low[axis] = high[axis] = p[axis];
                    continue;
                }
                // Math::Min and Math::Max, inline for the long loops of loaded surfaces.
                low[axis] = low[axis] < p[axis] ? low[axis] : p[axis];
                high[axis] = p[axis] > high[axis] ? p[axis] : high[axis];
            }
        }
        // With no vertices the corners keep their earlier values, though the flags are cleared all
        // the same.
        if (count > 0)
        {
            aabb.min = Vec3(low[0], low[1], low[2]);
            aabb.max = Vec3(high[0], high[1], high[2]);
        }
        aabb.Update();
        boundschanged = false;
        boundsdirty = false;
    }

    void Surface::Update(bool force)
    {
        // Does only the work that the changes since the last call have marked as due; force does
        // both parts regardless.
        if (force || boundsdirty) UpdateAABB();
        if (force || tangentsdirty) UpdateTangentsAndBinormals();
        // The pick mesh is built again when a pick first needs it: most surfaces are never picked.
        ReleasePickShape();
    }

    void Surface::FlipNormals()
    {
        int triangles = CountTriangles();
        for (int t = 0; t < triangles; ++t)
        {
            // Both ends are read before either is written. Swapping them turns (a, b, c) into (c,
            // b, a), which reverses the winding and so the side the triangle faces.
            int a = GetTriangleVertex(t, 0), c = GetTriangleVertex(t, 2);
            SetTriangleVertex(t, 0, c);
            SetTriangleVertex(t, 2, a);
        }
        if (normalarray)
        {
            int count = CountVertices();
            // The stored normals must turn with the winding, or the lighting would still follow
            // the old side. In a draw mode other than Triangles this is the only part that takes
            // effect.
            for (int v = 0; v < count; ++v)
            {
                Vec3 n = PeekVec3(normalarray, v);
                SetVertexNormal(v, -n.x, -n.y, -n.z);
            }
        }
        // Sent once, after all changes, rather than for each vertex or triangle.
        Upload();
    }

    void Surface::DeleteVertexArrays()
    {
        // Includes the positions, so the vertex count is 0 afterwards. The pointers are set to
        // null, which lets arrays be made again and this be called twice.
        VertexArray** arrays[] = {&positionarray, &normalarray, &texcoordsarray[0], &texcoordsarray[1], &colorarray,
                                  &binormalarray, &tangentarray, &boneindicesarray, &boneweightsarray};
        for (VertexArray** array : arrays)
        {
            delete *array;
            *array = nullptr;
        }
    }

    void Surface::Clear()
    {
        SetTexture(nullptr, 0);
        SetTexture(nullptr, 1);
        // The position array is emptied rather than deleted, so holders of the object keep a valid
        // pointer; the others go and are made again on demand. The box is left as it is, and the
        // first vertex added afterwards marks it dirty.
        if (positionarray)
        {
            positionarray->Clear();
            positionarray->SetModified();
        }
        VertexArray** arrays[] = {&normalarray, &texcoordsarray[0], &texcoordsarray[1], &colorarray,
                                  &binormalarray, &tangentarray, &boneindicesarray, &boneweightsarray};
        for (VertexArray** array : arrays)
        {
            delete *array;
            *array = nullptr;
        }
        delete indicearray;
        indicearray = nullptr;
        ReleasePickShape();
    }

    void Surface::SetMaterial(Material* newmaterial)
    {
        // As in SetTexture, the same material must not be released and then taken again, since the
        // release could be its last. The surface holds one reference.
        if (newmaterial == material) return;
        if (material) material->Release();
        material = newmaterial;
        if (material) material->AddRef();
    }

    Surface* Surface::Copy()
    {
        // Made by the surface's own driver, not the current one, so that the copied arrays belong
        // with it.
        Surface* copy = driver ? driver->CreateSurface() : new Surface;
        CopyTo(copy);
        return copy;
    }

    void Surface::CopyTo(Surface* target)
    {
        target->driver = driver;
        // The copy shares the material and takes its own reference to it; the vertex and index
        // arrays are duplicated.
        if (material) target->SetMaterial(material);
        target->aabb = aabb;
        target->drawmode = drawmode;
        target->boundsdirty = boundsdirty;
        target->tangentsdirty = tangentsdirty;
        // Has to go with the indices, whose bytes mean nothing without their width.
        target->bytesperindice = bytesperindice;
        // Pointers to members let one loop name the same array in both surfaces.
        VertexArray* Surface::*members[] = {&Surface::positionarray, &Surface::normalarray, &Surface::colorarray,
                                            &Surface::tangentarray, &Surface::binormalarray};
        for (VertexArray* Surface::*member : members)
        {
            if (!(this->*member)) continue;
            // The target owns its arrays, so an old one is deleted before the copy takes its
            // place.
            delete (target->*member);
            target->*member = (this->*member)->Copy();
        }
        for (int set = 0; set < 2; ++set)
        {
            if (!texcoordsarray[set]) continue;
            delete target->texcoordsarray[set];
            target->texcoordsarray[set] = texcoordsarray[set]->Copy();
        }
        if (indicearray)
        {
            delete target->indicearray;
            target->indicearray = indicearray->Copy();
        }
        target->ReleasePickShape();
    }

    void Surface::Serialize(Stream* stream)
    {
        VertexArray* arrays[] = {positionarray, normalarray, colorarray, binormalarray, tangentarray,
                                 texcoordsarray[0], texcoordsarray[1]};
        // The count goes first so that the reader knows how many records follow; arrays the
        // surface lacks are left out. The reader sorts records by their attribute index, so their
        // order is free.
        int count = 0;
        for (VertexArray* array : arrays) count += array ? 1 : 0;
        stream->WriteInt(count);
        for (VertexArray* array : arrays)
        {
            if (array) array->Write(stream);
        }
        // Tells the reader whether an index record follows and how wide it is: 0 for none, 1 for
        // 2-byte indices, 4 for 4-byte ones.
        stream->WriteInt(indicearray ? (bytesperindice == 4 ? 4 : 1) : 0);
        if (indicearray) indicearray->Write(stream);
    }

    void Surface::Deserialize(Stream* stream)
    {
        int count = stream->ReadInt();
        // A negative count is read as no arrays.
        if (count < 0) count = 0;
        std::vector<VertexArray*> records;
        // Each record needs 16 bytes, so a forged count cannot spin past the data.
        for (int n = 0; n < count && stream->GetSize() - stream->GetPos() >= 16; ++n)
        {
            // Made blank, because its attribute and format are known only after Read has filled it
            // in.
            VertexArray* array = driver->CreateVertexArray(0, 0, 0);
            array->Read(stream);
            records.push_back(array);
        }
        for (VertexArray* array : records)
        {
            VertexArray** slot = nullptr;
            int components = 3, type = VertexArray::Float;
            // Finds the member the record belongs to and the format the accessors expect there.
            // Any attribute not listed keeps a null slot, and its record is deleted below.
            switch (array->index)
            {
            case VertexArray::Position: slot = &positionarray; break;
            case VertexArray::Normal: slot = &normalarray; break;
            case VertexArray::TexCoords0: slot = &texcoordsarray[0]; components = 2; break;
            case VertexArray::TexCoords1: slot = &texcoordsarray[1]; components = 2; break;
            case VertexArray::Color: slot = &colorarray; components = 4; type = VertexArray::UnsignedByte; break;
            case VertexArray::Binormal: slot = &binormalarray; break;
            case VertexArray::Tangent: slot = &tangentarray; break;
            default: break;
            }
            // The accessors use fixed strides, so an array of another type or component count
            // would be read at the wrong offsets. It is reported and dropped, and loading goes on.
            if (slot && (array->components != components || array->type != type))
            {
                System::Print("Error: Surface array " + String::FromInt(array->index) + " in stream has the wrong format.");
                slot = nullptr;
            }
            if (!slot)
            {
                delete array;
                continue;
            }
            // The surface takes over the record. If an attribute comes twice the later one wins,
            // and the earlier is freed here.
            delete *slot;
            *slot = array;
            if (slot == &positionarray)
            {
                boundschanged = true;
                boundsdirty = true;
            }
        }
        // Every attribute must hold as many vertices as the positions.
        if (positionarray && positionarray->data->size % 12 != 0) positionarray->data->Resize(0);
        // Counted only after all records are placed, as the positions need not come first.
        // Positions that were cut short have just been emptied, which makes this 0.
        int vertices = CountVertices();
        VertexArray** arrays[] = {&normalarray, &texcoordsarray[0], &texcoordsarray[1], &colorarray,
                                  &binormalarray, &tangentarray, &boneindicesarray, &boneweightsarray};
        for (VertexArray** array : arrays)
        {
            // For 10 vertices the normals must be exactly 120 bytes and the colours 40. Without
            // positions the count is 0, so any attribute that holds data is dropped.
            if (*array && (*array)->data->size != vertices * BytesPerVertex((*array)->index))
            {
                System::Print("Error: Surface array " + String::FromInt((*array)->index) +
                              " in stream does not match the vertex count.");
                delete *array;
                *array = nullptr;
            }
        }
        int flag = stream->ReadInt();
        if (flag == 0) return;
        if (!indicearray) indicearray = driver->CreateIndiceArray(7, 4);
        indicearray->Read(stream);
        // Has to be set before the loop below, as GetIndiceVertex reads by this width. Any flag
        // other than 0 and 4 means 2-byte indices.
        bytesperindice = flag == 4 ? 4 : 2;
        // A size that is no whole number of indices makes the whole record invalid, and the loop
        // is then skipped.
        bool valid = indicearray->data->size % bytesperindice == 0;
        int indices = valid ? indicearray->data->size / bytesperindice : 0;
        for (int i = 0; valid && i < indices; ++i)
        {
            int v = GetIndiceVertex(i);
            // A 4-byte index can be negative, so both ends are tested. The first bad one ends the
            // loop.
            valid = v >= 0 && v < vertices;
        }
        if (!valid)
        {
            System::Print("Error: Surface indices in stream do not match the vertices.");
            // One bad index discards all of them, so no triangle can point outside the arrays; the
            // vertices already loaded stay.
            indicearray->Clear();
        }
        ReleasePickShape();
    }
}
