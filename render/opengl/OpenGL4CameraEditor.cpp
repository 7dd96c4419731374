// The camera's drawing aids: the editor grid and the boxes of entities (the debug view's bounding
// boxes, and the solid box the occlusion queries draw).
#include "render/opengl/OpenGL4Camera.h"

#include "core/SetBack.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "math/AABB.h"
#include "math/Math.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <GL/glew.h>

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // The place in the driver's shader table that DrawGridLines fills on first use; cameras
        // drawing with the same driver find the loaded shader there.
        constexpr int GridShaderIndex = 13;

        // Lines in both directions, N of each, over an N x N cell tile; the colour of the lines
        // with i = 0 (the tile's edges) is the edge colour.
        Surface* MakeGridSurface(int size, const Vec4& color, const Vec4& edgecolor)
        {
            // The tile lies in its own x/y plane and runs from 0 to size in cells, so one mesh
            // serves any spacing: the callers put the cell size and the plane's axes into the
            // entity matrix.
            Surface* surface = Surface::Create();
            if (!surface) return nullptr;
            surface->drawmode = Surface::Lines;
            for (int pass = 0; pass < 2; ++pass)
            {
                // The loop stops before i = size because the closing edge is the i = 0 line of the
                // next tile. With size 10, lines stand at 0 to 9 and the neighbour supplies the
                // one at 10, so no edge is drawn twice.
                for (int i = 0; i < size; ++i)
                {
                    const Vec4& c = i == 0 ? edgecolor : color;
                    float a = float(i), n = float(size);
                    // The last four numbers are the vertex colour. Since the colours are baked
                    // into the mesh, a tile keeps those it was built with until SetGrid drops it.
                    int first = pass == 0 ? surface->AddVertex(a, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.x, c.y, c.z, c.w)
                                          : surface->AddVertex(0, a, 0, 0, 0, 0, 0, 0, 0, 0, c.x, c.y, c.z, c.w);
                    int second = pass == 0 ? surface->AddVertex(a, n, 0, 0, 0, 0, 0, 0, 0, 0, c.x, c.y, c.z, c.w)
                                           : surface->AddVertex(n, a, 0, 0, 0, 0, 0, 0, 0, 0, c.x, c.y, c.z, c.w);
                    surface->AddIndice(first);
                    surface->AddIndice(second);
                }
            }
            surface->Update(false);
            return surface;
        }

        // Limits each coordinate separately to the cube from -half to half about the origin. With
        // half = 500, (800, 0, -600) becomes (500, 0, -500).
        Vec3 Clamped(const Vec3& p, float half)
        {
            return Vec3(Math::Clamp(p.x, -half, half), Math::Clamp(p.y, -half, half), Math::Clamp(p.z, -half, half));
        }
    }

    // Maps the cube from -0.5 to 0.5 that MakeUnitBox builds onto the given box: the scale is its
    // full size, the translation its centre. For min (1, 0, 2) and max (3, 4, 6) the size is (2,
    // 4, 4) and the centre (2, 2, 4), so the corner x = 0.5 lands on 0.5 * 2 + 2 = 3.
    Mat4 OpenGL4Camera::UnitBoxMatrix(const AABB& box)
    {
        Mat4 m;
        Vec3 size = box.max - box.min;
        m.i.x = size.x;
        m.j.y = size.y;
        m.k.z = size.z;
        Vec3 centre = (box.min + box.max) * 0.5f;
        m.t = Vec4(centre.x, centre.y, centre.z, 1);
        return m;
    }

    // Builds a cube of side 1 about the origin, either as 12 lines or as 12 triangles. The caller
    // gets the new surface to keep, or null when none could be created.
    Surface* OpenGL4Camera::MakeUnitBox(bool wireframe)
    {
        Surface* box = Surface::Create();
        if (!box) return nullptr;
        if (wireframe)
        {
            // The corners bottom then top, each counter-clockwise seen from above; the edges of the
            // bottom, of the top, then the four uprights.
            const float corners[8][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f},
                                         {-0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                         {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
            for (const auto& c : corners) box->AddVertex(c[0], c[1], c[2], 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            const int edges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
            for (int v : edges) box->AddIndice(v);
            box->drawmode = Surface::Lines;
        }
        else
        {
            // The bits of n pick the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
            // (binary 101) is (0.5, -0.5, 0.5). The side table below relies on this numbering.
            for (int n = 0; n < 8; ++n)
                box->AddVertex(n & 1 ? 0.5f : -0.5f, n & 2 ? 0.5f : -0.5f, n & 4 ? 0.5f : -0.5f);
            // Two triangles for each side, counter-clockwise as seen from outside.
            const int sides[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
            for (const auto& c : sides)
            {
                // Both triangles share the diagonal from c[0] to c[2] and keep the winding of the
                // side. UpdateOcclusionQueries culls back faces of this box, so a side wound the
                // other way would drop out of the test.
                box->AddTriangle(c[0], c[1], c[2]);
                box->AddTriangle(c[0], c[2], c[3]);
            }
        }
        box->Update(false);
        box->Upload();
        return box;
    }

    void OpenGL4Camera::DrawBox(const AABB& box, bool wireframe)
    {
        // A reference to the member itself, so the mesh made below is kept for later calls. The
        // solid one is the same occlusionbox that UpdateOcclusionQueries uses and may have created
        // already.
        Surface*& surface = wireframe ? wirebox : occlusionbox;
        if (!surface)
        {
            surface = MakeUnitBox(wireframe);
            // The material is set up once, along with the mesh. If creating the mesh fails, the
            // member stays null and the next call tries again.
            if (surface && wireframe)
            {
                // Plain white over everything: every box shows whole, whatever hides it.
                if (Material* material = Material::Create())
                {
                    material->SetColor(1, 1, 1, 1);
                    material->SetDepthTestMode(false);
                    material->SetDepthMaskMode(false);
                    surface->SetMaterial(material);
                    material->Release();
                }
            }
        }
        if (surface) AddSurfaceInstance(surface, UnitBoxMatrix(box), Vec4(1, 1, 1, 1), this, true);
    }

    void OpenGL4Camera::DrawEntityBoxes()
    {
        if (!world) return;
        Buffer* target = Buffer::GetCurrent();
        if (!target) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        // Both matrices are copied before ApplyProjection, so that the copies hold the state to
        // return to.
        const Mat4 saved = driver->projectioncameramatrix;
        const Mat4 savedprojection = projectionmatrix;
        current = this;
        ApplyProjection(target);
        // The projections come back however the drawing ends.
        SetBack projections([this, target, saved, savedprojection] {
            projectionmatrix = savedprojection;
            EndProjection(target, saved);
        });
        for (Entity* entity : world->entities) DrawBox(entity->GetAABB(GlobalAABB), true);
    }

    // The spacing goes into the matrices at draw time, so changing it costs nothing. The line
    // count is part of the meshes, so a new size releases both tiles and DrawGridLines rebuilds
    // them at the next draw.
    void OpenGL4Camera::SetGrid(int size, float spacing)
    {
        gridscale = spacing;
        if (size == gridsize) return;
        gridsize = size;
        for (Surface*& surface : gridsurfaces)
        {
            if (surface) surface->Release();
            surface = nullptr;
        }
    }

    void OpenGL4Camera::DrawGrid()
    {
        // The lighting mode is 0 while the lines are drawn and gets its former value back when
        // this scope ends.
        SetFor<int> unlit(lightingmode, 0);
        DrawGridLines();
    }

    void OpenGL4Camera::DrawGridLines()
    {
        if (!gridmode || gridsize < 1 || !world) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Shader*& shader = driver->shaders[GridShaderIndex];
        // After one failed load gridmissing stops this camera from trying the file again each
        // frame.
        if (!shader && !gridmissing)
        {
            shader = Shader::Load("Shaders/Editor/grid.shader", 0, "", 0);
            gridmissing = !shader;
        }
        if (!shader) return;
        int n = gridsize;
        // Tile 0 is the fine one, with its edges in the second colour. Tile 1 is the coarse one,
        // wholly in the second colour: its cells are as large as a whole fine tile, so its lines
        // fall where the fine tiles had their edges, and only the inner lines vanish on the
        // switch.
        if (!gridsurfaces[0]) gridsurfaces[0] = MakeGridSurface(n, gridcolors[0], gridcolors[1]);
        if (!gridsurfaces[1]) gridsurfaces[1] = MakeGridSurface(n, gridcolors[1], gridcolors[1]);
        if (!gridsurfaces[0] || !gridsurfaces[1]) return;

        Shader* previous = Shader::GetCurrent();
        SetBack shading([driver, previous] { driver->SetShader(previous); });
        driver->SetShader(shader);
        shader->SetVec4("Color", Vec4(1, 1, 1, 1));
        shader->SetVec4("materialcolordiffuse", Vec4(1, 1, 1, 1));
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        float spacing = gridscale;
        Vec3 p = GetPosition(true);
        if (projectionmode == Perspective)
        {
            // Around the camera, as far as its height lets the lines be told apart.
            float r = Math::Max(2 * p.y, 10.0f);
            // With n = 10 and spacing 1, a camera at height 5 (r = 10) gets fine cells, one at 100
            // (r = 200) coarse cells of 10, since 1 < 2, and one at 300 (r = 600) no grid, since 1
            // is not above 1.2. A spacing of zero or less fails here too, which keeps the
            // divisions by tile below from a zero.
            if (spacing > 0.02f * r / float(n))
            {
                bool coarse = spacing < 0.01f * r;
                float cell = coarse ? float(n) * spacing : spacing;
                float tile = float(n) * cell;
                Surface* surface = gridsurfaces[coarse ? 1 : 0];
                glEnable(GL_DEPTH_TEST);
                glDepthMask(GL_TRUE);
                surface->Enable(0, 0);
                Mat4 m;
                // The mesh's y axis is laid along world z, which turns the tile into the
                // horizontal plane at height 0.
                m.i = Vec4(cell, 0, 0, 1);
                m.j = Vec4(0, 0, cell, 1);
                m.k = Vec4(0, -cell, 0, 1);
                // Whole tiles are counted from the world's origin, so the lines stay put as the
                // camera moves. With p.x = 3, r = 10 and tile = 10, ix runs from -1 to 1 and
                // covers -10 to 20.
                for (int ix = int(std::floor((p.x - r) / tile)); ix < int(std::ceil((p.x + r) / tile)); ++ix)
                {
                    for (int iz = int(std::floor((p.z - r) / tile)); iz < int(std::ceil((p.z + r) / tile)); ++iz)
                    {
                        m.t = Vec4(tile * float(ix), 0, tile * float(iz), 1);
                        shader->SetMat4("entitymatrix", m);
                        surface->Draw(0);
                    }
                }
                surface->Disable();
            }
        }
        else if (projectionmode == Orthographic)
        {
            DrawOrthographicGrid(shader, spacing);
        }
        // These are fixed values, not the state found on entry. They also undo the depth settings
        // of DrawOrthographicGrid, including when it returns early.
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    }

    void OpenGL4Camera::DrawOrthographicGrid(Shader* shader, float spacing)
    {
        // The plane through the world's origin facing the camera, in tiles over what the view shows,
        // then the world's edges and the lines through its origin.
        Buffer* target = Buffer::GetCurrent();
        if (!target) return;
        float w = float(target->GetWidth()), h = float(target->GetHeight()), z = zoom;
        int n = gridsize;
        Mat4 global = GetMatrix(true);
        Vec3 right = Vec3(global.i.x, global.i.y, global.i.z).Normalize();
        Vec3 up = Vec3(global.j.x, global.j.y, global.j.z).Normalize();
        Vec3 ahead = Vec3(global.k.x, global.k.y, global.k.z).Normalize();
        Vec3 p = GetPosition(true);
        // The camera's position measured along the screen's axes. Its distance along the view
        // direction is left out, as the grid plane passes through the origin whatever the camera's
        // depth.
        float px = p.Dot(right), py = p.Dot(up);
        // The orthographic grid is neither hidden by the scene nor written to depth; DrawGridLines
        // turns both back on afterwards.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        // Zoom is pixels per world unit, so spacing * z is a cell's width on screen. With n = 10
        // and spacing 1, zoom 20 gives fine cells, zoom 2 gives coarse cells of 20 pixels, and
        // zoom 0.5 gives no tiles, as even a coarse cell would be 5 pixels wide.
        if (spacing * z * float(n) >= 8)
        {
            bool coarse = spacing * z < 8;
            float cell = coarse ? float(n) * spacing : spacing;
            float tile = float(n) * cell;
            Surface* surface = gridsurfaces[coarse ? 1 : 0];
            Mat4 m;
            m.i = Vec4(right.x * cell, right.y * cell, right.z * cell, 1);
            m.j = Vec4(up.x * cell, up.y * cell, up.z * cell, 1);
            m.k = Vec4(ahead.x * cell, ahead.y * cell, ahead.z * cell, 1);
            surface->Enable(0, 0);
            // The view is w / z units wide, half of it on each side of px. For w = 800, z = 2, px
            // = 0 and tile = 100, ix runs from -2 to 1.
            for (int ix = int(std::floor((px - w / z / 2) / tile)); ix < int(std::ceil((px + w / z / 2) / tile)); ++ix)
            {
                for (int iy = int(std::floor((py - h / z / 2) / tile)); iy < int(std::ceil((py + h / z / 2) / tile)); ++iy)
                {
                    Vec3 t = (right * float(ix) + up * float(iy)) * tile;
                    m.t = Vec4(t.x, t.y, t.z, 1);
                    shader->SetMat4("entitymatrix", m);
                    surface->Draw(0);
                }
            }
            surface->Disable();
        }
        // One line of two vertices serves for all six lines below: its ends are moved before each
        // draw. The white vertices leave the colour to materialcolordiffuse.
        if (!gridlines)
        {
            gridlines = Surface::Create();
            if (!gridlines) return;
            gridlines->drawmode = Surface::Lines;
            gridlines->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            gridlines->AddVertex(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            gridlines->AddIndice(0);
            gridlines->AddIndice(1);
        }
        // The world spans from -half to half on each axis; the first four lines below stand at
        // those limits and the last two pass through the origin.
        float half = world->size / 2;
        // Points of the plane through the origin by their offsets along the camera's axes.
        auto at = [&](float x, float y) { return right * x + up * y; };
        struct Line
        {
            Vec3 a, b;
            const Vec4* color;
        } lines[6] = {
            {at(half, py - h / z / 2), at(half, py + h / z / 2), &gridcolors[1]},
            {at(-half, py - h / z / 2), at(-half, py + h / z / 2), &gridcolors[1]},
            {at(px - w / z / 2, half), at(px + w / z / 2, half), &gridcolors[1]},
            {at(px - w / z / 2, -half), at(px + w / z / 2, -half), &gridcolors[1]},
            {at(px - w / z, 0), at(px + w / z, 0), &gridcolors[2]},
            {at(0, py - h / z), at(0, py + h / z), &gridcolors[2]},
        };
        // The line ends are world positions already, so the tile matrix left in the shader has to
        // give way to the identity.
        shader->SetMat4("entitymatrix", Mat4());
        for (const Line& line : lines)
        {
            // The ends follow the view, so they are limited here to keep the lines from running
            // past the world's edges when the view shows more than the world.
            gridlines->SetVertexPosition(0, Clamped(line.a, half));
            gridlines->SetVertexPosition(1, Clamped(line.b, half));
            shader->SetVec4("materialcolordiffuse", *line.color);
            gridlines->Enable(0, 0);
            gridlines->Draw(0);
            gridlines->Disable();
        }
        // Back to the white that DrawGridLines set, so the last line's colour does not stay in the
        // shared shader.
        shader->SetVec4("materialcolordiffuse", Vec4(1, 1, 1, 1));
    }
}
