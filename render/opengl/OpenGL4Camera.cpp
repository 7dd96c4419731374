// One frame of a camera on OpenGL 4: the scene into the G-buffer, then the ambient pass into the
// target, then the directional, point and spot light passes added over it, then the water and the
// z-sorted (blended, unlit) entities over the lit image.
#include "render/opengl/OpenGL4Camera.h"

#include "core/System.h"
#include "entities/Light.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "render/opengl/OpenGL4DirectionalLight.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "math/Mat3.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Context.h"
#include "scene/World.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>


namespace Morvantis
{
    namespace
    {
        // Row-vector composition: v * Compose(a, b) = (v * a) * b.
        Mat4 Compose(const Mat4& a, const Mat4& b)
        {
            const Vec4* ar[4] = {&a.i, &a.j, &a.k, &a.t};
            const Vec4* br[4] = {&b.i, &b.j, &b.k, &b.t};
            Mat4 r;
            Vec4* rr[4] = {&r.i, &r.j, &r.k, &r.t};
            for (int row = 0; row < 4; ++row)
            {
                const Vec4& v = *ar[row];
                *rr[row] = Vec4(v.x * br[0]->x + v.y * br[1]->x + v.z * br[2]->x + v.w * br[3]->x,
                                v.x * br[0]->y + v.y * br[1]->y + v.z * br[2]->y + v.w * br[3]->y,
                                v.x * br[0]->z + v.y * br[1]->z + v.z * br[2]->z + v.w * br[3]->z,
                                v.x * br[0]->w + v.y * br[1]->w + v.z * br[2]->w + v.w * br[3]->w);
            }
            return r;
        }

