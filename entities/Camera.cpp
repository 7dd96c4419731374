// Cameras: the settings that the renderer reads, and the world's camera list.
#include "entities/Camera.h"

#include "graphics/Batch.h"
#include "scene/World.h"

#include <cmath>

namespace Morvantis
{
    Camera* Camera::current = nullptr;

    Camera::Camera()
    {
        classid = CameraClass;
        collisiontype = 0;
        occlusioncullingmode = true;
        if (world)
        {
            world->cameras.push_front(this);
            cameraentry = world->cameras.begin();
        }
    }

    Camera::~Camera()
    {
        if (current == this) current = nullptr;
        if (world) world->cameras.erase(cameraentry);
    }

    std::string Camera::GetClassName() { return "Camera"; }

    Vec2 Camera::GetRange() { return range; }

    void Camera::SetRange(float near, float far)
    {
        range = Vec2(near, far);
        UpdateFrustum();
    }

    int Camera::GetProjectionMode() { return projectionmode; }

    void Camera::SetProjectionMode(int mode)
    {
        projectionmode = mode;
        UpdateFrustum();
    }

    float Camera::GetZoom() { return zoom; }

    void Camera::SetZoom(float z)
    {
        if (z == zoom) return;
        zoom = z;
        fovtangent = float(std::tan(45.0 * M_PI / 180.0) / z);
        UpdateFrustum();
    }

    void Camera::SetRenderMode(int mode) { rendermode = mode; }

    int Camera::GetRenderMode() { return rendermode; }

    void Camera::SetDrawMode(int mode) { drawmode = mode; }

    Texture* Camera::GetRenderTarget() { return rendertarget; }

    void Camera::DrawBatches()
    {
        for (Batch* batch : batches)
        {
            batch->Draw(this, 0);
            batchesdrawn += 1;
            instancesdrawn += batch->count;
            batch->Reset();
        }
        batches.clear();
    }

    void Camera::UpdateFrustum() {}

    void Camera::Render(Object*) { ++frame; }

    Camera* Camera::Create(Entity* parent)
    {
        Camera* camera = new Camera;
        if (parent) camera->SetParent(parent, true);
        return camera;
    }
}
