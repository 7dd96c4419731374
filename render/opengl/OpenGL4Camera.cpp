// One frame of a camera on OpenGL 4: the scene and the skybox into the G-buffer, then the ambient
// pass into the target, then the directional, point and spot light passes added over it, then the
// water and the z-sorted (blended, unlit) entities over the lit image.
#include "render/opengl/OpenGL4Camera.h"

#include "core/SetBack.h"
#include "core/System.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Mat3.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/TextureUnits.h"
#include "render/opengl/Window.h"
#include "scene/FramePasses.h"
#include "scene/World.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        // A model's first surface, held without its material (the light shaders draw it).
        Surface* HoldSurface(Model* model)
        {
            if (model->surfaces.empty()) return nullptr;
            Surface* surface = model->surfaces[0];
            surface->AddRef();
            surface->SetMaterial(nullptr);
            return surface;
        }
    }

    OpenGL4Camera::OpenGL4Camera()
    {
        clearcolor = Vec4(0, 0, 0, 0);
        clearmode = 3;
        // The light volumes, turned inside out so that their far side is what gets drawn.
        if (Model* sphere = Model::Sphere(32))
        {
            spheresurface.Adopt(HoldSurface(sphere));
            sphere->Release();
        }
        if (Model* cone = Model::Cone(32))
        {
            conesurface.Adopt(HoldSurface(cone));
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
        bfntexture.Adopt(Texture::Load("Materials/Common/bfn.tex", 0, 0));
        if (!bfntexture)
        {
            Morvantis::Print("Error: Required texture \"Materials/Common/bfn.tex\" is missing.");
            return;
        }
        if (bfntexture->GetTarget() != Texture::Cubemap)
        {
            // Shaders sample unit 15 as a cube map: a flat texture there would be read wrongly.
            Morvantis::Print("Error: BFN texture must be a cubemap.");
            bfntexture.Reset();
        }
    }

    // The held shaders, surfaces and textures go with their holders.
    OpenGL4Camera::~OpenGL4Camera()
    {
        if (occlusionbox) occlusionbox->Release();
        if (wirebox) wirebox->Release();
        for (Surface* surface : gridsurfaces)
        {
            if (surface) surface->Release();
        }
        if (gridlines) gridlines->Release();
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

    void OpenGL4Camera::ApplyProjection(Buffer* target)
    {
        int width = target->GetWidth(), height = target->GetHeight();
        Mat4 projection = BuildProjection(width, height);
        bool offscreen = !target->backbuffer;
        if (offscreen)
        {
            projection.i.y = -projection.i.y;
            projection.j.y = -projection.j.y;
            projection.k.y = -projection.k.y;
            projection.t.y = -projection.t.y;
        }
        projectionmatrix = projection;
        GraphicsDriver::GetCurrent()->projectioncameramatrix = projection * mat.Inverse();
        // Mirroring the image, or the camera, turns the winding around.
        bool clockwise = !offscreen;
        if (scale.y < 0) clockwise = !clockwise;
        glFrontFace(clockwise ? GL_CW : GL_CCW);
        glViewport(0, 0, width, height);
    }

    void OpenGL4Camera::EndProjection(Buffer* target, const Mat4& savedprojectioncamera)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        driver->SetShader(nullptr);
        driver->projectioncameramatrix = savedprojectioncamera;
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glFrontFace(GL_CCW);
        glViewport(0, 0, target->GetWidth(), target->GetHeight());
    }

    void OpenGL4Camera::DrawSkybox()
    {
        if (!skybox) return;
        if (!skyboxsurface)
        {
            Model* box = Model::Box(1, 1, 1);
            if (box && !box->surfaces.empty())
            {
                // Taken out of the model, which then has nothing to release.
                skyboxsurface.Adopt(box->surfaces[0]);
                box->surfaces.clear();
                skyboxsurface->FlipNormals();
            }
            if (box) box->Release();
            if (!skyboxsurface) return;
        }
        if (!skyboxmaterial)
        {
            skyboxmaterial.Adopt(Material::Create());
            if (!skyboxmaterial) return;
            skyboxmaterial->SetDepthMaskMode(false);
        }
        // Centred on the camera and not turned, reaching 0.85 of the far range.
        Vec3 p = GetPosition(true);
        float size = range.y * 0.8487049f;
        Mat4 m;
        m.i = Vec4(size, 0, 0, 0);
        m.j = Vec4(0, size, 0, 0);
        m.k = Vec4(0, 0, size, 0);
        m.t = Vec4(p.x, p.y, p.z, 1);
        if (skybox->GetClass() == TextureClass)
        {
            skyboxmaterial->SetTexture(static_cast<Texture*>(skybox), 0);
            if (!skyboxmaterial->GetShader(0)) skyboxmaterial->SetShader(Shader::Load("Shaders/Editor/skybox.shader", 0, "", 0), 0);
            skyboxsurface->SetMaterial(skyboxmaterial);
        }
        else if (skybox->GetClass() == MaterialClass)
        {
            skyboxsurface->SetMaterial(static_cast<Material*>(skybox));
        }
        AddSurfaceInstance(skyboxsurface, m, Vec4(1, 1, 1, 1), nullptr, true);
    }

    void OpenGL4Camera::Render(Object* target)
    {
        Buffer* previous = Buffer::GetCurrent();
        // A minimized window shows nothing.
        if (previous && previous->backbuffer)
        {
            Window* window = static_cast<Context*>(previous)->window;
            if (window && window->Minimized()) return;
        }
        Buffer* output = target && target->GetClass() == BufferClass ? static_cast<Buffer*>(target) : nullptr;
        if (!output && rendertarget)
        {
            // A render target renders while something shows it: drawn in this world frame or the last.
            if (rendertarget->format != Texture::RGBA && rendertarget->format != Texture::RGB) return;
            if (world && world->frame - rendertarget->frameused > 1) return;
            output = rendertargetbuffer;
        }
        if (!output) output = previous;
        if (!output) return;
        output->Enable();

        // The script and the hooks may release the camera: it stays until the render is done, and
        // the caller's buffer comes back however the render ends.
        AddRef();
        bool finished = false;
        SetBack end([this, previous, &finished] {
            if (!finished) DropCollected();
            EndRender(previous);
        });
        // What draws outside the batches gets ready for this camera (the terrain its clipmaps and
        // material), before anything is collected.
        if (world)
        {
            for (FramePasses* passes : world->framepasses) passes->PrepareFrame(this);
        }
        CallFunction("Render");
        // The script may have changed the render target: the output follows it.
        if (output != target) output = rendertarget && rendertargetbuffer ? rendertargetbuffer : previous;
        int width = 0, height = 0;
        if (output) output->GetSize(width, height);
        if (width <= 0 || height <= 0) return;
        ResetStatistics();
        ++frame;
        aspect = float(width) / float(height);
        drawwater = world && world->watermode && !reflectionflag;
        UpdateBuffers(width, height);
        output->Enable();
        UpdateFrustum();
        if (bfntexture) bfntexture->Bind(TextureUnit::BFN);
        nodesvisited = occlusionqueriesrun = 0;

        // Without a context there is nothing to draw for.
        Context* context = Context::GetCurrent();
        if (!context)
        {
            FinishTarget(output);
            return;
        }
        // 2D drawing after the render starts plain: white, solid.
        context->SetColor(1, 1, 1, 1);
        context->SetBlendMode(Blend::Solid);

        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        const Mat4 saved = driver->projectioncameramatrix;
        Camera* const outer = current;
        SetBack projection([driver, saved, outer] {
            current = outer;
            driver->projectioncameramatrix = saved;
        });
        projectionmatrix = BuildProjection(width, height);
        driver->projectioncameramatrix = projectionmatrix * mat.Inverse();
        current = this;

        bool lit = litbuffers && gbuffer;
        Buffer* scene = lit ? gbuffer : output;
        // Water: the reflection renders first. The water plane's query is read and later drawn
        // with the scene buffer enabled: query objects belong to the GL context they are used in.
        scene->Enable();
        bool water = lit && TestWater();
        current = this;
        CallHooksOf(RenderBeginHook);
        DrawVisibleEntities();
        scene->Enable();
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
        // Meshes wind their front faces clockwise as the camera sees them (x right, y up, z ahead);
        // a mirrored camera sees them the other way round.
        bool mirrored = Mat3(mat).GetDeterminant() < 0;
        glFrontFace(mirrored ? GL_CCW : GL_CW);
        ClearScene(lit);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        DrawGrid();
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        if (drawmode == 2) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        else if (drawmode == 4) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // Vegetation needs the G-buffer and textures: culled on the GPU before the batches draw,
        // drawn after them.
        bool vegetation = lit && rendermode != 0 && texturemode == 1 && world;
        if (vegetation)
        {
            for (FramePasses* passes : world->framepasses) passes->CullFrame(this, 0);
        }
        DrawBatches();
        if (vegetation)
        {
            for (FramePasses* passes : world->framepasses) passes->DrawFrame(this, 0);
        }
        if (debugnavigationmode)
        {
            DrawNavMesh();
            DrawBatches();
        }
        if (projectionmode == Perspective && skybox) DrawSkybox();
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        driver->SetShader(nullptr);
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
            // After decals the lighting reads their normals and third channel; colour is shared.
            DrawLighting(lightinput->GetColorTexture(0), lightinput->GetColorTexture(1), lightinput->GetColorTexture(2),
                         gbuffer->GetDepthTexture(), output);
        }
        visiblepointlights.clear();
        visiblespotlights.clear();
        if (debugentityboxesmode) DrawEntityBoxes();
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
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        CallHooksOf(RenderEndHook);
        if (effects) RenderPostEffects(output, effectsource);

        // The output's 2D state and projection again: no depth test or writes, its front face, no program.
        driver->SetShader(nullptr);
        output->Enable();
        // The camera and projection are the caller's again before the target's mipmaps are made: a
        // texture bound while a camera renders counts as shown in that frame.
        current = outer;
        driver->projectioncameramatrix = saved;
        FinishTarget(output);
        finished = true;
    }

    void OpenGL4Camera::ClearScene(bool lit)
    {
        if ((clearmode & 3) == 0) return;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (lit)
        {
            // Nothing drawn: no normal, unlit, no material.
            const float nothing[4] = {0, 0, 0, 0};
            glClearBufferfv(GL_COLOR, 1, nothing);
            glClearBufferfv(GL_COLOR, 2, nothing);
        }
        if (clearmode & 1)
        {
            const float color[4] = {clearcolor.x, clearcolor.y, clearcolor.z, clearcolor.w};
            glClearBufferfv(GL_COLOR, 0, color);
        }
        if (clearmode & 2)
        {
            const float far = 1;
            glClearBufferfv(GL_DEPTH, 0, &far);
        }
    }

    void OpenGL4Camera::FinishTarget(Buffer* output)
    {
        // Smaller draws of the target sample its mipmaps.
        if (rendertarget && output && output == rendertargetbuffer) rendertarget->GenerateMipmaps();
    }

    void OpenGL4Camera::EndRender(Buffer* previous)
    {
        if (previous && Buffer::GetCurrent() != previous) previous->Enable();
        Release();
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
        const Mat4 saved = driver->projectioncameramatrix;
        const Mat4 savedprojection = projectionmatrix;
        current = this;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        if (lit)
            ApplyProjection(target);
        else
            glFrontFace(Mat3(mat).GetDeterminant() < 0 ? GL_CCW : GL_CW);
        // The projections come back however the drawing ends.
        SetBack projections([this, target, saved, savedprojection] {
            projectionmatrix = savedprojection;
            EndProjection(target, saved);
        });
        DrawSortedEntities();
    }
}
