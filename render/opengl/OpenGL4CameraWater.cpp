// The water plane at the world's water height, and its reflection, rendered by a mirrored camera
// into a half-size buffer.
#include "render/opengl/OpenGL4Camera.h"

#include "core/SetBack.h"
#include "core/Time.h"
#include "entities/ConvexHull.h"
#include "entities/WaterPlane.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "math/Plane.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "render/TextureUnits.h"
#include "scene/Transform.h"
#include "scene/World.h"

#include <GL/glew.h>

#include <algorithm>

namespace Morvantis
{
    bool OpenGL4Camera::TestWater()
    {
        if (!world || !drawwater) return false;
        bool visible = false;
        if (lightingmode == 1 && texturemode == 1)
        {
            current = this;
            float h = world->waterheight;
            if (volume && volume->IntersectsPlane(Plane(0, 1, 0, -h), 0))
            {
                if (!waterplane)
                {
                    World* noted = World::GetCurrent();
                    World::SetCurrent(world);
                    SetBack current([noted] { World::SetCurrent(noted); });
                    WaterPlane* plane = new WaterPlane;
                    plane->camera = this;
                    waterplane = plane;
                }
                // The plane's own query, drawn in an earlier render against the scene's depth: water
                // hidden behind the scene needs no reflection.
                visible = !(occlusioncullingmode && waterplane->TestOcclusion(this, false));
                if (visible && world->graphicsquality > 0 && GetPosition(true).y > h) RenderReflection();
            }
        }
        // Out of view, the water is off for the rest of this render.
        if (!visible) drawwater = false;
        return visible;
    }

    void OpenGL4Camera::RenderReflection()
    {
        if (!world) return;
        float h = world->waterheight;
        Vec3 p = GetPosition(true);
        if (!(p.y > h)) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        driver->clipplanes[0] = Vec4(0, -1, 0, h);
        // The clip plane goes however the reflection ends.
        SetBack unclipped([driver] { driver->clipplanes[0] = Vec4(0, 0, 0, 0); });
        if (!reflectioncamera)
        {
            {
                World* noted = World::GetCurrent();
                World::SetCurrent(world);
                SetBack current([noted] { World::SetCurrent(noted); });
                reflectioncamera = Camera::Create();
            }
            if (!reflectioncamera) return;
            reflectioncamera->reflectionowner = this;
            reflectioncamera->reflectionflag = true;
        }
        Camera* reflection = reflectioncamera;
        reflection->drawinvisible = drawinvisible;
        reflection->SetProjectionMode(projectionmode);
        reflection->SetZoom(zoom);
        reflection->SetRange(range.x, range.y);
        reflection->SetClearColor(clearcolor);
        reflection->clearmode = clearmode;
        reflection->SetSkybox(skybox);
        Vec3 r = GetRotation(true);
        reflection->SetRotation(-r.x, r.y, -r.z, true);
        reflection->SetPosition(p.x, 2 * h - p.y, p.z, true);
        reflection->SetScale(1, -1, 1);

        Buffer* noted = Buffer::GetCurrent();
        // The caller's buffer comes back with the reflection's projection however the reflection
        // ends, and between reflections the world's loop leaves the mirrored camera alone.
        SetBack back([driver, noted, reflection] {
            Mat4 projection = driver->projectionmatrix;
            if (noted) noted->Enable();
            driver->projectionmatrix = projection;
            reflection->SetProjectionMode(0);
        });
        int width = noted ? std::max(noted->GetWidth() / 2, 1) : 1;
        int height = noted ? std::max(noted->GetHeight() / 2, 1) : 1;
        if (reflectionbuffer &&
            (reflectionbuffer->GetWidth() != width || reflectionbuffer->GetHeight() != height || world->graphicsquality <= 0))
        {
            reflectionbuffer->Release();
            reflectionbuffer = nullptr;
        }
        if (world->graphicsquality > 0)
        {
            if (!reflectionbuffer)
            {
                reflectionbuffer = Buffer::Create(width, height, 1, true, 0);
                if (reflectionbuffer && reflectionbuffer->GetColorTexture(0))
                    reflectionbuffer->GetColorTexture(0)->SetFilter(Texture::Smooth);
            }
            if (reflectionbuffer) reflectionbuffer->Enable();
        }
        // A plain, cheap view: no shadow detail, no tessellation, and (as a reflection) no water.
        SetFor<int> lightquality(world->lightquality, 0);
        SetFor<float> tessellation(world->tessellationquality, 0);
        if (reflectionbuffer) reflection->Render(nullptr);
    }

