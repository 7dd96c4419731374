// One drawable piece of a mesh: per-attribute vertex arrays, an optional index array, a material
// and a bounding box. Drivers add drawing; this class holds the data and the geometry operations.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#include <list>
#include <vector>

namespace Morvantis
{
    class Batch;
    class GraphicsDriver;
    class IndiceArray;
    class Texture;
    class Mat4;
    class Material;
    class VertexArray;

    // One skeleton slot as skinning sees it: the bone's global and inverse bind matrices and its
    // 16-float skinning matrix (rows i, j, k, t); a null global matrix marks an empty slot.
    struct BoneSlot
    {
        const Mat4* global = nullptr;
        const Mat4* inversebind = nullptr;
        float* skin = nullptr;
    };

    class Surface : public Object
    {
    public:
        // Primitive types (draw modes).
        static const int Triangles = 1;
        static const int Lines = 2;
        static const int Points = 3;
        static const int Quads = 4;

        // Every surface alive, newest first.
        static std::list<Surface*>& list;

        // Triangle-mesh shape for picking (a physics Shape), built on the first pick; counted.
        Object* pickshape = nullptr;
        bool boundschanged = false;
        GraphicsDriver* driver = nullptr;
        Material* material = nullptr;
        int drawmode = Triangles;
        // Extra textures bound to units 3 and 4 while the surface is enabled (one reference each).
        Texture* textures[2] = {nullptr, nullptr};
        VertexArray* positionarray = nullptr;
        VertexArray* normalarray = nullptr;
        VertexArray* texcoordsarray[2] = {nullptr, nullptr};
        VertexArray* colorarray = nullptr;
        VertexArray* binormalarray = nullptr;
        VertexArray* tangentarray = nullptr;
        VertexArray* boneindicesarray = nullptr;
        VertexArray* boneweightsarray = nullptr;
        IndiceArray* indicearray = nullptr;
        AABB aabb;
        bool boundsdirty = false;
        bool tangentsdirty = false;
        std::list<Surface*>::iterator listposition;
        int bytesperindice = 2;
        // Render batches, made by the driver's surface: 0 for cameras, 1 for lights' shadow cameras.
        Batch* batches[2] = {nullptr, nullptr};
        int pointsize = 1;
        int ownerclass = 0;

        Surface();
        virtual ~Surface();

        int GetClass() override;
        std::string GetClassName() override;
        // Arrays position, normal, colour, binormal, tangent, texture coordinates 0 and 1, then the
        // index flag and record. The flag is 1 for 16-bit indices and 4 for 32-bit ones.
        void Serialize(Stream* stream) override;
        // Records that do not fit the surface (wrong size or description for their attribute,
        // indices past the vertices) are dropped with an "Error: " line.
        void Deserialize(Stream* stream) override;

        // A new empty surface from the current graphics driver (made on first use).
        static Surface* Create();
        // A grid in the xz plane of xsegs by ysegs cells, each at least 1; null, with an "Error: "
        // line, past MaxPrimitiveVertices.
        static Surface* Plane(int xsegs = 1, int ysegs = 1);
        // The most vertices one call of a maker of primitives (Plane, Model's Sphere, Cone, Cylinder)
        // makes: far inside what 32-bit indices and the arrays' banks hold, and quick enough that one
        // script call cannot hang the game.
        static const int MaxPrimitiveVertices = 1 << 20;
        // False, with an "Error: " line naming the maker, when count passes MaxPrimitiveVertices.
        static bool FitsPrimitive(int64_t count, const std::string& maker);

