// The entity through which a world is seen: projection, range, zoom, modes, render target and the
// batches collected for a frame. The renderer's camera class draws; this one draws nothing.
#pragma once

#include "math/Vec2.h"
#include "math/Vec4.h"
#include "scene/Entity.h"

#include <list>
#include <vector>

namespace Morvantis
{
    class Batch;
    class Texture;

    class Camera : public Entity
    {
    public:
        static constexpr int Perspective = 1;
        static constexpr int Orthographic = 2;

        // The camera or light being rendered; null between renders.
        static Camera* current;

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
        Texture* rendertarget = nullptr;
        int64_t frame = 0;          // frames rendered through the camera
        int batchesdrawn = 0;
        int instancesdrawn = 0;
        int polygoncount = 0;
        // Set on the shadow cameras of lights: they collect into batch 1 and skip non-casting materials.
        unsigned char lightflag = 0;
        std::vector<Batch*> batches;    // collected for this frame
        std::list<Camera*>::iterator cameraentry;

        Camera();
        virtual ~Camera();
        std::string GetClassName() override;

        virtual Vec2 GetRange();
        virtual void SetRange(float near, float far);
        virtual int GetProjectionMode();
        virtual void SetProjectionMode(int mode);
        virtual float GetZoom();
        virtual void SetZoom(float zoom);
        virtual void SetRenderMode(int mode);
        virtual int GetRenderMode();
        virtual void SetDrawMode(int mode);
        virtual Texture* GetRenderTarget();
        // Draws the collected batches for this camera and empties the list.
        virtual void DrawBatches();
        virtual void UpdateFrustum();
        // Draws the world through the camera; the renderer's camera class does the drawing.
        virtual void Render(Object* target);

        static Camera* Create(Entity* parent = nullptr);
    };
}
