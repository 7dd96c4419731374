// The convex hull's face: its vertex loop, plane and orientation.
#include "entities/Face.h"
#include "entities/ConvexHull.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "math/Vec3.h"
#include "scene/Transform.h"

#include <algorithm>

namespace Morvantis
{
    bool Face::keepaxes = false;

    void Face::SetSelected(bool value)
    {
        if (value == selected) return;
        selected = value;
        if (hull) hull->selectedfaces += value ? 1 : -1;
    }

    bool Face::GetSelected() { return selected; }
    bool Face::Hidden() { return !visible; }
    void Face::Hide() { visible = false; }
    void Face::Show() { visible = true; }
    void Face::SetSmoothGroups(int mask) { smoothgroups = mask; }
    int Face::GetSmoothGroups() { return smoothgroups; }
    Material* Face::GetMaterial() { return material; }

    Face* Face::Copy()
    {
        Face* face = new Face;
        face->plane = plane;
        face->vertexmap = vertexmap;
        face->indices = indices;
        face->axesset = axesset;
        for (int i = 0; i < 2; ++i)
        {
            face->mappingplanes[i] = mappingplanes[i];
            face->baseaxes[i] = baseaxes[i];
        }
        face->textureoffset = textureoffset;
        face->texturescale = texturescale;
        face->texturerotation = texturerotation;
        face->hull = hull;
        face->batchindex = batchindex;
        face->batchoffset = batchoffset;
        face->overlayoffset = overlayoffset;
        face->smoothgroups = smoothgroups;
        face->visible = visible;
        // The material and the surface copy join with the render data.
        return face;
    }

    namespace
    {
        Plane Direction(float a, float b, float c) { return Plane(a, b, c, 0); }
    }

    void Face::UpdateTexCoords(const Mat4& matrix)
    {
        const Mat4 world;
        Vec3 n = Transform::Plane(plane, matrix, world).GetNormal();
        if (!keepaxes || !axesset)
        {
            axesset = true;
            float ax = Math::Abs(n.x), ay = Math::Abs(n.y), az = Math::Abs(n.z);
            if (ax > ay && ax > az)
            {
                float sign = n.x >= 0 ? 1.0f : -1.0f;
                baseaxes[0] = Direction(0, 0, sign);
                baseaxes[1] = Direction(0, -1, 0);
            }
            else if (ay > az)
            {
                float sign = n.y >= 0 ? 1.0f : -1.0f;
                baseaxes[0] = Direction(sign, 0, 0);
                baseaxes[1] = Direction(0, 0, -1);
            }
            else
            {
                float sign = n.z >= 0 ? 1.0f : -1.0f;
                baseaxes[0] = Direction(-sign, 0, 0);
                baseaxes[1] = Direction(0, -1, 0);
            }
        }
        mappingplanes[0] = baseaxes[0];
        mappingplanes[1] = baseaxes[1];

        float angle = texturerotation.x;
        if (angle != 0)
        {
            float s = Math::Sin(angle), c = Math::Cos(angle);
            Vec3 u = mappingplanes[0].GetNormal(), v = mappingplanes[1].GetNormal();
            Vec3 ru = u * c + v * s, rv = u * -s + v * c;
            mappingplanes[0] = Plane(ru.x, ru.y, ru.z, mappingplanes[0].d);
            mappingplanes[1] = Plane(rv.x, rv.y, rv.z, mappingplanes[1].d);
        }
        rotatedaxes[0] = mappingplanes[0];
        rotatedaxes[1] = mappingplanes[1];

        // One repeat per world unit at scale 1 until faces carry materials, whose first texture's
        // size and mapping scale set it.
        texturesize = Vec2(1, 1);
        float divisors[2] = {texturesize.x * texturescale.x, texturesize.y * texturescale.y};
        for (int i = 0; i < 2; ++i)
        {
            Plane& p = mappingplanes[i];
            p = Plane(p.a / divisors[i], p.b / divisors[i], p.c / divisors[i], p.d / divisors[i]);
            scaledaxes[i] = p;
        }
        mappingplanes[0].d += textureoffset.x;
        mappingplanes[1].d += textureoffset.y;
        // The face surface's coordinates, tangents and binormals follow here once faces have surfaces.
    }

    void Face::Orient()
    {
        if (!hull) return;
        const std::vector<Vec3>& positions = hull->vertices;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            if (FindVertex(int(i)) >= 0) continue;
            const Vec3& p = positions[i];
            double distance = double(plane.a) * p.x + double(plane.b) * p.y + double(plane.c) * p.z + double(plane.d);
            if (distance > 0.001)
            {
                Flip();
                return;
            }
        }
    }

    void Face::Flip()
    {
        int count = int(indices.size());
        for (int& entry : vertexmap)
        {
            if (entry >= 0) entry = count - 1 - entry;
        }
        plane.Invert();
        std::reverse(indices.begin(), indices.end());
    }

    void Face::UpdatePlane()
    {
        if (!hull || indices.size() < 3)
        {
            plane = Plane(0, 0, 0, 0);
            return;
        }
        const std::vector<Vec3>& positions = hull->vertices;
        const Vec3& p0 = positions[indices[0]];
        const Vec3& p1 = positions[indices[1]];
        // The first three corners give the plane. When they lie on one line (a corner left in the middle
        // of an edge, or a repeated corner) the next fan triangle that spans an area does, so that a
        // sound polygon never gets a zero plane that no point test can fail.
        Vec3 normal;
        for (size_t k = 1; k + 1 < indices.size(); ++k)
        {
            normal = (positions[indices[k]] - p0).Cross(positions[indices[k + 1]] - p0).Normalize();
            if (normal.x != 0 || normal.y != 0 || normal.z != 0) break;
        }
        plane = Plane(normal.x, normal.y, normal.z, -normal.Dot(p1));
        // The face surface's normals follow the plane once faces have surfaces.
    }

    int Face::FindVertex(int hullvertex)
    {
        if (hullvertex < 0 || hullvertex >= int(vertexmap.size())) return -1;
        return vertexmap[hullvertex];
    }

    int Face::CountVertices() { return int(indices.size()); }

    int Face::AddVertex(int hullvertex)
    {
        // Maps are outside input: an index the hull does not have would write past the vertex map.
        if (hullvertex < 0 || hullvertex >= int(vertexmap.size())) return int(indices.size());
        indices.push_back(hullvertex);
        vertexmap[hullvertex] = int(indices.size()) - 1;
        return int(indices.size());
    }

    int Face::GetVertex(int vertex) { return indices[vertex]; }

    void Face::SetTextureOffset(float u, float v) { textureoffset = Vec2(u, v); }
    void Face::SetTextureRotation(float x, float y) { texturerotation = Vec2(x, y); }
    void Face::SetTextureScale(float u, float v) { texturescale = Vec2(u, v); }
    Vec2 Face::GetTextureOffset() { return textureoffset; }
    Vec2 Face::GetTextureRotation() { return texturerotation; }
    Vec2 Face::GetTextureScale() { return texturescale; }

    void Face::SetTextureAxis(const Plane& axis, int index, int mode)
    {
        if (mode == 1)
        {
            mappingplanes[index] = axis;
            return;
        }
        baseaxes[index] = axis;
        axesset = true;
    }

    Plane Face::GetTextureAxis(int index, int mode) { return mode == 1 ? mappingplanes[index] : baseaxes[index]; }

    int Face::GetIndex()
    {
        if (!hull) return -1;
        for (size_t i = 0; i < hull->faces.size(); ++i)
        {
            if (hull->faces[i] == this) return int(i);
        }
        return -1;
    }
}