        // The full inverse of a projective matrix (Mat4::Inverse assumes an affine one).
        Mat4 InverseProjective(const Mat4& m)
        {
            const float a[16] = {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w,
                                 m.k.x, m.k.y, m.k.z, m.k.w, m.t.x, m.t.y, m.t.z, m.t.w};
            double inv[16];
            inv[0] = double(a[5]) * a[10] * a[15] - double(a[5]) * a[11] * a[14] - double(a[9]) * a[6] * a[15] + double(a[9]) * a[7] * a[14] + double(a[13]) * a[6] * a[11] - double(a[13]) * a[7] * a[10];
            inv[4] = -double(a[4]) * a[10] * a[15] + double(a[4]) * a[11] * a[14] + double(a[8]) * a[6] * a[15] - double(a[8]) * a[7] * a[14] - double(a[12]) * a[6] * a[11] + double(a[12]) * a[7] * a[10];
            inv[8] = double(a[4]) * a[9] * a[15] - double(a[4]) * a[11] * a[13] - double(a[8]) * a[5] * a[15] + double(a[8]) * a[7] * a[13] + double(a[12]) * a[5] * a[11] - double(a[12]) * a[7] * a[9];
            inv[12] = -double(a[4]) * a[9] * a[14] + double(a[4]) * a[10] * a[13] + double(a[8]) * a[5] * a[14] - double(a[8]) * a[6] * a[13] - double(a[12]) * a[5] * a[10] + double(a[12]) * a[6] * a[9];
            inv[1] = -double(a[1]) * a[10] * a[15] + double(a[1]) * a[11] * a[14] + double(a[9]) * a[2] * a[15] - double(a[9]) * a[3] * a[14] - double(a[13]) * a[2] * a[11] + double(a[13]) * a[3] * a[10];
            inv[5] = double(a[0]) * a[10] * a[15] - double(a[0]) * a[11] * a[14] - double(a[8]) * a[2] * a[15] + double(a[8]) * a[3] * a[14] + double(a[12]) * a[2] * a[11] - double(a[12]) * a[3] * a[10];
            inv[9] = -double(a[0]) * a[9] * a[15] + double(a[0]) * a[11] * a[13] + double(a[8]) * a[1] * a[15] - double(a[8]) * a[3] * a[13] - double(a[12]) * a[1] * a[11] + double(a[12]) * a[3] * a[9];
            inv[13] = double(a[0]) * a[9] * a[14] - double(a[0]) * a[10] * a[13] - double(a[8]) * a[1] * a[14] + double(a[8]) * a[2] * a[13] + double(a[12]) * a[1] * a[10] - double(a[12]) * a[2] * a[9];
            inv[2] = double(a[1]) * a[6] * a[15] - double(a[1]) * a[7] * a[14] - double(a[5]) * a[2] * a[15] + double(a[5]) * a[3] * a[14] + double(a[13]) * a[2] * a[7] - double(a[13]) * a[3] * a[6];
            inv[6] = -double(a[0]) * a[6] * a[15] + double(a[0]) * a[7] * a[14] + double(a[4]) * a[2] * a[15] - double(a[4]) * a[3] * a[14] - double(a[12]) * a[2] * a[7] + double(a[12]) * a[3] * a[6];
            inv[10] = double(a[0]) * a[5] * a[15] - double(a[0]) * a[7] * a[13] - double(a[4]) * a[1] * a[15] + double(a[4]) * a[3] * a[13] + double(a[12]) * a[1] * a[7] - double(a[12]) * a[3] * a[5];
            inv[14] = -double(a[0]) * a[5] * a[14] + double(a[0]) * a[6] * a[13] + double(a[4]) * a[1] * a[14] - double(a[4]) * a[2] * a[13] - double(a[12]) * a[1] * a[6] + double(a[12]) * a[2] * a[5];
            inv[3] = -double(a[1]) * a[6] * a[11] + double(a[1]) * a[7] * a[10] + double(a[5]) * a[2] * a[11] - double(a[5]) * a[3] * a[10] - double(a[9]) * a[2] * a[7] + double(a[9]) * a[3] * a[6];
            inv[7] = double(a[0]) * a[6] * a[11] - double(a[0]) * a[7] * a[10] - double(a[4]) * a[2] * a[11] + double(a[4]) * a[3] * a[10] + double(a[8]) * a[2] * a[7] - double(a[8]) * a[3] * a[6];
            inv[11] = -double(a[0]) * a[5] * a[11] + double(a[0]) * a[7] * a[9] + double(a[4]) * a[1] * a[11] - double(a[4]) * a[3] * a[9] - double(a[8]) * a[1] * a[7] + double(a[8]) * a[3] * a[5];
            inv[15] = double(a[0]) * a[5] * a[10] - double(a[0]) * a[6] * a[9] - double(a[4]) * a[1] * a[10] + double(a[4]) * a[2] * a[9] + double(a[8]) * a[1] * a[6] - double(a[8]) * a[2] * a[5];
            double det = double(a[0]) * inv[0] + double(a[1]) * inv[4] + double(a[2]) * inv[8] + double(a[3]) * inv[12];
            if (det == 0) return Mat4();
            float r[16];
            for (int n = 0; n < 16; ++n) r[n] = float(inv[n] / det);
            Mat4 out;
            out.i = Vec4(r[0], r[1], r[2], r[3]);
            out.j = Vec4(r[4], r[5], r[6], r[7]);
            out.k = Vec4(r[8], r[9], r[10], r[11]);
            out.t = Vec4(r[12], r[13], r[14], r[15]);
            return out;
        }

        // A model's first surface, held without its material (the light shaders draw it).
        Surface* HoldSurface(Model* model)
        {
            if (model->surfaces.empty()) return nullptr;
            Surface* surface = model->surfaces[0];
            surface->AddRef();
            surface->SetMaterial(nullptr);
            return surface;
        }

        const char* const lightshaderpaths[4] = {"Shaders/Lighting/ambientlight.shader",
                                                 "Shaders/Lighting/directionallight.shader",
                                                 "Shaders/Lighting/pointlight.shader",
                                                 "Shaders/Lighting/spotlight.shader"};
        // KERNEL and SHADOWSTAGES by light quality.
        const int kernels[3] = {2, 3, 5};
        const int shadowstages[3] = {2, 3, 4};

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
            return (mode & (Light::StaticBit | Light::DynamicBit)) && !light->shadowbuffers[Light::DynamicSlot][0];
        }

