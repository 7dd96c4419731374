// One polygon of a convex hull: a loop of hull vertex indices, the plane through them, and the face's
// texture mapping settings.
#pragma once

#include "core/Object.h"
#include "math/Plane.h"
#include "math/Vec2.h"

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
        // Hull vertex indices in loop order.
        std::vector<int> indices;
        // Set-1 texture coordinates, one per face vertex, as maps store them.
        std::vector<Vec2> texcoords1;
        // The face's own triangle fan (held); built with the render data.
        Surface* surface = nullptr;
        // For each hull vertex, its index on this face or -1.
        std::vector<int> vertexmap;
        // Texture projection: 0 is u, 1 is v.
        Plane mappingplanes[2];
        Plane baseaxes[2];
        Plane rotatedaxes[2];
        Vec2 textureoffset;
        Vec2 texturescale = Vec2(1, 1);
        // x turns the texture about the face in degrees; y is only kept.
        Vec2 texturerotation;
        int batchindex = -1;
        int batchoffset = -1;
        int smoothgroups = 0;
        int overlayoffset = -1;
        bool visible = true;
        // Held; set with the render data.
        Material* material = nullptr;
        bool selected = false;
        // Held; handed to the face surface's texture slots 0 and 1.
        Texture* textures[2] = {nullptr, nullptr};
        bool axesset = false;
        Plane scaledaxes[2];
        Vec2 texturesize;

        Face() {}
        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;
        // Releases the textures, the surface and the material.
        ~Face() override;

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
        // The face's triangle fan at the hull's vertices, then its mapping; the hull needs a driver.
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
    };
}
