// Point-light shadows: six faces of a depth cube, seen from the light with a 90 degree view each,
// rendered only when the light's casters changed. A buffered light keeps its static casters' depth
// in a cache of its own and copies it under the moving casters.
#include "render/opengl/OpenGL4PointLight.h"

#include "core/Debug.h"
#include "core/SetBack.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGLHelpers.h"
#include "scene/FramePasses.h"
#include "scene/World.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        // Rows i, j, k of each face, in the cube's layer order +X, -X, +Y, -Y, +Z, -Z.
        const float facerows[6][3][3] = {
            {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
            {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
            {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        };

        void PrepareTarget(Buffer* target)
        {
            target->Enable();
            glViewport(0, 0, target->GetWidth(), target->GetHeight());
            OpenGLBeginShadowPass();
        }

        void DrawCasters(Light* light, int modes)
        {
            light->shadowpassmodes = modes;
            light->DrawVisibleEntities();
            light->DrawBatches();
            // The vegetation layers that cast for these modes, seen through this face.
            if (World* world = light->world)
            {
                for (FramePasses* passes : world->framepasses) passes->CullFrame(light, modes);
                for (FramePasses* passes : world->framepasses) passes->DrawFrame(light, modes);
            }
            // The shadow pass draws no z-sorted entities.
            light->sortedentities.clear();
        }
    }

    int OpenGL4PointLight::GetFaceSize(int size, int quality)
    {
        if (quality <= 0) return size / 2;
        if (quality >= 2) return size * 2;
        return size;
    }

    bool OpenGL4PointLight::IsBuffered(Light* light)
    {
        const int all = StaticBit | DynamicBit | BufferedBit;
        return (light->shadowmode & all) == all;
    }

    void OpenGL4PointLight::CheckMapSize(Light* light, int side)
    {
        for (int slot : {DynamicSlot, StaticSlot})
        {
            Buffer* first = static_cast<Buffer*>(light->shadowbuffers[slot][0]);
            if (first && first->GetWidth() != side) light->ReleaseShadowBuffers(slot);
        }
    }

    bool OpenGL4PointLight::MakeMaps(Light* light, int side, bool cube)
    {
        bool madecache = false;
        // The final maps live in the dynamic slot, the static cache in the static slot.
        for (int slot : {DynamicSlot, StaticSlot})
        {
            if (slot == StaticSlot && !IsBuffered(light)) continue;
            Object** maps = light->shadowbuffers[slot];
            if (maps[0]) continue;
            Texture* depth = cube ? Texture::CubeMap(side, side, Texture::DepthCompare, 0, 1, 0)
                                  : Texture::Create(side, side, Texture::DepthCompare, 0, 1, 0);
            if (!depth) Debug::Error("Failed to set shadowmap texture.");
            depth->SetClampMode(true, true, true);
            depth->SetFilter(slot == DynamicSlot ? Texture::Smooth : Texture::Pixel);
            int faces = cube ? 6 : 1;
            for (int n = 0; n < faces; ++n)
            {
                Buffer* buffer = Buffer::Create(64, 64, 0, true, 0);
                if (!buffer || !buffer->SetDepthTexture(depth, n)) Debug::Error("Failed to set shadowmap texture.");
                maps[n] = buffer;
            }
            depth->Release();
            if (slot == StaticSlot) madecache = true;
        }
        return madecache;
    }

    void OpenGL4PointLight::RenderFace(Light* light, Buffer* final, Buffer* cache)
    {
        if (!final) return;
        if (IsBuffered(light) && cache)
        {
            if (light->shadowmapdirty[StaticSlot])
            {
                PrepareTarget(cache);
                glClear(GL_DEPTH_BUFFER_BIT);
                DrawCasters(light, StaticBit);
            }
            // Blits write depth only where depth writes are on.
            glDepthMask(GL_TRUE);
            cache->Blit(final, Buffer::Depth);
            light->shadowpassmodes = 0;
            PrepareTarget(final);
            DrawCasters(light, DynamicBit);
            return;
        }
        int modes = light->shadowmode & (StaticBit | DynamicBit);
        if (!modes) return;
        PrepareTarget(final);
        glClear(GL_DEPTH_BUFFER_BIT);
        DrawCasters(light, modes);
    }

    void OpenGL4PointLight::ProjectFace(Light* light)
    {
        Mat4 flip;
        flip.k.z = -1;
        float a = light->range.x * light->fovtangent;
        Mat4 projection;
        projection.SetFrustum(-a, a, a, -a, light->range.x, light->range.y);
        light->projectionmatrix = projection;
        light->projectioncameramatrix = projection * flip * light->mat.Inverse();
        GraphicsDriver::GetCurrent()->projectioncameramatrix = light->projectioncameramatrix;
    }

    void OpenGL4PointLight::RenderShadowMap()
    {
        OpenGLShadowCaller caller = OpenGLGetShadowCaller();
        int side = GetFaceSize(shadowmapsize, world ? world->lightquality : 1);
        if (side < 1) return;
        // The caller's camera, target and projection, and the light's matrix, come back however
        // the render ends.
        const Mat4 saved = mat;
        bool drawn = false;
        SetBack end([this, &caller, &saved, &drawn] { OpenGLEndShadowRender(this, caller, drawn, &saved); });
        CheckMapSize(this, side);
        // A new cache holds nothing yet: its static casters are drawn whatever the flag says.
        if (MakeMaps(this, side, true)) shadowmapdirty[StaticSlot] = 1;

        current = this;
        SetFOV(90);
        aspect = 1;
        for (int n = 0; n < 6; ++n)
        {
            const float (*rows)[3] = facerows[n];
            // Straight into the global matrix and back afterwards: the octree and kids never see it.
            mat.i = Vec4(rows[0][0], rows[0][1], rows[0][2], 0);
            mat.j = Vec4(rows[1][0], rows[1][1], rows[1][2], 0);
            mat.k = Vec4(rows[2][0], rows[2][1], rows[2][2], 0);
            UpdateFrustum();
            ProjectFace(this);
            RenderFace(this, static_cast<Buffer*>(shadowbuffers[DynamicSlot][n]),
                       static_cast<Buffer*>(shadowbuffers[StaticSlot][n]));
        }

        drawn = true;
    }
}
