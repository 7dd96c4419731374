// The camera's occlusion pass: each queued query draws its box (or its entity's own surface)
// against the scene depth with colour and depth writes off. Results are read in later frames.
#include "render/opengl/OpenGL4Camera.h"

#include "core/Debug.h"
#include "core/SetBack.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/OcclusionQuery.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        constexpr int OcclusionShaderIndex = 7;

        // A query in another context, or one whose last result is still on its way, is not issued.
        bool Issuable(OcclusionQuery* query)
        {
            Debug::Assert(query->context == OcclusionQuery::CurrentContext(), "An occlusion query was issued in another context than the one it was made in.");
            return query->GetState() != OcclusionQuery::Awaited;
        }
    }

    void OpenGL4Camera::UpdateOcclusionQueries()
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Shader*& shader = driver->shaders[OcclusionShaderIndex];
        if (!shader && !occlusionmissing)
        {
            shader = Shader::Load("./Shaders/Misc/occlusionquery.shader", 0, "", 0);
            occlusionmissing = !shader;
        }
        if (shader && !occlusionbox) occlusionbox = MakeUnitBox(false);

        GLboolean culling = glIsEnabled(GL_CULL_FACE);
        GLint frontface = GL_CCW, cullface = GL_BACK;
        glGetIntegerv(GL_FRONT_FACE, &frontface);
        glGetIntegerv(GL_CULL_FACE_MODE, &cullface);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        // A box's far sides never pass where its near ones fail: only the near ones are drawn.
        // (A camera inside a box is answered without a query.)
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1, -1);

        std::vector<OcclusionQuery*> boxes, geometry;
        boxes.swap(occlusionqueries[0]);
        geometry.swap(occlusionqueries[1]);
        if (shader && occlusionbox)
        {
            Shader* previous = Shader::GetCurrent();
            SetBack shading([driver, previous] { driver->SetShader(previous); });
            occlusionbox->Enable(0, 0);
            driver->SetShader(shader);
            for (OcclusionQuery* query : boxes)
            {
                if (!Issuable(query)) continue;
                shader->SetMat4("entitymatrix", UnitBoxMatrix(query->box));
                query->Begin();
                occlusionbox->Draw(0);
                query->End();
            }
            occlusionbox->Disable();
            // Entity volumes are drawn from both sides, whatever their winding.
            glDisable(GL_CULL_FACE);
            for (OcclusionQuery* query : geometry)
            {
                if (!Issuable(query)) continue;
                // Lights and the like are tested with their own volume, where they have one.
                Surface* surface = query->entity ? query->entity->GetEntitySurface() : nullptr;
                Mat4 matrix = surface ? query->entity->GetRenderMatrix() : UnitBoxMatrix(query->box);
                if (!surface) surface = occlusionbox;
                surface->Enable(0, 0);
                driver->SetShader(shader);
                shader->SetMat4("entitymatrix", matrix);
                query->Begin();
                surface->Draw(0);
                query->End();
                surface->Disable();
            }
        }
        // Skipped queries count too: they were asked for this frame.
        occlusionqueriesrun = int(boxes.size() + geometry.size());

        glDisable(GL_POLYGON_OFFSET_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glFrontFace(GLenum(frontface));
        glCullFace(GLenum(cullface));
        if (culling)
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
    }
}
