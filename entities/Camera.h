// The entity through which a world is seen: projection, range, zoom, view volume, screen
// conversions, culling and every per-camera rendering setting. The renderer's camera class draws;
// this one draws nothing.
#pragma once

#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec4.h"
#include "math/iVec2.h"
#include "scene/Entity.h"

#include <list>
#include <vector>

namespace Morvantis
{
    class Asset;
    class Batch;
    class Buffer;
    class ConvexHull;
    class OcclusionQuery;
    class Surface;
    class TerrainCache;
    class Texture;

    class Camera : public Entity
    {
    public:
        static constexpr int Perspective = 1;
        static constexpr int Orthographic = 2;
        // Hooks called with the camera in each of its renders: at the start, after its script's
        // "Render" function, and at the end, before the post effects.
        static constexpr int RenderBeginHook = 102;
        static constexpr int RenderEndHook = 101;

        // The camera or light being rendered; null between renders.
        static Camera* current;
        // The render-target size used when no buffer is current; (0, 0) by default.
        static iVec2 buffersize;

        // An entity queued for the back-to-front pass, with its distance from the camera.
        struct SortedEntity
        {
            Entity* entity;
            Surface* surface;
            float distance;
        };

        Vec2 range = Vec2(0.1f, 1000);
        float zoom = 1;
        float fovtangent = 1;       // tan(45) / zoom
        float aspect = 1;
        int projectionmode = Perspective;
        int drawmode = 4;
        int rendermode = 3;
        int lightingmode = 1;
        int texturemode = 1;
        int colormode = 1;
        Vec4 clearcolor = Vec4(0, 0, 0, 1);
        int clearmode = 0;
        int multisamplemode = 1;
        // The editor grid: lines per tile side, their spacing, and the colours of the inner lines,
        // of the tile edges and axes, and of the origin lines of orthographic views.
        bool gridmode = false;
        int gridsize = 10;
        float gridscale = 1;
        Vec4 gridcolors[3];
        bool debugentityboxesmode = false;
        bool debugphysicsmode = false;
        bool debugnavigationmode = false;
        bool debugoctreemode = false;
        bool selectionhighlight = true;
        bool vertexpoints = false;
        bool drawinvisible = false;
        bool reservedmode = false;
        Asset* skybox = nullptr;            // counted: a Texture or a Material
        Texture* rendertarget = nullptr;    // counted
        Buffer* rendertargetbuffer = nullptr;
        Buffer* gbuffer = nullptr;          // counted
        Buffer* posteffectbuffers[2] = {nullptr, nullptr};
        std::vector<Object*> posteffects;   // counted script components and shaders
        bool litbuffers = false;
        Mat4 projectionmatrix;
        // Projection x inverse camera matrix of the last render; a light's shadow render sets its own.
        Mat4 projectioncameramatrix;
        Mat4 matrices[3];
        // The view volume in world space, rebuilt by UpdateFrustum; owned.
        ConvexHull* volume = nullptr;

        int64_t frame = 0;          // frames rendered through the camera
        int culltests = 0;
        int batchesdrawn = 0;
        int instancesdrawn = 0;
        int reservedstatistic = 0;
        int nodesvisited = 0;
        int polygoncount = 0;
        // Set on the shadow cameras of lights: they collect into batch 1 and skip non-casting materials.
        unsigned char lightflag = 0;
        std::vector<Batch*> batches;    // collected for this frame
        std::vector<SortedEntity> sortedentities;
        // Queries waiting to be issued this frame, by the entity's query group.
        std::vector<OcclusionQuery*> occlusionqueries[2];
        int occlusionqueriesrun = 0;
        // Every query made for this camera; deleted with it.
        std::list<OcclusionQuery*> queries;
        std::vector<Entity*> visiblepointlights, visiblespotlights;
        // Decals that drew for this camera this frame; emptied by the decal pass.
        std::vector<Entity*> decals;
        // Water: set on the mirrored camera that renders another camera's reflection.
        Camera* reflectionowner = nullptr;
        bool reflectionflag = false;
        // Whether this render draws water: the world's water mode as the render starts (never in a
        // reflection), switched off when the water is out of view. The world's mode stays as the
        // game set it, for the scripts that run mid-frame.
        bool drawwater = false;
        // Made by the renderer on the first reflection and the first frame that sees water; owned.
        Camera* reflectioncamera = nullptr;
        Buffer* reflectionbuffer = nullptr;
        Entity* waterplane = nullptr;       // a WaterPlane; it clears this link when it goes
        Surface* waterplanesurface = nullptr;
        Buffer* decalbuffer = nullptr;
        // The terrain's clipmap levels for this camera: made, kept and deleted by the terrain
        // through its frame passes (scene/FramePasses.h).
        TerrainCache* terraincache = nullptr;
        std::list<Camera*>::iterator cameraentry;

        Camera();
        virtual ~Camera();
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        void UpdateMatrix() override;

