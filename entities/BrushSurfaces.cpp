// Brush surfaces per material, smoothed vertex normals and the texture-mapping edits.
#include "entities/Brush.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "render/GraphicsDriver.h"
#include "scene/Transform.h"
#include "scene/World.h"

#include <algorithm>

namespace Morvantis
{
    namespace
    {
        // Blend mode of faces that are never drawn but still pick and collide.
        const int InvisibleBlend = 5;

        // A null material counts as visible, so faces without one are still drawn.
        bool Invisible(Material* material) { return material && material->GetBlendMode() == InvisibleBlend; }
    }

    // The flag goes back together with the list: left true, the empty list would pass for a
    // finished build of a brush that has nothing to draw.
    void Brush::ReleaseSurfaces()
    {
        for (Surface* surface : surfaces) surface->Release();
        surfaces.clear();
        surfacesbuilt = false;
    }

    // Materials are compared by pointer, and null is a key like the others, so faces without a
    // material share one surface. The list takes over the new surface's reference, which
    // ReleaseSurfaces gives up.
    Surface* Brush::GetSurface(Material* material)
    {
        for (Surface* surface : surfaces)
        {
            if (surface->GetMaterial() == material) return surface;
        }
        Surface* surface = hull->driver->CreateSurface();
        surface->ownerclass = BrushClass;
        surface->SetMaterial(material);
        surfaces.push_back(surface);
        return surface;
    }

    // Appends each visible face's surface to the one for its material. Nothing is emptied first,
    // so a second call without ReleaseSurfaces in between would add the faces again.
    void Brush::BuildSurfaces()
    {
        surfacesbuilt = true;
        // Faces and merged surfaces are both in the brush's local space, so nothing has to be
        // moved.
        const Mat4 identity;
        for (Face* face : hull->faces)
        {
            Surface* surface = face->Hidden() ? nullptr : face->GetSurface();
            if (!surface) continue;
            Material* material = surface->GetMaterial();
            if (Invisible(material)) continue;
            surface->Add(GetSurface(material), identity);
        }
        // Drawing adds one instance of each visible surface's batch for the camera's pass; batches
        // and the draw step come with the renderer's batch support.
    }

    // The merged surfaces hold the old coordinates, so they go before the faces get new ones from
    // the world matrix.
    void Brush::UpdateTexCoords()
    {
        ReleaseSurfaces();
        hull->UpdateTexCoords(GetMatrix(true));
    }

    void Brush::CollectNeighbours(Entity* entity, void* extra)
    {
        (void)extra;
        // The class test is what makes the cast below valid. The brush that started the search is
        // collected too; UpdateNormals skips it.
        if (entity->aabb.IntersectsAABB(searchbox) && entity->GetClass() == BrushClass)
        {
            // The octree reports children as well as their parents: a brush met twice would count
            // its faces twice in the sums.
            Brush* brush = static_cast<Brush*>(entity);
            if (std::find(neighbours.begin(), neighbours.end(), brush) == neighbours.end()) neighbours.push_back(brush);
        }
        // Kids are searched even when the entity itself was not taken: a parent of another class,
        // or one outside the box, can still have brushes inside it.
        for (Entity* kid : entity->kids)
        {
            if (kid->aabb.IntersectsAABB(searchbox)) CollectNeighbours(kid, extra);
        }
    }