    int OpenGL4Camera::DrawWaterOver(Buffer* output, Buffer* litoutput, bool effects, bool refract)
    {
        Buffer* target = litoutput;
        Buffer* source = nullptr;
        int effectsource = 0;
        if (refract)
        {
            // The lit image stays readable as the refraction; the water draws over a copy of it.
            source = posteffectbuffers[0];
            target = effects ? posteffectbuffers[1] : output;
            if (!target) return 0;
            // The depth goes along for what is drawn over the water afterwards.
            source->Blit(target, Buffer::Color | Buffer::Depth);
            if (effects) effectsource = 1;
        }
        if (!target) return 0;
        target->Enable();
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        const Mat4 saved = driver->projectioncameramatrix;
        current = this;
        ApplyProjection(target);
        {
            // The projections come back however the drawing ends.
            SetBack projections([this, target, saved] { EndProjection(target, saved); });
            DrawWater(source);
        }
        return effectsource;
    }

    void OpenGL4Camera::DrawWater(Buffer* refraction)
    {
        if (!world || !gbuffer) return;
        if (!waterplanesurface)
        {
            waterplanesurface = Surface::Plane(1, 1);
            if (!waterplanesurface) return;
        }
        float h = world->waterheight;
        Vec3 p = GetPosition(true);
        bool below = p.y <= h;
        int quality = world->graphicsquality;
        Material* material = below ? world->underwatermaterial : world->watermaterial;
        if (!material) return;
        waterplanesurface->SetMaterial(material);
        if (!below && quality > 0 && reflectionbuffer) material->SetTexture(reflectionbuffer->GetColorTexture(0), TextureUnit::WaterReflection);
        material->SetColor(world->watercolor, 0);
        Texture* skyboxtexture = nullptr;
        if (skybox && skybox->GetClass() == TextureClass) skyboxtexture = static_cast<Texture*>(skybox);
        else if (skybox && skybox->GetClass() == MaterialClass) skyboxtexture = static_cast<Material*>(skybox)->GetTexture(0);
        if (quality <= 0 && skyboxtexture) material->SetTexture(skyboxtexture, TextureUnit::WaterReflection);
        if (quality > 0 && refraction) material->SetTexture(refraction->GetColorTexture(0), TextureUnit::WaterRefraction);
        // The scene's depth for the water's own depth test: the lit image carries none.
        material->SetTexture(gbuffer->GetDepthTexture(), TextureUnit::WaterDepth);

        int frame = 0, next = 0;
        float blend = 0;
        GetWaterFrames(Time::GetCurrent(), frame, next, blend);
        material->SetTexture(world->watertextures[frame], TextureUnit::WaterNormals);
        material->SetTexture(world->watertextures[next], TextureUnit::WaterNextNormals);

        Shader* shader = material->GetShader(0);
        if (shader)
        {
            // Uniforms keep their values in the program: set them while it is bound.
            shader->Enable();
            if (quality <= 0)
            {
                shader->SetVec4("camerabackgroundcolor", clearcolor);
                shader->SetFloat("skybox", skybox ? 1.0f : 0.0f);
            }
            shader->SetFloat("blend", blend);
            Plane plane = Transform::Plane(0, -1, 0, h, nullptr, this);
            shader->SetVec4("camerawaterplane", Vec4(plane.a, plane.b, plane.c, plane.d));
            Buffer* target = Buffer::GetCurrent();
            shader->SetInt("isbackbuffer", target && target->backbuffer ? 1 : 0);
        }

        float size = range.y * 2;
        Mat4 m;
        m.i = Vec4(size, 0, 0, 0);
        m.j = Vec4(0, size, 0, 0);
        m.k = Vec4(0, 0, size, 0);
        m.t = Vec4(p.x, h, p.z, 1);
        // The water tests the scene's depth itself.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        AddSurfaceInstance(waterplanesurface, m, Vec4(1, 1, 1, 1), nullptr, true);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }

    void OpenGL4Camera::GetWaterFrames(int64_t milliseconds, int& frame, int& next, float& blend)
    {
        double t = double(milliseconds) / 1000.0 * 6.0;
        frame = int(Math::Mod(t, 64));
        next = (frame + 1) % 64;
        blend = float(Math::Mod(t, 1));
    }
}
