// One frame of a camera on OpenGL 4: the scene into the G-buffer, then the ambient pass into the
// target, then the directional, point and spot light passes added over it.
#include "render/opengl/OpenGL4Camera.h"

#include "core/System.h"
#include "entities/Light.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Context.h"
#include "scene/World.h"

#include <GL/glew.h>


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
    }

    OpenGL4Camera::OpenGL4Camera()
    {
        clearcolor = Vec4(0, 0, 0, 0);
        clearmode = 3;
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
        if (ambientshader) ambientshader->Release();
        if (directionalshader) directionalshader->Release();
        if (pointshader) pointshader->Release();
        if (spotshader) spotshader->Release();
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
        // Meshes wind their front faces clockwise as the camera sees them (x right, y up, z ahead).
        glFrontFace(GL_CW);
        DrawVisibleEntities();
        DrawBatches();
        DrawSortedEntities();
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

        // With post effects the lit image goes to the first post-effect buffer, which they read.
        bool effects = lit && !posteffects.empty() && posteffectbuffers[0];
        Buffer* litoutput = effects ? posteffectbuffers[0] : output;
        if (lit)
        {
            // The window's size was read at the start of this frame.
            OpenGL2Context* window = litoutput == output ? dynamic_cast<OpenGL2Context*>(litoutput) : nullptr;
            if (window)
                window->EnableSized(width, height);
            else
                litoutput->Enable();
            // A missing shader is reported once by its loader; the pass is skipped.
            if (!ambientshader && !ambientmissing)
            {
                ambientshader = Shader::Load("Shaders/Lighting/ambientlight.shader");
                ambientmissing = !ambientshader;
            }
            Shader* ambient = ambientshader;
            Context* context = Context::GetCurrent();
            if (ambient && context)
            {
                int blend = driver->blendmode;
                driver->SetBlendMode(0);
                driver->SetShader(ambient);
                if (Texture* color = gbuffer->GetColorTexture(0)) color->Bind(0);
                if (Texture* normal = gbuffer->GetColorTexture(1)) normal->Bind(1);
                ambient->SetInt("texture0", 0);
                ambient->SetInt("texture1", 1);
                ambient->SetVec4("ambientlight", world ? world->ambientlight : Vec4(0, 0, 0, 1));
                context->DrawRect(0, 0, float(width), float(height));
                driver->SetShader(nullptr);

                // Directional lights add their light, each in its own pass.
                if (world && !world->directionallights.empty())
                {
                    if (!directionalshader && !directionalmissing)
                    {
                        directionalshader = Shader::Load("Shaders/Lighting/directionallight.shader");
                        directionalmissing = !directionalshader;
                    }
                    if (directionalshader)
                    {
                        driver->SetBlendMode(Blend::Light);
                        for (Entity* light : world->directionallights)
                        {
                            if (light->Hidden()) continue;
                            driver->SetShader(directionalshader);
                            if (Texture* color = gbuffer->GetColorTexture(0)) color->Bind(0);
                            if (Texture* normal = gbuffer->GetColorTexture(1)) normal->Bind(1);
                            directionalshader->SetInt("texture0", 0);
                            directionalshader->SetInt("texture1", 1);
                            Vec3 direction = TransformVector(Vec3(0, 0, 1), light, nullptr);
                            directionalshader->SetVec3("lightdirection", direction);
                            Vec4 c = light->GetColor(0);
                            float i = light->GetIntensity(0);
                            directionalshader->SetVec4("lightcolor", Vec4(c.x * i, c.y * i, c.z * i, c.w));
                            context->DrawRect(0, 0, float(width), float(height));
                            driver->SetShader(nullptr);
                            if (world) ++world->lightsdrawn;
                        }
                    }
                }
                DrawLocalLights(driver->projectioncameramatrix, width, height);
                driver->SetBlendMode(blend);
            }
        }
        visiblepointlights.clear();
        visiblespotlights.clear();
        if (effects) RenderPostEffects(output, 0);

        current = outer;
        driver->projectioncameramatrix = saved;
        if (previous && Buffer::GetCurrent() != previous) previous->Enable();
    }

    void OpenGL4Camera::DrawLocalLights(const Mat4& projectioncamera, int width, int height)
    {
        Context* context = Context::GetCurrent();
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        if (!context || !gbuffer) return;
        for (int kind = 0; kind < 2; ++kind)
        {
            std::vector<Entity*>& lights = kind == 0 ? visiblepointlights : visiblespotlights;
            if (lights.empty()) continue;
            Shader*& shader = kind == 0 ? pointshader : spotshader;
            bool& missing = kind == 0 ? pointmissing : spotmissing;
            if (!shader && !missing)
            {
                shader = Shader::Load(kind == 0 ? "Shaders/Lighting/pointlight.shader" : "Shaders/Lighting/spotlight.shader");
                missing = !shader;
            }
            if (!shader) continue;
            driver->SetBlendMode(Blend::Light);
            for (Entity* entity : lights)
            {
                if (entity->Hidden()) continue;
                Light* light = static_cast<Light*>(entity);
                driver->SetShader(shader);
                if (Texture* color = gbuffer->GetColorTexture(0)) color->Bind(0);
                if (Texture* normal = gbuffer->GetColorTexture(1)) normal->Bind(1);
                if (Texture* depth = gbuffer->GetDepthTexture()) depth->Bind(2);
                shader->SetInt("texture0", 0);
                shader->SetInt("texture1", 1);
                shader->SetInt("texture2", 2);
                shader->SetMat4("projectioncameramatrix", projectioncamera);
                Vec3 position = light->GetPosition(true);
                shader->SetVec3("lightglobalposition", position);
                shader->SetVec2("lightrange", light->range);
                Vec4 c = light->GetColor(0);
                float i = light->GetIntensity(0);
                shader->SetVec4("lightcolor", Vec4(c.x * i, c.y * i, c.z * i, c.w));
                if (kind == 1)
                {
                    shader->SetVec3("lightglobaldirection", TransformVector(Vec3(0, 0, 1), light, nullptr));
                    shader->SetVec2("lightconeanglescos", Vec2(Math::Cos(light->coneangles.x),
                                                               Math::Cos(light->coneangles.y)));
                }
                context->DrawRect(0, 0, float(width), float(height));
                driver->SetShader(nullptr);
                if (world) ++world->lightsdrawn;
            }
        }
    }
}
