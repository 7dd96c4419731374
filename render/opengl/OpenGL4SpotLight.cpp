// Spot-light shadows: one square depth map seen along the light's +z with a field of view of twice
// its outer cone angle, through the point light's face pass and static cache.
#include "render/opengl/OpenGL4SpotLight.h"

#include "core/SetBack.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL4PointLight.h"
#include "render/opengl/OpenGLHelpers.h"
#include "scene/World.h"

namespace Morvantis
{
    void OpenGL4SpotLight::RenderShadowMap()
    {
        OpenGLShadowCaller caller = OpenGLGetShadowCaller();
        int side = OpenGL4PointLight::GetFaceSize(shadowmapsize, world ? world->lightquality : 1);
        if (side < 1) return;
        // The caller's camera, target and projection come back however the render ends.
        bool drawn = false;
        SetBack end([this, &caller, &drawn] { OpenGLEndShadowRender(this, caller, drawn); });
        OpenGL4PointLight::CheckMapSize(this, side);
        if (OpenGL4PointLight::MakeMaps(this, side, false)) shadowmapdirty[StaticSlot] = 1;

        SetFOV(2 * coneangles.x);
        aspect = 1;
        UpdateFrustum();
        current = this;
        OpenGL4PointLight::ProjectFace(this);
        OpenGL4PointLight::RenderFace(this, static_cast<Buffer*>(shadowbuffers[DynamicSlot][0]),
                                      static_cast<Buffer*>(shadowbuffers[StaticSlot][0]));

        drawn = true;
    }
}
