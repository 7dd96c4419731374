// Cascaded shadows of a directional light: up to four stages of growing size along the viewing
// camera's view, each an orthographic depth view from the light into its own tile of one atlas.
#include "render/opengl/OpenGL4DirectionalLight.h"

#include "core/Debug.h"
#include "core/SetBack.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGLHelpers.h"
#include "scene/FramePasses.h"
#include "scene/World.h"

#include <GL/glew.h>

#include <algorithm>

namespace Morvantis
{
    void OpenGL4DirectionalLight::GetAtlasLayout(int size, int quality, int& stages, int& tile, int& width, int& height)
    {
        if (quality <= 0)
        {
            stages = 2;
            tile = std::min(size / 2, 2048);
            width = 2 * tile;
            height = tile;
            return;
        }
        stages = quality == 1 ? 3 : 4;
        tile = std::min(quality == 1 ? size : 2 * size, 2048);
        width = height = 2 * tile;
    }

    void OpenGL4DirectionalLight::GetStageViewport(int stage, int stages, int width, int height, int viewport[4])
    {
        viewport[0] = width * (stage % 2) / 2;
        viewport[1] = stage < 2 ? 0 : height / 2;
        viewport[2] = width / 2;
        viewport[3] = stages == 2 ? height : height / 2;
    }

    Buffer* OpenGL4DirectionalLight::GetShadowBuffer() { return static_cast<Buffer*>(shadowbuffers[DynamicSlot][0]); }

    void OpenGL4DirectionalLight::Render(Object* target)
    {
        Camera* viewer = dynamic_cast<Camera*>(target);
        if (!viewer) return;
        referencecamera = viewer;
        OpenGLShadowCaller caller = OpenGLGetShadowCaller();
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        int quality = world ? world->lightquality : 1;
        int stages = 0, tile = 0, width = 0, height = 0;
        GetAtlasLayout(shadowmapsize, quality, stages, tile, width, height);
        if (tile < 1) return;
        // The caller's camera, target and projection, and the light's matrix, come back however
        // the render ends (making the atlas may pass through the driver's background context).
        const Mat4 saved = mat;
        bool drawn = false;
        SetBack end([this, &caller, &saved, &drawn] { OpenGLEndShadowRender(this, caller, drawn, &saved); });

        // The atlas is kept while its size holds; the buffer owns the only reference to its texture.
        Object*& slot = shadowbuffers[DynamicSlot][0];
        Buffer* shadow = static_cast<Buffer*>(slot);
        if (shadow && (shadow->GetWidth() != width || shadow->GetHeight() != height))
        {
            shadow->Release();
            slot = shadow = nullptr;
        }
        if (!shadow)
        {
            shadow = Buffer::Create(64, 64, 0, true, 0);
            Texture* depth = Texture::Create(width, height, Texture::DepthCompare, 0, 1, 0);
            if (depth) depth->SetFilter(Texture::Smooth);
            if (!shadow || !depth || !shadow->SetDepthTexture(depth)) Debug::Error("Failed to set shadowmap texture.");
            depth->Release();
            slot = shadow;
        }

        Mat4 flip;
        flip.k.z = -1;
        SetProjectionMode(Orthographic);
        // Each stage places the light straight in its global matrix and puts it back afterwards,
        // so neither the octree nor the light's kids see the move.
        current = this;
        shadow->Enable();

        Mat4 rotation = mat;
        rotation.t = Vec4(0, 0, 0, 1);
        Mat4 unrotation = rotation.Inverse();
        for (int i = stages - 1; i >= 0; --i)
        {
            float z = i == 0 ? 0.5f * shadowstagerange[0]
                             : shadowstagerange[i - 1] + 0.5f * (shadowstagerange[i] - shadowstagerange[i - 1]);
            Vec3 centre = TransformPoint(Vec3(0, 0, z), viewer, nullptr);
            float d = shadowstagerange[i], u = viewer->fovtangent, a = viewer->aspect;
            Vec3 corner = TransformPoint(Vec3(a * u * d, u * d, d), viewer, nullptr);
            stagesizes[i] = 2 * corner.DistanceToPoint(centre);
            if (stagesizes[i] <= 0) stagesizes[i] = 1;
            SetZoom(float(height) / stagesizes[i]);
            aspect = 1;

            // Whole texels only: a camera that moves less than a texel leaves the shadow's texels still.
            float e = stagesizes[i] / float(height);
            Vec3 local = unrotation * centre;
            local.x = Math::Round(local.x / e) * e;
            local.y = Math::Round(local.y / e) * e;
            Vec3 snapped = rotation * local;
            mat = rotation;
            mat.t = Vec4(snapped.x, snapped.y, snapped.z, 1);
            stagepositions[i] = snapped;

            SetRange(-150, 150);
            UpdateFrustum();
            float h = float(height) / 2 / zoom;
            Mat4 projection;
            projection.SetOrtho(-h, h, -h, h, 150, -150);
            projectionmatrix = projection;
            stagematrices[i][0] = mat;
            stagematrices[i][1] = projection * flip * mat.Inverse();
            driver->projectioncameramatrix = stagematrices[i][1];

            int viewport[4];
            GetStageViewport(i, stages, width, height, viewport);
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            if (i == stages - 1)
            {
                OpenGLBeginShadowPass();
                glClear(GL_DEPTH_BUFFER_BIT);
            }
            shadowpassmodes = shadowmode;
            DrawVisibleEntities();
            DrawBatches();
            sortedentities.clear();
            // Vegetation casts at light qualities above 0: culled once in the widest stage (the
            // first rendered), whose view holds the others', and drawn in every stage.
            if (quality > 0 && world)
            {
                if (i == stages - 1)
                {
                    for (FramePasses* passes : world->framepasses) passes->CullFrame(this, shadowmode);
                }
                for (FramePasses* passes : world->framepasses) passes->DrawFrame(this, shadowmode);
            }
        }

        glDisable(GL_SCISSOR_TEST);
        drawn = true;
    }
}
