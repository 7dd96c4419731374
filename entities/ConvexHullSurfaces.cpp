// The convex hull's render data: each face's own surface, the batches that join the faces of one
// material, and the editor's wireframe and overlay surfaces, all made when first needed.
#include "entities/ConvexHull.h"

#include "core/Debug.h"
#include "entities/Edge.h"
#include "entities/Face.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Mat4.h"
#include "render/GraphicsDriver.h"

#include <vector>

namespace Morvantis
{
    namespace
    {
        const char* const WireframeShader = "Shaders/Editor/wireframe.shader";

        // The driver's cache holds the hulls' wireframe material under a key no file resolves to.
        const char* const WireframeKey = "<hull wireframe>";

        // A surface of the hull's driver owned by brushes, with a material that always uses the
        // editor's wireframe shader. Hulls of one driver share the material while any holds it: a
        // map makes thousands of hulls, and each new material would look its shader up on disk again.
        Surface* WireframeSurface(GraphicsDriver* driver)
        {
            Surface* surface = driver->CreateSurface();
            surface->ownerclass = BrushClass;
            Asset* cached = driver->FindAsset(WireframeKey, 0);
            Material* material = cached && cached->GetClass() == MaterialClass ? static_cast<Material*>(cached) : nullptr;
            if (material)
                material->AddRef();
            else if ((material = Material::Create()))
            {
                material->alwaysuseshader = true;
                material->SetShader(WireframeShader, 0);
                driver->AddAsset(material, WireframeKey, 0);
            }
            if (material)
            {
                surface->SetMaterial(material);
                material->Release();
            }
            return surface;
        }
    }

    void ConvexHull::MakeDueFaceSurfaces(int vertex)
    {
        for (Face* face : faces)
        {
            if (face->surfacedue && !face->fansurface && (vertex < 0 || face->FindVertex(vertex) >= 0)) face->GetSurface();
        }
    }

    void ConvexHull::ReleaseBatches()
    {
        // Faces get places only in batches (BuildBatches): without batches none has one. Every face of
        // a map's brushes drops the batches as it takes its material.
        if (batches.empty()) return;
        for (Surface* batch : batches) batch->Release();
        batches.clear();
        for (Face* face : faces)
        {
            face->batchindex = -1;
            face->batchoffset = -1;
        }
    }

    int ConvexHull::FindBatch(Material* material)
    {
        for (size_t i = 0; i < batches.size(); ++i)
        {
            if (batches[i]->GetMaterial() == material) return int(i);
        }
        return -1;
    }

    void ConvexHull::BuildBatches()
    {
        ReleaseBatches();
        const Mat4 identity;
        for (Face* face : faces)
        {
            Surface* surface = face->Hidden() ? nullptr : face->GetSurface();
            if (!surface) continue;
            int i = FindBatch(face->GetMaterial());
            if (i < 0)
            {
                Debug::Assert(driver != nullptr, "A brush has no graphics driver to make its surfaces.");
                Surface* batch = driver->CreateSurface();
                batch->ownerclass = BrushClass;
                batch->SetMaterial(face->GetMaterial());
                batches.push_back(batch);
                i = int(batches.size()) - 1;
            }
            face->batchindex = i;
            face->batchoffset = batches[i]->CountVertices();
            surface->Add(batches[i], identity);
        }
    }

    void ConvexHull::BuildWireframe(const Mat4& matrix)
    {
        PrepareSurfaces(matrix);
        MakeDueWireframe();
    }

    void ConvexHull::PrepareSurfaces(const Mat4& matrix)
    {
        for (Face* face : faces)
        {
            face->overlayoffset = -1;
            if (face->HasSurface())
                face->UpdateTexCoords(matrix);
            else
                face->BuildSurface(matrix);
        }
        Debug::Assert(driver != nullptr, "A brush has no graphics driver to make its surfaces.");
        wireframedue = true;
    }

    void ConvexHull::MakeDueWireframe()
    {
        if (!wireframedue) return;
        wireframedue = false;
        FillWireframe();
    }

    Surface* ConvexHull::GetLineSurface()
    {
        MakeDueWireframe();
        return linesurface;
    }

    Surface* ConvexHull::GetOverlaySurface()
    {
        MakeDueWireframe();
        return overlaysurface;
    }

    void ConvexHull::FillWireframe()
    {
        MakeDueEdges();
        if (!linesurface) linesurface = WireframeSurface(driver);
        if (!overlaysurface) overlaysurface = WireframeSurface(driver);
        linesurface->drawmode = Surface::Lines;
        linesurface->Clear();
        overlaysurface->Clear();
        // Gathered and appended at once: a map builds thousands of hulls.
        std::vector<float> positions;
        positions.reserve(vertices.size() * 3);
        for (const Vec3& v : vertices) positions.insert(positions.end(), {v.x, v.y, v.z});
        linesurface->AddVertices(int(vertices.size()), positions.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
        std::vector<int> lines;
        lines.reserve(edges.size() * 2);
        for (Edge* edge : edges)
        {
            if ((edge->face0 && edge->face0->visible) || (edge->face1 && edge->face1->visible))
                lines.insert(lines.end(), {edge->vertex0, edge->vertex1});
        }
        linesurface->AddIndices(int(lines.size()), lines.data());
        const Mat4 identity;
        for (Face* face : faces)
        {
            Surface* surface = face->visible ? face->GetSurface() : nullptr;
            if (!surface) continue;
            face->overlayoffset = overlaysurface->CountVertices();
            surface->Add(overlaysurface, identity);
        }
    }
}
