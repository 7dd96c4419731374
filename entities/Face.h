// One polygon of a convex hull: a loop of hull vertex indices, the plane through them, and the face's
// texture mapping settings.
#pragma once

#include "core/Held.h"
#include "core/Object.h"
#include "core/SmallVector.h"
#include "math/Plane.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

#include <vector>

namespace Morvantis
{
    class ConvexHull;
    class Mat4;
    class Material;
    class Surface;
    class Texture;

    class Face : public Object
    {
    public:
        // Set by the map reader while it builds brushes of maps that store their axes.
        static bool keepaxes;

        // The owner; not held.
        ConvexHull* hull = nullptr;
        Plane plane;
        // Hull vertex indices in loop order; a box's fit in the face itself.
        SmallVector<int, 8> indices;
        // A pair as two plain floats: a map makes tens of thousands of faces, and a Vec2 is an object.
        struct Pair
        {
            float x = 0, y = 0;
            Pair() {}
            Pair(float x, float y) : x(x), y(y) {}
            Pair(const Vec2& v) : x(v.x), y(v.y) {}
            operator Vec2() const { return Vec2(x, y); }
        };
        typedef Pair TexCoords;
        // A plane's four values without an object's bookkeeping, for the mapping's planes.
        struct PlaneValues
        {
            float a = 0, b = 0, c = 0, d = 0;
            PlaneValues() {}
            PlaneValues(const Plane& p) : a(p.a), b(p.b), c(p.c), d(p.d) {}
            operator Plane() const { return Plane(a, b, c, d); }
            Vec3 GetNormal() const { return Vec3(a, b, c); }
            // Plane::DistanceToPoint's order of operations.
            float DistanceToPoint(const Vec3& p) const { return ((a * p.x + b * p.y) + c * p.z) + d; }
        };
        // Set-1 texture coordinates, one per face vertex, as maps store them; a quad's fit in the face.
        SmallVector<TexCoords, 4> texcoords1;
        // The face's own triangle fan (held), made by GetSurface on first need: a map's merged brushes
        // never need theirs, and merging reads the face itself (GetPolygon).
        Surface* fansurface = nullptr;
        // Set by BuildSurface: the fan is owed, and GetSurface makes it from the hull's vertices, the
        // plane's normal (or normals), texcoords1 and the mapping laid out in mappingspace.
        bool surfacedue = false;
        // Per-vertex normals of an owed fan that differ from the plane's (smoothing); empty otherwise.
        std::vector<Vec3> normals;
        // The matrix of the last UpdateTexCoords (rows i, j, k, t), the space an owed fan's texture
        // coordinates are laid in; plain floats, as a map holds tens of thousands of faces.
        float mappingspace[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // For each hull vertex, its index on this face or -1.
        SmallVector<int, 8> vertexmap;
        // Texture projection: 0 is u, 1 is v.
        PlaneValues mappingplanes[2];
        PlaneValues baseaxes[2];
        PlaneValues rotatedaxes[2];
        Pair textureoffset;
        Pair texturescale = Pair(1, 1);
        // x turns the texture about the face in degrees; y is only kept.
        Pair texturerotation;
        int batchindex = -1;
        int batchoffset = -1;
        int smoothgroups = 0;
        int overlayoffset = -1;
        bool visible = true;
        // Held; set with the render data.
        Material* material = nullptr;
        bool selected = false;
        // Handed to the face surface's texture slots 0 and 1.
        Held<Texture> textures[2];
        bool axesset = false;
        // Flipped an odd number of times while the hull's edges are owed: they are made from the loop
        // reversed back, as it stood when they were owed.
        bool flippedsinceowed = false;
        PlaneValues scaledaxes[2];
        Pair texturesize;

        // Faces take slots of shared blocks (a map makes tens of thousands), each deleted on its own; a
        // block goes with its last face.
        static void* operator new(size_t size);
        static void operator delete(void* memory);

        Face();
        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;
        // Releases the textures, the surface and the material.
        ~Face() override;

        // The fan, made now when it is owed; null when BuildSurface never ran.
        virtual Surface* GetSurface();
        // Whether the fan exists or is owed.
        bool HasSurface() const { return fansurface || surfacedue; }
        // The fan's vertex data as its surface holds it, in the hull's space, count vertices of each (see
        // CountVertices): positions and normals 3 floats a vertex, both texture sets 2; plus the
        // mapping's tangent and binormal, the same for every vertex. Read from the surface when it exists.
        // Positions come out carried by carry when one is given (the merge's brush matrix).
        virtual void GetPolygon(float* positions, float* normalsout, float* texcoords0, float* secondset,
                                Vec3& tangent, Vec3& binormal, const Mat4* carry = nullptr);
        std::string GetClassName() override { return "Face"; }

        virtual Texture* GetTexture(int index);
        virtual Vec2 GetVertexTexCoords(int vertex, int set);
        // Into the face surface, and the overlay and batch surfaces where the face has a place in them.
        virtual void SetVertexTexCoords(int vertex, float u, float v, int set);
        virtual void SetVertexNormal(int vertex, float x, float y, float z);
        // Keeps the hull's count of selected faces.
        virtual void SetSelected(bool selected);
        virtual bool GetSelected();
        virtual bool Hidden();
        // Neither rebuilds anything.
        virtual void Hide();
        virtual void Show();
        virtual void SetSmoothGroups(int mask);
        virtual int GetSmoothGroups();
        // Same hull, loop, plane, mapping settings, material and a copy of the surface; the caller
        // repoints the hull when it copies one.
        virtual Face* Copy();
        // A new material drops the hull's batches, which the owner rebuilds.
        virtual void SetMaterial(Material* material);
        virtual Material* GetMaterial();
        // The face's triangle fan at the hull's vertices, then its mapping; the hull needs a driver. An
        // existing fan is filled again now; otherwise the fan is owed (see GetSurface).
        virtual void BuildSurface(const Mat4& matrix);
        // Works out the mapping planes in world space for a hull whose space is matrix's: default axes
        // by the dominant direction of the normal, then rotation, scale and offset.
        virtual void UpdateTexCoords(const Mat4& matrix);
        // Flips the face once when a hull vertex off the face lies in front of its plane.
        virtual void Orient();
        // Reverses the loop and the vertex map, and inverts the plane.
        virtual void Flip();
        // The plane through the loop's first corners, facing where they run counter-clockwise.
        virtual void UpdatePlane();
        virtual int FindVertex(int hullvertex);
        virtual int CountVertices();
        // Appends a hull vertex to the loop; returns the new count.
        virtual int AddVertex(int hullvertex);
        virtual int GetVertex(int vertex);
        virtual void SetTextureOffset(float u, float v);
        virtual void SetTextureRotation(float x, float y);
        virtual void SetTextureScale(float u, float v);
        virtual Vec2 GetTextureOffset();
        virtual Vec2 GetTextureRotation();
        virtual Vec2 GetTextureScale();
        // Mode 1: the final mapping plane; any other mode: the base axis.
        virtual void SetTextureAxis(const Plane& axis, int index, int mode);
        virtual Plane GetTextureAxis(int index, int mode);
        // The face's position in its hull's list; -1 when it is not there.
        virtual int GetIndex();

    private:
        // Fills the fan from the hull's vertices, the plane's normal and texcoords1.
        void FillSurface();
        // The fan's texture coordinates, binormals and tangents from the mapping planes in the space of
        // the matrix given as 16 floats (and those of the face's place in a batch).
        void LayOutSurface(const float* space);
        // Makes an owed fan now: before an edit that would otherwise reach a fan made later.
        void MakeDueSurface();
    };
}
