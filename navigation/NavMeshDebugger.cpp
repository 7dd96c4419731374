// Recast's debug drawing recorded into surfaces: triangles, quads as two triangles, lines.
#include "navigation/NavMeshDebugger.h"

#include "graphics/Surface.h"
#include "math/Math.h"

namespace Morvantis
{
    // Turns the begin, vertex and end calls of Recast's debug drawing into a list of surfaces.
    // begin opens a pending surface, the vertex overloads append to it, and end adds the indices
    // its primitive needs and moves it to the list. Points and empty batches are dropped.
    NavMeshDebugger::NavMeshDebugger()
        : color(Math::Rnd(0, 1), Math::Rnd(0, 1), Math::Rnd(0, 1), 0.5f)
    {
    }

    NavMeshDebugger::~NavMeshDebugger()
    {
        Clear();
        if (surface) surface->Release();
    }

    void NavMeshDebugger::depthMask(bool) {}

    void NavMeshDebugger::texture(bool) {}

    void NavMeshDebugger::begin(duDebugDrawPrimitives prim, float)
    {
        // A surface is still pending here only when begin is called again without end; its
        // reference is given back before the pointer is overwritten.
        if (surface) surface->Release();
        surface = Surface::Create();
        primitive = prim;
        if (surface == nullptr) return;
        surface->drawmode = prim == DU_DRAW_POINTS ? Surface::Points
                            : prim == DU_DRAW_LINES ? Surface::Lines
                                                    : Surface::Triangles;
    }

    void NavMeshDebugger::vertex(const float* pos, unsigned int) { vertex(pos[0], pos[1], pos[2], 0); }

    void NavMeshDebugger::vertex(const float x, const float y, const float z, unsigned int)
    {
        // Null outside begin and end, or when begin got no surface: the vertex is dropped.
        if (surface == nullptr) return;
        surface->AddVertex(x, y, z, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    }

    void NavMeshDebugger::vertex(const float* pos, unsigned int c, const float*) { vertex(pos[0], pos[1], pos[2], c); }

    void NavMeshDebugger::vertex(const float x, const float y, const float z, unsigned int c, const float,
                                 const float)
    {
        vertex(x, y, z, c);
    }

    void NavMeshDebugger::end()
    {
        Surface* made = surface;
        surface = nullptr;
        if (made == nullptr) return;
        int count = made->CountVertices();
        if (primitive == DU_DRAW_POINTS || count == 0)
        {
            made->Release();
            return;
        }
        if (primitive == DU_DRAW_TRIS)
        {
            // Leftover vertices get no triangle: with 7, i takes 0 and 3, and vertex 6 stays
            // unused.
            for (int i = 0; i + 2 < count; i += 3) made->AddTriangle(i, i + 1, i + 2);
        }
        else if (primitive == DU_DRAW_QUADS)
        {
            for (int i = 0; i + 3 < count; i += 4)
            {
                // Vertices 0 to 3 give 0, 1, 2 and 2, 3, 0: both halves share the diagonal and
                // keep the quad's winding.
                made->AddTriangle(i, i + 1, i + 2);
                made->AddTriangle(i + 2, i + 3, i);
            }
        }
        else
        {
            for (int i = 0; i < count; ++i) made->AddIndice(i);
        }
        made->UpdateAABB();
        surfaces.push_back(made);
    }

    void NavMeshDebugger::Clear()
    {
        // The list owns one reference to each surface; a pending one is not in it, so the
        // destructor releases that separately.
        for (Surface* made : surfaces) made->Release();
        surfaces.clear();
    }

    Surface* NavMeshDebugger::AddSurface(int kind)
    {
        Surface* made = Surface::Create();
        if (made == nullptr) return nullptr;
        made->drawmode = kind;
        // The list keeps the only reference made here, so the caller must add its own to hold the
        // surface past Clear.
        surfaces.push_back(made);
        return made;
    }
}