        Vec4 Scaled(const Vec4& v, float f) { return Vec4(v.x * f, v.y * f, v.z * f, v.w * f); }
    }

    OpenGL4Camera::OpenGL4Camera()
    {
        clearcolor = Vec4(0, 0, 0, 0);
        clearmode = 3;
        // The light volumes, turned inside out so that their far side is what gets drawn.
        if (Model* sphere = Model::Sphere(32))
        {
            spheresurface = HoldSurface(sphere);
            sphere->Release();
        }
        if (Model* cone = Model::Cone(32))
        {
            conesurface = HoldSurface(cone);
            if (conesurface)
            {
                conesurface->TranslateVertices(0, -0.5f, 0);
                conesurface->RotateVertices(-90, 0, 0);
            }
            cone->Release();
        }
        if (spheresurface) spheresurface->FlipNormals();
        if (conesurface) conesurface->FlipNormals();
        // A map's post effects and sky box are every new camera's of its world.
        if (world)
        {
            // Copied first: a script effect's Start may change the world's list.
            std::vector<std::string> paths = world->posteffectpaths;
            std::vector<uint64_t> sources = world->posteffectsources;
            for (size_t n = 0; n < paths.size(); ++n) AddPostEffect(paths[n], n < sources.size() ? sources[n] : 0);
            if (!world->skyboxpath.empty()) SetSkybox(world->skyboxpath, world->skyboxsource);
        }
        LoadBFNTexture();
    }

    void OpenGL4Camera::LoadBFNTexture()
    {
        bfntexture = Texture::Load("Materials/Common/bfn.tex", 0, 0);
        if (!bfntexture)
        {
            Morvantis::Print("Error: Required texture \"Materials/Common/bfn.tex\" is missing.");
            return;
        }
        if (bfntexture->GetTarget() != Texture::Cubemap)
        {
            // Shaders sample unit 15 as a cube map: a flat texture there would be read wrongly.
            Morvantis::Print("Error: BFN texture must be a cubemap.");
            bfntexture->Release();
            bfntexture = nullptr;
        }
    }

    OpenGL4Camera::~OpenGL4Camera()
    {
        for (Shader* shader : ambientshaders)
        {
            if (shader) shader->Release();
        }
        for (Shader** cache : {directionalshaders, pointshaders, spotshaders})
        {
            for (int n = 0; n < LightVariants; ++n)
            {
                if (cache[n]) cache[n]->Release();
            }
        }
        if (spheresurface) spheresurface->Release();
        if (conesurface) conesurface->Release();
        if (boxsurface) boxsurface->Release();
        if (skyboxsurface) skyboxsurface->Release();
        if (skyboxmaterial) skyboxmaterial->Release();
        if (occlusionbox) occlusionbox->Release();
        if (bfntexture) bfntexture->Release();
    }

    std::string OpenGL4Camera::GetClassName() { return "Camera"; }

    int OpenGL4Camera::AddShaderPostEffect(const std::string& path, uint64_t source)
    {
        Shader* shader = Shader::Load(path, 0, "", source);
        if (!shader) return -1;
        posteffects.push_back(shader);
        return int(posteffects.size()) - 1;
    }

    Mat4 OpenGL4Camera::BuildProjection(int width, int height)
    {
        float n = range.x, f = range.y;
        Mat4 p;
        if (projectionmode == Orthographic)
        {
            float w = float(width) / zoom, h = float(height) / zoom;
            p.i = Vec4(2 / w, 0, 0, 0);
            p.j = Vec4(0, 2 / h, 0, 0);
            p.k = Vec4(0, 0, 2 / (f - n), 0);
            p.t = Vec4(0, 0, -(f + n) / (f - n), 1);
            return p;
        }
        // The camera looks along +z: clip w is the depth.
        p.i = Vec4(1 / (aspect * fovtangent), 0, 0, 0);
        p.j = Vec4(0, 1 / fovtangent, 0, 0);
        p.k = Vec4(0, 0, (f + n) / (f - n), 1);
        p.t = Vec4(0, 0, -2 * f * n / (f - n), 0);
        return p;
    }

    void OpenGL4Camera::Render(Object* target)
    {
        Buffer* previous = Buffer::GetCurrent();
        Buffer* output = target && target->GetClass() == BufferClass ? static_cast<Buffer*>(target) : nullptr;
        if (!output) output = rendertargetbuffer ? rendertargetbuffer : previous;
        if (!output) return;
        int width = 0, height = 0;
        output->GetSize(width, height);
        if (width <= 0 || height <= 0) return;

        // The terrain's clipmaps and drawing for this camera, before anything is collected.
        UpdateTerrain();
        ResetStatistics();
        ++frame;
        aspect = float(width) / float(height);
        UpdateBuffers(width, height);
        output->Enable();
        UpdateFrustum();
        if (bfntexture) bfntexture->Bind(15);

        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Mat4 saved = driver->projectioncameramatrix;
        projectionmatrix = BuildProjection(width, height);
        driver->projectioncameramatrix = Compose(mat.Inverse(), projectionmatrix);
        Camera* outer = current;
        current = this;

        bool lit = litbuffers && gbuffer;
        Buffer* scene = lit ? gbuffer : output;
        // Water: the reflection renders first; the world's water mode comes back at the end. The
        // water plane's query is read and later drawn with the scene buffer enabled: query objects
        // belong to the GL context they are used in.
        scene->Enable();
        bool watermode = world && world->watermode;
        bool water = lit && TestWater();
        current = this;
        scene->Enable();
        if (lit)
        {
            // The G-buffer starts from the clear colour with nothing lit.
            scene->SetColor(clearcolor);
            scene->Clear(Buffer::Color | Buffer::Depth);
            // No normal and nothing lit where no surface is drawn: the light passes leave it alone.
            const float nonormal[4] = {0.5f, 0.5f, 0.5f, 0}, nothing[4] = {0, 0, 0, 0};
            glClearBufferfv(GL_COLOR, 1, nonormal);
            glClearBufferfv(GL_COLOR, 2, nothing);
        }
        else
        {
            scene->SetColor(clearcolor);
            scene->Clear((clearmode & 1 ? Buffer::Color : 0) | (clearmode & 2 ? Buffer::Depth : 0));
        }
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        // Meshes wind their front faces clockwise as the camera sees them (x right, y up, z ahead);
        // a mirrored camera sees them the other way round.
        bool mirrored = Mat3(mat).GetDeterminant() < 0;
        glFrontFace(mirrored ? GL_CCW : GL_CW);
        DrawVisibleEntities();
        DrawBatches();
        if (projectionmode == Perspective && skybox) DrawSkybox();
        if (occlusioncullingmode)
            UpdateOcclusionQueries();
        else
        {
            occlusionqueries[0].clear();
            occlusionqueries[1].clear();
        }
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glFrontFace(GL_CCW);
        // Decals over the G-buffer; the lighting then reads their buffer.
        bool decalsdrawn = lit && !reflectionowner && DrawDecals();
        decals.clear();
        lightinput = decalsdrawn ? decalbuffer : gbuffer;

        projectioncameramatrix = driver->projectioncameramatrix;
        if (lit)
        {
            // After decals the lighting reads their normals; colour and the third channel are shared.
            DrawLighting(lightinput->GetColorTexture(0), lightinput->GetColorTexture(1), lightinput->GetColorTexture(2),
                         gbuffer->GetDepthTexture(), output);
        }
        visiblepointlights.clear();
        visiblespotlights.clear();
        bool effects = lit && !posteffects.empty() && posteffectbuffers[0];
        bool litelsewhere = lit && posteffectbuffers[0] && Buffer::GetCurrent() == posteffectbuffers[0];
        int effectsource = 0;
        if (water && world->watermode)
        {
            // The water draws over the lit image; at full quality the lit image stays readable as
            // its refraction.
            effectsource = DrawWaterOver(output, Buffer::GetCurrent(), effects,
                                         litelsewhere && world->graphicsquality > 0);
        }
        else if (!effects && litelsewhere)
        {
            // Lit into the first post-effect buffer for the water: the image goes on to the output.
            posteffectbuffers[0]->Blit(output, Buffer::Color | Buffer::Depth);
            output->Enable();
        }
        DrawForward(lit);
        if (effects) RenderPostEffects(output, effectsource);
        if (world) world->watermode = watermode;

        // The output's 2D state and projection again: no depth test or writes, its front face, no program.
        driver->SetShader(nullptr);
        output->Enable();
        current = outer;
        driver->projectioncameramatrix = saved;
        if (previous && Buffer::GetCurrent() != previous) previous->Enable();
    }

    void OpenGL4Camera::DrawForward(bool lit)
    {
        Buffer* target = Buffer::GetCurrent();
        if (!target || sortedentities.empty())
        {
            sortedentities.clear();
            return;
        }
        // Blended and unlit surfaces go over the lit image, tested against the scene depth that the
        // lighting pass carried into it; the lighting never sees them. Without lighting they go
        // over the scene as the opaque pass drew it, with its projection and winding.
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Mat4 saved = driver->projectioncameramatrix;
        Mat4 savedprojection = projectionmatrix;
        current = this;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        if (lit)
            ApplyProjection(target);
        else
            glFrontFace(Mat3(mat).GetDeterminant() < 0 ? GL_CCW : GL_CW);
        DrawSortedEntities();
        projectionmatrix = savedprojection;
        EndProjection(target, saved);
    }

    void OpenGL4Camera::DrawLighting(Texture* color0, Texture* color1, Texture* color2, Texture* depth, Buffer* output)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        bool water = world && world->watermode && world->graphicsquality > 0;
        if (gbuffer && (!posteffects.empty() || water) && posteffectbuffers[0]) output = posteffectbuffers[0];
        if (!output) return;
        int width = 0, height = 0;
        output->GetSize(width, height);
        if (width < 1 || height < 1) return;
        int samples = multisamplemode > 1 ? multisamplemode : 1;
        int m = GetMultisampleClass(samples);
        int q = world ? std::min(std::max(world->lightquality, 0), 2) : 1;

        // Shadow maps first: point and spot lights when their casters changed, the directional
        // lights' stages for this camera every time.
        if (!reflectionflag)
        {
            for (std::vector<Entity*>* lights : {&visiblespotlights, &visiblepointlights})
            {
                for (Entity* entity : *lights)
                {
                    Light* light = static_cast<Light*>(entity);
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
                    light->Render(this);
                    ++world->shadowsrendered;
                }
            }
        }

        // Full-screen passes: the directional lights, or the ambient light alone, over the whole output.
        Context* context = Context::GetCurrent();
        Mat4 savedprojection = driver->projectionmatrix, savedprojectioncamera = driver->projectioncameramatrix;
        Mat4 savedcameraprojection = projectionmatrix;
        current = nullptr;
        output->Enable();
        projectionmatrix = driver->projectionmatrix;
        if (depth) depth->Bind(0);
        if (color0) color0->Bind(1);
        if (color1) color1->Bind(2);
        if (color2) color2->Bind(3);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        int blend = driver->blendmode;
        driver->SetBlendMode(Blend::Solid);
        bool first = true, directional = false;
        if (world && context)
        {
            for (Entity* entity : world->directionallights)
            {
                if (entity->Hidden()) continue;
                Light* light = static_cast<Light*>(entity);
                bool shadowed = Shadowed(light, reflectionflag);
                Shader*& shader = directionalshaders[6 * m + 3 * (shadowed ? 1 : 0) + q];
                if (!shader) shader = Shader::Load(lightshaderpaths[1], 0, GetLightDefines(1, samples, q, shadowed), 0);
                // A light without its shader is passed over; the ambient pass still lights the scene
                // unless another light was drawn, rather than leaving the frame unlit.
                if (!shader) continue;
                directional = true;
                if (first)
                    glDisable(GL_BLEND);
                else
                {
                    glEnable(GL_BLEND);
                    glBlendFunc(GL_ONE, GL_ONE);
                }
                ++world->lightsdrawn;
                OpenGL4DirectionalLight* sun = dynamic_cast<OpenGL4DirectionalLight*>(light);
                Buffer* shadow = sun ? sun->GetShadowBuffer() : nullptr;
                if (shadowed && shadow && shadow->GetDepthTexture()) shadow->GetDepthTexture()->Bind(5);
                driver->SetShader(shader);
                shader->SetInt("firstlight", first ? 1 : 0);
                shader->SetVec4("ambientlight", first ? world->ambientlight : Vec4(0, 0, 0, 0));
                shader->SetMat4("cameramatrix", mat);
                int stages = shadowstages[q];
                if (sun)
                {
                    Mat3 camera(mat);
                    float offsets[8] = {}, positions[12] = {};
                    for (int i = 0; i < stages; ++i)
                    {
                        float size = sun->stagesizes[i] > 0 ? sun->stagesizes[i] : 1;
                        Mat3 stage(sun->stagematrices[i][0]);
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
                const float corners[8] = {0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f};
                shader->SetVec2("shadowstagepositon", corners, stages == 2 ? 2 : 4);
                shader->SetVec2("shadowstagescale", stages == 2 ? Vec2(0.5f, 1) : Vec2(0.5f, 0.5f));
                shader->SetFloat("camerazoom", zoom);
                shader->SetVec2("camerarange", range);
                shader->SetVec4("lightcolor", Scaled(light->GetColor(0), light->GetIntensity(0)));
                shader->SetVec4("lightspecular", Scaled(light->GetColor(1), light->GetIntensity(1)));
                shader->SetVec2("lightrange", light->range);
                if (shadow) shader->SetVec2("shadowmapsize", Vec2(float(shadow->GetWidth()), float(shadow->GetHeight())));
                shader->SetVec3("lightdirection", TransformVector(Vec3(0, 0, 1), light, this));
                context->DrawRect(0, 0, float(width), float(height));
                glDepthMask(GL_FALSE);
                first = false;
            }
        }
        if (!directional && context)
        {
            Shader*& shader = ambientshaders[m];
            if (!shader) shader = Shader::Load(lightshaderpaths[0], 0, GetLightDefines(0, samples, q, false), 0);
            if (shader)
            {
                driver->SetShader(shader);
                shader->SetVec4("ambientlight", world ? world->ambientlight : Vec4(0, 0, 0, 1));
                glDepthMask(GL_TRUE);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_ALWAYS);
                context->DrawRect(0, 0, float(width), float(height));
                driver->SetShader(nullptr);
                glDepthMask(GL_FALSE);
            }
        }
        driver->projectionmatrix = savedprojection;
        driver->projectioncameramatrix = savedprojectioncamera;
        projectionmatrix = savedcameraprojection;
        current = this;

        // Volumes: the far side of each light's inside-out volume, wherever scene geometry lies in
        // front of it. Off-screen outputs hold their image upside down: the shaders flip it there,
        // which turns the winding over; so does a mirrored camera.
        glDepthMask(GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_GEQUAL);
        glViewport(0, 0, width, height);
        bool clockwise = output->backbuffer;
        if (Mat3(mat).GetDeterminant() < 0) clockwise = !clockwise;
        glFrontFace(clockwise ? GL_CW : GL_CCW);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        Mat4 cameraprojection = driver->projectioncameramatrix;
        for (int kind = 2; kind <= 3; ++kind)
        {
            std::vector<Entity*>& lights = kind == 2 ? visiblepointlights : visiblespotlights;
            Surface* volume = kind == 2 ? spheresurface : conesurface;
            if (lights.empty() || !volume) continue;
            volume->Enable(0, 0);
            for (Entity* entity : lights)
            {
                if (entity->Hidden()) continue;
                Light* light = static_cast<Light*>(entity);
                if (world) ++world->lightsdrawn;
                bool shadowed = Shadowed(light, reflectionflag);
                Shader*& shader = (kind == 2 ? pointshaders : spotshaders)[6 * m + 3 * (shadowed ? 1 : 0) + q];
                if (!shader) shader = Shader::Load(lightshaderpaths[kind], 0, GetLightDefines(kind, samples, q, shadowed), 0);
                if (!shader) continue;
                Buffer* final = static_cast<Buffer*>(light->shadowbuffers[Light::DynamicSlot][0]);
                Buffer* cache = static_cast<Buffer*>(light->shadowbuffers[Light::StaticSlot][0]);
                if (final && final->GetDepthTexture()) final->GetDepthTexture()->Bind(5);
                driver->SetShader(shader);
                Vec3 position = light->GetPosition(true);
                shader->SetVec3("lightglobalposition", position);
                shader->SetVec3("lightposition", TransformPoint(position, nullptr, this));
                shader->SetVec4("lightcolor", Scaled(light->GetColor(0), light->GetIntensity(0)));
                shader->SetVec4("lightspecular", Scaled(light->GetColor(1), light->GetIntensity(1)));
                shader->SetVec2("lightrange", light->range);
                if (final || cache) shader->SetFloat("shadowmapsize", float((final ? final : cache)->GetHeight()));
                shader->SetVec2("lightshadowmapoffset", light->shadowoffsets[0]);
                if (kind == 2)
                {
                    shader->SetMat3("lightnormalmatrix", Mat3(mat));
                }
                else
                {
                    float outer = light->coneangles.x, inner = light->coneangles.y, far = light->range.y;
                    float spread = Math::Tan(outer);
                    shader->SetVec3("lightdirection", TransformVector(Vec3(0, 0, 1), light, this));
                    shader->SetVec2("lightconeanglescos", Vec2(Math::Cos(outer), Math::Cos(inner)));
                    shader->SetVec2("lightconeangles", Vec2(float(outer * M_PI / 180.0), float(inner * M_PI / 180.0)));
                    shader->SetFloat("shadowsoftness", light->shadowsoftness);
                    Mat4 placed = light->mat;
                    placed.i = Scaled(placed.i, 2 * far * spread);
                    placed.j = Scaled(placed.j, 2 * far * spread);
                    placed.k = Scaled(placed.k, far);
                    shader->SetMat4("entitymatrix", placed);
                    Mat4 widened = light->mat;
                    widened.i = Scaled(widened.i, -spread);
                    widened.j = Scaled(widened.j, -spread);
                    shader->SetMat3("lightnormalmatrix", Mat3(widened.Inverse() * mat));
                    shader->SetMat4("lightprojectioncamerainversematrix",
                                    InverseProjective(light->projectioncameramatrix) * cameraprojection);
                }
                volume->Draw(0);
            }
            volume->Disable();
            lights.clear();
        }
        glDisable(GL_BLEND);
        glDepthFunc(GL_LEQUAL);
        visiblepointlights.clear();
        visiblespotlights.clear();
        driver->SetShader(nullptr);
        driver->SetBlendMode(blend);
    }

    int OpenGL4Camera::GetMultisampleClass(int samples)
    {
        return int(Math::Log2(float(samples > 0 ? samples : 1))) + 1;
    }

    std::string OpenGL4Camera::GetLightDefines(int kind, int samples, int quality, bool shadowed)
    {
        quality = std::min(std::max(quality, 0), 2);
        std::string defines = "#define SAMPLES " + std::to_string(samples) + "\n";
        if (kind == 0) return defines;
        defines += "#define KERNEL " + std::to_string(kernels[quality]) + "\n";
        if (kind == 1) defines += "#define SHADOWSTAGES " + std::to_string(shadowstages[quality]) + "\n";
        if (shadowed) defines += "#define USESHADOW\n";
        return defines;
    }
}