        virtual void SetMultisampleMode(int mode);
        // Post effects: a ".lua" script whose "Start" runs, or a ".shader"; the new index, or -1.
        virtual int AddPostEffect(const std::string& path, uint64_t source = 0);
        // An index outside the list does nothing.
        virtual void RemovePostEffect(int index);
        // Each script's "Detach" runs before it is released.
        virtual void ClearPostEffects();
        // Shaders load with the renderer; the base has none.
        virtual int AddShaderPostEffect(const std::string& path, uint64_t source);
        // Makes, keeps or drops the G-buffer and the post-effect buffers for a target of this size.
        virtual void UpdateBuffers(int width, int height);
        virtual void ReleaseBuffers();
        // Drops the reflection camera, reflection buffer and water plane (water switched off).
        virtual void ReleaseWaterBuffers();
        // Runs the effects in order, ping-ponging from post-effect buffer source; the last draws into output.
        virtual void RenderPostEffects(Buffer* output, int source);
        // Replaces the G-buffer, holding a reference on the new one.
        void SetGBuffer(Buffer* buffer);
        virtual int GetMultisampleMode();
        virtual void SetReservedMode(bool mode);
        virtual bool GetReservedMode();
        virtual float GetZoom();
        virtual void SetRenderMode(int mode);
        virtual int GetRenderMode();
        virtual int GetLightingMode();
        virtual void SetDebugEntityBoxesMode(bool mode);
        virtual bool GetDebugEntityBoxesMode();
        virtual void SetDebugPhysicsMode(bool mode);
        virtual void SetDebugNavigationMode(bool mode);
        virtual bool GetDebugNavigationMode();
        virtual bool GetDebugPhysicsMode();
        virtual void ResetStatistics();
        // Draws the sorted list farthest first, then empties it.
        virtual void DrawSortedEntities();
        // Issues the waiting group-0 queries with their boxes and empties the list.
        virtual void UpdateOcclusionQueries();
        // The renderer draws boxes; the base draws nothing.
        virtual void DrawBox(const AABB& box, bool wire);
        // The debug navigation view: the debug surfaces of the world's navigation tiles that lie in
        // view join this frame's batches, in the world as they are, in their material's colour
        // (white without one) and lines black.
        virtual void DrawNavMesh();
        // The editor grid's lines per tile side and spacing.
        virtual void SetGrid(int size, float spacing);
        // The editor grid, when the grid mode is on; the renderer draws it, the base draws nothing.
        virtual void DrawGrid();
        // True when the entity is not to be drawn; a null entity is never drawn.
        virtual bool CullsEntity(Entity* entity);
        // Draws the collected batches for this camera and empties the list.
        virtual void DrawBatches();
        // Forgets what a failed render collected (batch instances, sorted entities, decals, visible
        // lights), which the next render would otherwise draw again and add to. Throws nothing.
        void DropCollected();
        virtual void DrawVisibleEntities();
        // A surface of an entity to draw with this camera: queued on its batch for this frame, or
        // (now) drawn at once. Without batches the base only counts it.
        virtual void AddSurfaceInstance(Surface* surface, const Mat4& matrix, const Vec4& color, Entity* entity,
                                        bool now);
        virtual void UpdateFrustum();
        // (pixel x, pixel y, camera-space depth) of a world point, and back.
        virtual Vec3 Project(const Vec3& point);
        virtual Vec3 UnProject(const Vec3& screen);
        virtual void SetLightingMode(int mode);
        virtual void SetTextureMode(int mode);
        virtual void SetColorMode(int mode);
        virtual void SetGridMode(bool mode);
        virtual void SetDrawMode(int mode);
        // The view settings (not the modes, skybox or post effects), then the entity's.
        virtual void CopySettingsTo(Camera* target, bool copy);
        // A new camera of the same driver kind with the settings copied.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        // Picks the world along the ray through the pixel (x, y), from the near to the far range;
        // false for a camera in no world.
        virtual bool Pick(int x, int y, PickInfo& pick, float radius = 0, bool closest = false, int collisiontype = 0);
        using Entity::Pick;
        // The common end of the camera's and the lights' copies: settings, kids and "Start" for a
        // new camera (or light) of the same kind; null when there is none.
        Entity* CopyInto(Camera* target, bool copy, bool recursive, bool callstart);
        virtual Vec2 GetRange();
        virtual void SetRange(float near, float far);
        virtual void SetProjectionMode(int mode);
        virtual int GetProjectionMode();
        virtual void SetClearColor(float r, float g, float b, float a = 1);
        virtual void SetClearColor(const Vec4& color);
        virtual Vec4 GetClearColor();
        // Draws the world through the camera; the renderer's camera class does the drawing.
        virtual void Render(Object* target);
        virtual void SetZoom(float zoom);
        virtual void SetFOV(float angle);
        virtual float GetFOV();
        // A Texture or a Material; other assets are ignored.
        virtual void SetSkybox(Asset* asset);
        // By extension: "tex" and "mat" load, anything else clears the skybox and gives false.
        virtual bool SetSkybox(const std::string& path, uint64_t source = 0);
        virtual Asset* GetSkybox();
        virtual bool SetRenderTarget(Texture* texture);
        virtual Texture* GetRenderTarget();
        // The camera whose position decides distances: itself, or for a directional light's shadow
        // stages the camera the light follows.
        virtual Camera* GetReferenceCamera();
        // The shadow-mode bits of the casters a light's pass draws; none for a camera.
        virtual int GetShadowPassModes();

        // Calls back for every entity the camera sees, through the world's octree.
        void ForEachVisibleEntity(void (*callback)(Camera*, Entity*, void*), void* extra);

        static Camera* Create(Entity* parent = nullptr);
        // The size of the current buffer, else buffersize.
        static iVec2 GetBufferSize();
    };
}