    // Gives each face corner the normalised sum of its own plane normal and those of faces that
    // meet it there, share a smoothing group and pass the threshold. Neighbouring brushes are only
    // read; their own normals stay as they are.
    void Brush::UpdateNormals()
    {
        ReleaseSurfaces();
        double threshold = double(smoothangle) / 180.0 * 2.0 - 1.0;
        bool searched = false;
        for (Face* f : hull->faces)
        {
            if (!f->HasSurface()) continue;
            // An owed fan's vertices are the loop's corners at the hull's positions.
            Surface* made = f->fansurface;
            int count = made ? made->CountVertices() : f->CountVertices();
            Vec3 n = f->plane.GetNormal();
            if (f->smoothgroups == 0)
            {
                // An owed fan without normals of its own already has the plane's.
                if (!made && f->normals.empty()) continue;
                // Writes the plane's normal over whatever an earlier smoothing left, so a face
                // taken out of its groups turns flat again.
                for (int j = 0; j < count; ++j) f->SetVertexNormal(j, n.x, n.y, n.z);
                continue;
            }
            // The search runs at most once per call, and not at all for a brush without smoothed
            // faces. It reads the brush's box, which must be up to date by now.
            if (!searched)
            {
                searched = true;
                searchbox = aabb;
                // The margin lets brushes that merely touch this one be found; it is well above
                // the 0.01 within which corners count as meeting.
                searchbox.min = searchbox.min - Vec3(0.1f, 0.1f, 0.1f);
                searchbox.max = searchbox.max + Vec3(0.1f, 0.1f, 0.1f);
                searchbox.Update();
                if (world) world->ForEachEntityInAABB(searchbox, CollectNeighbours, this);
            }
            for (int j = 0; j < count; ++j)
            {
                Vec3 p = made ? made->GetVertexPosition(j) : hull->vertices[f->indices[j]];
                // Inside one hull a shared corner is a shared vertex index. This relies on vertex
                // j of the fan being corner j of the loop.
                int m = f->indices[j];
                Vec3 s = n;
                for (Face* g : hull->faces)
                {
                    // One common bit is enough: groups 3 and 2 smooth together, 1 and 2 do not.
                    if (g == f || !(f->smoothgroups & g->smoothgroups) || g->FindVertex(m) < 0) continue;
                    Vec3 gn = g->plane.GetNormal();
                    // Compared with the face's own normal, not the running sum, so the order of
                    // the faces does not decide which ones join.
                    if (double(gn.Dot(n)) >= threshold) s = s + gn;
                }
                for (Brush* b : neighbours)
                {
                    if (b == this) continue;
                    for (int i = 0; i < b->hull->CountVertices(); ++i)
                    {
                        // Another brush has its own indices and local space, so its corners are
                        // brought into this one's and matched by position.
                        Vec3 q = Transform::Point(b->hull->vertices[i], b, this);
                        if (p.DistanceToPoint(q) > 0.01f) continue;
                        for (Face* h : b->hull->faces)
                        {
                            if (!(f->smoothgroups & h->smoothgroups) || h->FindVertex(i) < 0) continue;
                            Vec3 hn = h->plane.GetNormal();
                            if (double(hn.Dot(n)) >= threshold) s = s + hn;
                        }
                    }
                }
                // Normals (1, 0, 0) and (0, 1, 0) add up to (1, 1, 0) and give about (0.707,
                // 0.707, 0). With no partner, the plane's normal is left.
                Vec3 normal = s.Normalize();
                f->SetVertexNormal(j, normal.x, normal.y, normal.z);
            }
        }
        // The list is shared by all brushes: entries left here would be counted in the next
        // brush's sums.
        neighbours.clear();
    }

    // Makes the rotated axes the base ones. The rotation must then be zeroed, or it would be
    // applied a second time on top of them.
    void Brush::ApplyTextureRotation()
    {
        for (Face* face : hull->faces)
        {
            face->baseaxes[0] = face->rotatedaxes[0];
            face->baseaxes[1] = face->rotatedaxes[1];
            face->texturerotation = Vec2(0, 0);
        }
    }

    void Brush::TransformTextureMapping(const Mat4& from, const Mat4& to)
    {
        for (Face* face : hull->faces)
        {
            for (Face::PlaneValues& axis : face->baseaxes) axis = Transform::Plane(axis, from, to);
        }
    }

    // Mode 0 shifts the texture offsets by a move; modes 1, 2 and 3 turn the base axes about x, y
    // or z, reading only that one angle. The texture coordinates are not recomputed here.
    void Brush::LockTextureMapping(int mode, bool aroundpoint, float x, float y, float z, float px, float py, float pz)
    {
        if (mode == 0)
        {
            Vec3 move(x, y, z);
            for (Face* face : hull->faces)
            {
                float* offset[2] = {&face->textureoffset.x, &face->textureoffset.y};
                float scale[2] = {face->texturescale.x, face->texturescale.y};
                float size[2] = {face->texturesize.x, face->texturesize.y};
                for (int k = 0; k < 2; ++k)
                {
                    // A copy, so normalising leaves the face's axis alone. With the axis along x,
                    // a move of 2 in x, scale 1 and size 4, the offset drops by 2 / (1 * 4) = 0.5.
                    Plane axis = face->scaledaxes[k];
                    axis.Normalize();
                    *offset[k] -= axis.GetNormal().Dot(move) / (scale[k] * size[k]);
                }
            }
            return;
        }
        Mat4 r;
        if (mode == 1) r.SetRotationX(x);
        if (mode == 2) r.SetRotationY(-y);
        if (mode == 3) r.SetRotationZ(z);
        const Mat4 identity;
        Mat4 first;
        if (aroundpoint)
        {
            // With the same translation in both matrices the point stays fixed: first takes it to
            // the origin, and r brings the origin back to it.
            r.SetTranslation(px, py, pz);
            first.SetTranslation(px, py, pz);
        }
        else
        {
            first = GetMatrix(true);
            Mat4 turned = first * r;
            // Only the orientation may change, so the brush's position is put back and the turn is
            // about its own origin.
            turned.SetTranslation(first.GetTranslation());
            r = turned;
        }
        for (Face* face : hull->faces)
        {
            // Each axis goes from world space into the placement before the turn, then out through
            // the one after it, and so follows the turn.
            for (Face::PlaneValues& axis : face->baseaxes) axis = Transform::Plane(Transform::Plane(axis, identity, first), r, identity);
        }
    }
}
