// The light passes of a camera's frame, over the G-buffer in their order: the shadow maps, the
// directional lights (or the ambient light alone) over the whole output, then point and spot
// lights as volumes, all added together.
#include "render/opengl/OpenGL4Camera.h"

#include "core/SetBack.h"
#include "entities/Light.h"
#include "graphics/Shader.h"
#include "graphics/ShaderVariants.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Mat3.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/TextureUnits.h"
#include "render/opengl/OpenGL4DirectionalLight.h"
#include "scene/World.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace Morvantis
{
    namespace
    {
        // Shadows are drawn for a light with static or dynamic casters, unless the camera renders a reflection.
        bool Shadowed(Light* light, bool reflection)
        {
            return !reflection && (light->shadowmode & (Light::StaticBit | Light::DynamicBit)) != 0;
        }

        // The dynamic re-render flag is looked at first; a light whose maps were dropped (a new
        // map size, its mode set again) renders them again rather than going without.
        bool NeedsShadowMap(Light* light)
        {
            int mode = light->shadowmode;
            if (light->shadowmapdirty[Light::DynamicSlot] && (mode & Light::DynamicBit)) return true;
            if (light->shadowmapdirty[Light::StaticSlot] && (mode & Light::StaticBit)) return true;
            // The dynamic slot is asked about even for a light with static casters alone, because
            // DrawLightVolumes binds that slot's first buffer as the shadow map.
            return (mode & (Light::StaticBit | Light::DynamicBit)) && !light->shadowbuffers[Light::DynamicSlot][0];
        }

        // Scales w along with the rest; used both for light colours and for the rows of matrices.
        Vec4 Scaled(const Vec4& v, float f) { return Vec4(v.x * f, v.y * f, v.z * f, v.w * f); }
    }

    // Makes the shadow maps, draws the full-screen passes under the output's projection, then
    // restores the camera's projection for the volumes. The order matters: the first full-screen
    // pass replaces the image and writes the depth, and the volumes add to that image and test
    // against that depth.
    void OpenGL4Camera::DrawLighting(Texture* color0, Texture* color1, Texture* color2, Texture* depth, Buffer* output)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        bool water = drawwater && world && world->graphicsquality > 0;
        // With post effects or water to follow, the light is gathered in the first post effect
        // buffer instead of the buffer passed in.
        if (gbuffer && (!posteffects.empty() || water) && posteffectbuffers[0]) output = posteffectbuffers[0];
        if (!output) return;
        int width = 0, height = 0;
        output->GetSize(width, height);
        if (width < 1 || height < 1) return;
        int samples = multisamplemode > 1 ? multisamplemode : 1;
        // Quality is added to the index into the shader tables, where each group holds three
        // entries. A value outside 0 to 2 would pick a shader from a neighbouring group, hence the
        // clamp.
        int quality = world ? std::min(std::max(world->lightquality, 0), 2) : 1;

        // A reflection draws its lights unshadowed (see Shadowed), so it needs no maps.
        if (!reflectionflag) RenderShadowMaps();

        // The full-screen passes draw with the output's 2D projection; the camera's comes back
        // however they end, as does the blend mode after the volumes.
        const int blend = driver->blendmode;
        SetBack blending([driver, blend] { driver->SetBlendMode(blend); });
        {
            const Mat4 savedprojection = driver->projectionmatrix;
            const Mat4 savedprojectioncamera = driver->projectioncameramatrix;
            const Mat4 savedcameraprojection = projectionmatrix;
            SetBack projections([this, driver, savedprojection, savedprojectioncamera, savedcameraprojection] {
                driver->projectionmatrix = savedprojection;
                driver->projectioncameramatrix = savedprojectioncamera;
                projectionmatrix = savedcameraprojection;
                current = this;
            });
            // The camera steps aside before the output is enabled, and the driver's projection is
            // read only after that, so that projectionmatrix holds the output's and not the
            // camera's.
            current = nullptr;
            output->Enable();
            projectionmatrix = driver->projectionmatrix;
            if (depth) depth->Bind(TextureUnit::SceneDepth);
            if (color0) color0->Bind(TextureUnit::SceneColor);
            if (color1) color1->Bind(TextureUnit::SceneNormal);
            if (color2) color2->Bind(TextureUnit::SceneThird);
            glDepthMask(GL_TRUE);
            // OpenGL writes no depth while the depth test is off, so the test is enabled with a
            // function that passes everywhere. That way the first full-screen pass can fill the
            // output's depth.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
            driver->SetBlendMode(Blend::Solid);
            // The first directional light adds the ambient light itself, so the separate ambient
            // pass is needed just when no directional light was drawn.
            if (!DrawDirectionalLights(width, height, samples, quality)) DrawAmbientLight(width, height, samples, quality);
        }

        // The scope above has ended, so the driver holds the camera's projection again; the
        // volumes are placed with it.
        DrawLightVolumes(output, width, height, samples, quality);
        driver->SetShader(nullptr);
    }

    // Works from the lists of visible spot and point lights, so it has to run before
    // DrawLightVolumes empties them.
    void OpenGL4Camera::RenderShadowMaps()
    {
        for (std::vector<Entity*>* lights : {&visiblespotlights, &visiblepointlights})
        {
            for (Entity* entity : *lights)
            {
                Light* light = static_cast<Light*>(entity);
                // Spot and point lights keep their maps between frames and render again when
                // something made them stale.
                if (!NeedsShadowMap(light)) continue;
                light->RenderShadowMap();
                if (world) ++world->shadowsrendered;
            }
        }
        if (world)
        {
            for (Entity* entity : world->directionallights)
            {
                Light* light = static_cast<Light*>(entity);
                if (light->shadowmode == 0) continue;
                // Directional maps are rendered for this camera, without the check for stale maps
                // used above.
                light->Render(this);
                ++world->shadowsrendered;
            }
        }
    }

    // Draws one full-screen rectangle per visible directional light and returns whether at least
    // one was drawn, which decides if DrawLighting needs the ambient pass.
    bool OpenGL4Camera::DrawDirectionalLights(int width, int height, int samples, int quality)
    {
        Context* context = Context::GetCurrent();
        if (!world || !context) return false;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        int m = GetMultisampleClass(samples);
        bool first = true, directional = false;
        for (Entity* entity : world->directionallights)
        {
            if (entity->Hidden()) continue;
            Light* light = static_cast<Light*>(entity);
            bool shadowed = Shadowed(light, reflectionflag);
            // Six shaders per multisample class: three qualities without shadows, then three with.
            // For 4 samples m is 3, so a shadowed light at quality 2 uses entry 18 + 3 + 2 = 23.
            // The shader is loaded on first use and kept.
            Held<Shader>& shader = directionalshaders[6 * m + 3 * (shadowed ? 1 : 0) + quality];
            if (!shader) shader.Adopt(ShaderVariants::LoadLight(ShaderVariants::DirectionalLight, samples, quality, shadowed));
            // A light without its shader is passed over; the ambient pass still lights the scene
            // unless another light was drawn, rather than leaving the frame unlit.
            if (!shader) continue;
            directional = true;
            // The first light overwrites whatever the output held; the following ones are added to
            // it.
            if (first)
                glDisable(GL_BLEND);
            else
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE);
            }
            ++world->lightsdrawn;
            // The stage data exist on the OpenGL light type alone; for another type sun is null
            // and the stage uniforms are left out.
            OpenGL4DirectionalLight* sun = dynamic_cast<OpenGL4DirectionalLight*>(light);
            Buffer* shadow = sun ? sun->GetShadowBuffer() : nullptr;
            if (shadowed && shadow && shadow->GetDepthTexture()) shadow->GetDepthTexture()->Bind(TextureUnit::ShadowMap);
            driver->SetShader(shader);
            shader->SetInt("firstlight", first ? 1 : 0);
            // Ambient light goes in with the first light only. Given to each pass, an ambient of
            // 0.2 would add up to 0.4 under two lights.
            shader->SetVec4("ambientlight", first ? world->ambientlight : Vec4(0, 0, 0, 0));
            shader->SetMat4("cameramatrix", mat);
            int stages = ShaderVariants::ShadowStages[quality];
            if (sun)
            {
                Mat3 camera(mat);
                // Room for four stages, two floats each for the offsets and three for the
                // positions; the stage count must not exceed that.
                float offsets[8] = {}, positions[12] = {};
                for (int i = 0; i < stages; ++i)
                {
                    // A stage without a size yet counts as 1, since a zero scale would leave a
                    // matrix that cannot be inverted.
                    float size = sun->stagesizes[i] > 0 ? sun->stagesizes[i] : 1;
                    Mat3 stage(sun->stagematrices[i][0]);
                    // The inverse turns a camera-space direction into the stage's axes, with the
                    // sideways parts divided by the stage's size and the second one flipped. At
                    // size 20, a world offset of 10 along the stage's first axis becomes 0.5.
                    stage.i = stage.i * size;
                    stage.j = stage.j * -size;
                    stage.k = stage.k.Normalize();
                    shader->SetMat3("lightnormalmatrix" + std::to_string(i), stage.Inverse() * camera);
                    offsets[i * 2] = sun->shadowoffsets[i].x;
                    Vec3 centre = TransformPoint(sun->stagepositions[i], nullptr, this);
                    positions[i * 3] = centre.x;
                    positions[i * 3 + 1] = centre.y;
                    positions[i * 3 + 2] = centre.z;
                }
                shader->SetVec2("lightshadowmapoffset", offsets, stages);
                shader->SetVec3("lightposition", positions, stages);
                shader->SetFloat("shadowstagerange", sun->shadowstagerange, 4);
            }
            // The stages share one shadow map. Two stages lie side by side, each half as wide and
            // of full height; otherwise each takes a quarter, at the corners listed here in order.
            const float corners[8] = {0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f};
            shader->SetVec2("shadowstagepositon", corners, stages == 2 ? 2 : 4);
            shader->SetVec2("shadowstagescale", stages == 2 ? Vec2(0.5f, 1) : Vec2(0.5f, 0.5f));
            shader->SetFloat("camerazoom", zoom);
            shader->SetVec2("camerarange", range);
            shader->SetVec4("lightcolor", Scaled(light->GetColor(0), light->GetIntensity(0)));
            shader->SetVec4("lightspecular", Scaled(light->GetColor(1), light->GetIntensity(1)));
            shader->SetVec2("lightrange", light->range);
            if (shadow) shader->SetVec2("shadowmapsize", Vec2(float(shadow->GetWidth()), float(shadow->GetHeight())));
            // A light shines along its own z axis, which is handed over in camera space.
            shader->SetVec3("lightdirection", TransformVector(Vec3(0, 0, 1), light, this));
            context->DrawRect(0, 0, float(width), float(height));
            // The first light has written the depth; later lights leave it alone.
            glDepthMask(GL_FALSE);
            first = false;
        }
        return directional;
    }

    // The fallback when no directional light was drawn. It overwrites the output's colour and
    // depth as a first directional light would, so the volumes find the same groundwork.
    void OpenGL4Camera::DrawAmbientLight(int width, int height, int samples, int quality)
    {
        Context* context = Context::GetCurrent();
        if (!context) return;
        Held<Shader>& shader = ambientshaders[GetMultisampleClass(samples)];
        if (!shader) shader.Adopt(ShaderVariants::LoadLight(ShaderVariants::AmbientLight, samples, quality, false));
        if (!shader) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        driver->SetShader(shader);
        // Without a world the ambient light is black with full alpha.
        shader->SetVec4("ambientlight", world ? world->ambientlight : Vec4(0, 0, 0, 1));
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        context->DrawRect(0, 0, float(width), float(height));
        driver->SetShader(nullptr);
        glDepthMask(GL_FALSE);
    }

    void OpenGL4Camera::DrawLightVolumes(Buffer* output, int width, int height, int samples, int quality)
    {
        // The far side of each light's inside-out volume, wherever scene geometry lies in front of
        // it. Off-screen outputs hold their image upside down: the shaders flip it there, which
        // turns the winding over; so does a mirrored camera.
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        int m = GetMultisampleClass(samples);
        glDepthMask(GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        // A far side passes where it lies at or behind the scene: with its depth at 0.8, geometry
        // at 0.6 is lit, while empty background at 1.0 is not. Drawing far sides also keeps the
        // light working when the camera stands inside the volume.
        glDepthFunc(GL_GEQUAL);
        glViewport(0, 0, width, height);
        // The two turns cancel out: an off-screen output seen by a mirrored camera is clockwise, a
        // back buffer seen by a mirrored one counter-clockwise.
        bool clockwise = output->backbuffer;
        if (Mat3(mat).GetDeterminant() < 0) clockwise = !clockwise;
        glFrontFace(clockwise ? GL_CW : GL_CCW);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        Mat4 cameraprojection = driver->projectioncameramatrix;
        // Kind 2 is the point lights and 3 the spot lights; the number also tells LoadLight which
        // shader to load.
        for (int kind = 2; kind <= 3; ++kind)
        {
            std::vector<Entity*>& lights = kind == 2 ? visiblepointlights : visiblespotlights;
            Surface* volume = kind == 2 ? spheresurface : conesurface;
            if (lights.empty() || !volume) continue;
            // All lights of a kind share one mesh, so it is enabled once and each light just
            // changes the shader's values.
            volume->Enable(0, 0);
            for (Entity* entity : lights)
            {
                if (entity->Hidden()) continue;
                Light* light = static_cast<Light*>(entity);
                if (world) ++world->lightsdrawn;
                bool shadowed = Shadowed(light, reflectionflag);
                Held<Shader>& shader = (kind == 2 ? pointshaders : spotshaders)[6 * m + 3 * (shadowed ? 1 : 0) + quality];
                if (!shader) shader.Adopt(ShaderVariants::LoadLight(kind, samples, quality, shadowed));
                if (!shader) continue;
                Buffer* final = static_cast<Buffer*>(light->shadowbuffers[Light::DynamicSlot][0]);
                Buffer* cache = static_cast<Buffer*>(light->shadowbuffers[Light::StaticSlot][0]);
                if (final && final->GetDepthTexture()) final->GetDepthTexture()->Bind(TextureUnit::ShadowMap);
                driver->SetShader(shader);
                Vec3 position = light->GetPosition(true);
                shader->SetVec3("lightglobalposition", position);
                shader->SetVec3("lightposition", TransformPoint(position, nullptr, this));
                shader->SetVec4("lightcolor", Scaled(light->GetColor(0), light->GetIntensity(0)));
                shader->SetVec4("lightspecular", Scaled(light->GetColor(1), light->GetIntensity(1)));
                shader->SetVec2("lightrange", light->range);
                // The size comes from the finished map, or from the static one where the finished
                // map does not exist.
                if (final || cache) shader->SetFloat("shadowmapsize", float((final ? final : cache)->GetHeight()));
                shader->SetVec2("lightshadowmapoffset", light->shadowoffsets[0]);
                if (kind == 2)
                {
                    // The camera's rotation, which takes camera-space directions into world axes.
                    shader->SetMat3("lightnormalmatrix", Mat3(mat));
                }
                else
                {
                    float outer = light->coneangles.x, inner = light->coneangles.y, far = light->range.y;
                    // The tangent of the outer angle is the cone's radius per unit of length. Here
                    // the angles are in degrees; lightconeangles takes them in radians, so 45
                    // becomes about 0.785.
                    float spread = Math::Tan(outer);
                    shader->SetVec3("lightdirection", TransformVector(Vec3(0, 0, 1), light, this));
                    shader->SetVec2("lightconeanglescos", Vec2(Math::Cos(outer), Math::Cos(inner)));
                    shader->SetVec2("lightconeangles", Vec2(float(outer * M_PI / 180.0), float(inner * M_PI / 180.0)));
                    shader->SetFloat("shadowsoftness", light->shadowsoftness);
                    Mat4 placed = light->mat;
                    // The width at the far end is twice the radius: with a range of 10 and an
                    // outer angle of 45, the tangent is 1, so the mesh is scaled by 20 across and
                    // 10 along.
                    placed.i = Scaled(placed.i, 2 * far * spread);
                    placed.j = Scaled(placed.j, 2 * far * spread);
                    placed.k = Scaled(placed.k, far);
                    shader->SetMat4("entitymatrix", placed);
                    Mat4 widened = light->mat;
                    // Its inverse divides sideways offsets by the tangent, so that on the cone's
                    // edge they equal the distance along it. With a tangent of 0.5, the point 5
                    // aside and 10 ahead becomes -10 and 10; the minus sign flips both side axes.
                    widened.i = Scaled(widened.i, -spread);
                    widened.j = Scaled(widened.j, -spread);
                    shader->SetMat3("lightnormalmatrix", Mat3(widened.Inverse() * mat));
                    shader->SetMat4("lightprojectioncamerainversematrix",
                                    light->projectioncameramatrix.InverseProjective() * cameraprojection);
                }
                volume->Draw(0);
            }
            volume->Disable();
            lights.clear();
        }
        glDisable(GL_BLEND);
        glDepthFunc(GL_LEQUAL);
        // The loop skips its own clear when a volume mesh does not exist, so both lists are
        // emptied here; otherwise their lights would still be listed in the next frame.
        visiblepointlights.clear();
        visiblespotlights.clear();
    }

    // Gives 1 for a single sample, 2 for 2, 3 for 4 and 4 for 8. Counts between powers of two
    // round down, so 3 gives 2, and zero or less counts as one sample, which keeps the logarithm
    // defined.
    int OpenGL4Camera::GetMultisampleClass(int samples)
    {
        return int(Math::Log2(float(samples > 0 ? samples : 1))) + 1;
    }
}