        // Slot 0 or 1 (others are ignored); null empties the slot.
        virtual void SetTexture(Texture* texture, int index);
        virtual AABB GetAABB();
        virtual Material* GetMaterial();
        virtual void Add(Surface* target, const Mat4& matrix);
        virtual void AppendTo(Surface* target, const Mat4& from, const Mat4& to, bool positionsonly);
        // Appends the positions and the indices as they are stored, the indices past the vertices
        // already in positions, as a collision mesh of several surfaces reads them.
        void AppendMeshArrays(std::vector<float>& positions, std::vector<int>& indices);
        virtual void CopyTo(Surface* target);
        virtual int CountPrimitives();
        virtual int GetPrimitiveVertexCount();
        virtual Vec3 GetVertexBinormal(int v);
        virtual Vec3 GetVertexTangent(int v);
        // No physics shape is built yet: picks miss and extraction gives nothing.
        virtual Object* BuildPolyMesh();
        virtual bool Pick(const Vec3& p0, const Vec3& p1, Object* pick, const Vec3& radius, bool closest);
        virtual void Update(bool force = false);
        virtual void FlipNormals();
        virtual void Clear();
        virtual void SetMaterial(Material* material);
        virtual int CountVertices();
        virtual void Upload();
        virtual void SetModified();
        virtual void UpdateAABB();
        virtual Surface* Copy();
        virtual int CountTriangles();
        virtual int CountIndices();
        virtual void UpdateNormals(bool mode = false, float distance = 0.01f, float angle = 180);
        virtual int AddTriangle(int a, int b, int c);
        virtual int AddIndice(int v);
        virtual int AddVertex(float x, float y, float z, float nx = 0, float ny = 0, float nz = 0, float s0 = 0,
                              float t0 = 0, float s1 = 0, float t1 = 0, float r = 1, float g = 1, float b = 1,
                              float a = 1);
        virtual int AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0,
                              const Vec2& texcoords1, const Vec4& color);
        // Appends count vertices at once, leaving the surface as count AddVertex calls, each followed
        // by SetVertexBinormal and SetVertexTangent, with the same values would; a null array stands
        // for zeros (colours: white, as RGBA floats). Returns the index of the first new vertex.
        virtual int AddVertices(int count, const float* positions, const float* normals, const float* texcoords0,
                                const float* texcoords1, const float* colors, const float* binormals,
                                const float* tangents);
        // Appends base + each of the indices, as AddIndice called for each in turn would.
        virtual void AddIndices(int count, const int* indices, int base = 0);
        virtual void SetVertexPosition(int v, float x, float y, float z);
        virtual void SetVertexPosition(int v, const Vec3& position);
        virtual void SetVertexNormal(int v, float x, float y, float z);
        virtual void SetVertexNormal(int v, const Vec3& normal);
        virtual void SetVertexTexCoords(int v, float s, float t, int set = 0);
        virtual void SetVertexTexCoords(int v, const Vec2& texcoords, int set = 0);
        virtual void SetVertexColor(int v, float r, float g, float b, float a);
        virtual void SetVertexColor(int v, const Vec4& color);
        virtual void SetVertexTangent(int v, float x, float y, float z);
        virtual void SetVertexBinormal(int v, float x, float y, float z);
        // (0, 0, 0) without positions.
        virtual Vec3 GetVertexPosition(int v);
        virtual Vec3 GetVertexNormal(int v);
        virtual Vec2 GetVertexTexCoords(int v, int set = 0);
        virtual Vec4 GetVertexColor(int v);
        virtual bool UpdateTangentsAndBinormals();
        // One triangle's normalised tangent and binormal from its corners' positions (3 floats) and
        // first texture coordinates (2), as UpdateTangentsAndBinormals works them out; false when the
        // mapping gives none, where that skips the triangle.
        static bool TriangleTangents(const float* pa, const float* pb, const float* pc, const float* ua,
                                     const float* ub, const float* uc, float* tangent, float* binormal);
        virtual int GetTriangleVertex(int triangle, int corner);
        virtual Vec3 GetTriangleNormal(int triangle);
        virtual int GetIndiceVertex(int position);
        virtual void Enable(int flags, int shaderindex);
        virtual void Draw(int instances);
        virtual void Disable();
        virtual Surface* Extract(const AABB& box);
        virtual void SplitFaces();
        virtual void SetTriangleVertex(int triangle, int corner, int v);
        virtual void SetIndiceVertex(int position, int v);
        virtual void WeldVertices(float tolerance);
        virtual void MapTexCoords(int mode, const Mat4& projector, int set = 0, float sx = 1, float sy = 1);
        virtual void TransformVertices(const Mat4& matrix);
        virtual void Unweld();
        virtual int GetVertexBoneIndex(int v, int n);
        virtual float GetVertexBoneWeight(int v, int n);
        // The skinning matrix of every slot, bind pose to current pose relative to the model, into
        // 16 floats a slot (GLSL 4.00 and later) or into the bones themselves. At most 256 slots.
        virtual void UpdateBoneMatrices(const Mat4& modelglobal, const std::vector<BoneSlot>& skeleton,
                                        std::vector<float>& matrices, int glslversion, bool storeinbones);
        virtual void SetVertexBoneWeight(int v, int n, float weight);
        virtual void SetVertexBoneIndex(int v, int n, int index);
        // Model files may store 1-byte indices: they become 16-bit ones, which every reader and the
        // drawing understand. Other widths are left alone.
        virtual void WidenByteIndices();
        virtual void TranslateVertices(float x, float y, float z);
        virtual void RotateVertices(float pitch, float yaw, float roll);
        virtual void ScaleVertices(float x, float y, float z);

    private:
        // Fatal "Invalid vertex indice." unless v names a vertex.
        void CheckVertex(int v);
        void CheckTriangle(int triangle, int corner);
        void ReleasePickShape();
        // A float array of the attribute, made and zero-filled for the current vertices when missing.
        VertexArray* MakeArray(VertexArray*& array, int index, int type, int components, GraphicsDriver* maker);
        // Makes room for 4-byte indices before a vertex number above 65535 is stored.
        void WidenIndices();
        void StoreIndice(int position, int v);
        // Deletes the nine attribute arrays; the index array stays.
        void DeleteVertexArrays();
    };
}
