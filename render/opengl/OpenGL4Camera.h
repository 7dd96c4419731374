// The OpenGL 4 camera: renders a world into its target through the G-buffer and the light passes.
#pragma once

#include "core/Held.h"
#include "entities/Camera.h"

namespace Morvantis
{
    class Buffer;
    class Material;
    class Shader;
    class Surface;
    class Texture;

    class OpenGL4Camera : public Camera
    {
    public:
        // Light shaders by variant, filled on first use; a null entry is tried again next time.
        // Ambient by multisample class m; the others by 6 m + 3 s + q (shadowed s, light quality q).
        static constexpr int AmbientVariants = 7;
        static constexpr int LightVariants = 48;
        Held<Shader> ambientshaders[AmbientVariants];
        Held<Shader> directionalshaders[LightVariants];
        Held<Shader> pointshaders[LightVariants];
        Held<Shader> spotshaders[LightVariants];
        // The inside-out volumes of point and spot lights: a sphere of radius 0.5, and a cone with
        // its apex at the origin opening along +z to radius 0.5 at distance 1.
        Held<Surface> spheresurface;
        Held<Surface> conesurface;

        OpenGL4Camera();
        virtual ~OpenGL4Camera();
        std::string GetClassName() override;
        void Render(Object* target) override;
        int AddShaderPostEffect(const std::string& path, uint64_t source) override;
        // Issues the queued occlusion queries against the depth drawn so far, without waiting.
        void UpdateOcclusionQueries() override;
        // The unit box fitted to a box, drawn at once: its twelve edges, or solid.
        void DrawBox(const AABB& box, bool wireframe) override;
        // A new grid size drops the grid's lines, which the next grid draw makes again.
        void SetGrid(int size, float spacing) override;
        // The editor grid on the plane y = 0 around the camera (perspective), or on the plane
        // through the world's origin facing the camera with the world's edges (orthographic);
        // the lighting mode is 0 meanwhile.
        void DrawGrid() override;

        // "Materials/Common/bfn.tex", bound to unit 15 for every frame; null when missing or not a cube map.
        Held<Texture> bfntexture;
        // The unit cube centred on the origin that box queries and solid boxes draw, and its
        // edges that the debug view's boxes draw; owned.
        Surface* occlusionbox = nullptr;
        Surface* wirebox = nullptr;
        bool occlusionmissing = false;
        // The grid's tiles (fine, coarse) and the line of its edges and axes; owned.
        Surface* gridsurfaces[2] = {nullptr, nullptr};
        Surface* gridlines = nullptr;
        bool gridmissing = false;

        // The unit box centred on the origin: 12 triangles, or its 12 edges as lines.
        static Surface* MakeUnitBox(bool wireframe);
        // The unit box's matrix fitted to a box.
        static Mat4 UnitBoxMatrix(const AABB& box);
        // The debug view: the global bounding box of every entity of the world, as lines over the
        // image in the current buffer.
        void DrawEntityBoxes();

        // The projection of the current range, zoom and aspect, rows as the engine's matrices keep them.
        Mat4 BuildProjection(int width, int height);
        // Lights the G-buffer's textures into the output (or the first post-effect buffer): shadow
        // maps first, then the directional lights (or the ambient pass) over the whole output, then
        // point and spot lights as volumes, all added together.
        void DrawLighting(Texture* color0, Texture* color1, Texture* color2, Texture* depth, Buffer* output);
        // The lighting's stages. The shadow maps of the visible point and spot lights whose casters
        // changed, and the directional lights' stages for this camera every time.
        void RenderShadowMaps();
        // Each shown directional light over the whole output, the first with the ambient light;
        // false when none was drawn.
        bool DrawDirectionalLights(int width, int height, int samples, int quality);
        // The ambient light alone over the whole output.
        void DrawAmbientLight(int width, int height, int samples, int quality);
        // The visible point and spot lights as volumes added over the output; their lists are emptied.
        void DrawLightVolumes(Buffer* output, int width, int height, int samples, int quality);

        // The multisample class of a sample count: 1 for 0 or 1 samples, up to 6 for 32.
        static int GetMultisampleClass(int samples);

        // Decals over the G-buffer; true when one was drawn, and the lighting then reads the decal buffer.
        bool DrawDecals();
        // The skybox around the camera, into the scene buffer after the opaque batches.
        void DrawSkybox();
        // The mirrored camera renders the scene above the water into the reflection buffer.
        void RenderReflection();
        // The water plane over the lit image; the refraction source is null for the low quality.
        void DrawWater(Buffer* refraction);
        // After lighting: the water over the lit image (copied first into the buffer the water draws
        // on when it refracts); the post-effect buffer the effects then start from.
        int DrawWaterOver(Buffer* output, Buffer* litoutput, bool effects, bool refract);
        // After lighting and water: the z-sorted entities (blended and unlit materials) over the
        // image in the current buffer, back to front.
        void DrawForward(bool lit);
        // Whether this frame shows water: the plane crosses the view of a lit, textured camera.
        bool TestWater();
        // The water's normal-map frames at a time: six a second, frame 63 followed by frame 0, and
        // the fraction between them.
        static void GetWaterFrames(int64_t milliseconds, int& frame, int& next, float& blend);
        // The projection and viewport for 3D drawing into a buffer; off-screen images are stored top
        // row first, so their projection is mirrored vertically (and the front face with it).
        void ApplyProjection(Buffer* target);
        // After 3D drawing into a buffer: no shader, the driver's saved camera projection back, depth
        // off, the front face and the viewport of the buffer as 2D drawing expects them.
        void EndProjection(Buffer* target, const Mat4& savedprojectioncamera);

        // The inside-out unit box that decals draw; the skybox's box and its material.
        Held<Surface> boxsurface;
        Held<Surface> skyboxsurface;
        Held<Material> skyboxmaterial;
        // What the lighting reads this frame: the G-buffer, or the decal buffer after decals.
        Buffer* lightinput = nullptr;

    private:
        void LoadBFNTexture();
        // Clears the scene buffer as the clear mode says; a G-buffer's normals and material always.
        void ClearScene(bool lit);
        // The end of a render that drew: the render target's mipmaps when it was the output.
        void FinishTarget(Buffer* output);
        // The end of every render, a failed one too: the buffer current before the render again,
        // and the render's own reference on the camera dropped (the last thing it does).
        void EndRender(Buffer* previous);
        void DrawGridLines();
        void DrawOrthographicGrid(Shader* shader, float spacing);
    };
}
