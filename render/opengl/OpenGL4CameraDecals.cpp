// The decal pass: each decal the camera collected is drawn as an inside-out box over copies of the
// G-buffer's normals and third channel, so its shader reads the scene depth (unit 5), the
// undisturbed normals (unit 6) and the surfaces' owner kinds (the G-buffer's third channel,
// unit 7) while it writes new colour, normals and material into other textures.
#include "render/opengl/OpenGL4Camera.h"

#include "core/SetBack.h"
#include "entities/Decal.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/TextureUnits.h"
#include "render/opengl/OpenGL4GraphicsDriver.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        // A texture of the G-buffer's size and samples for the decal pass's own copy of a channel.
        Texture* MakeChannel(int width, int height, int samples)
        {
            Texture* texture = Texture::Create(width, height, Texture::RGBA, 0, 1, samples);
            if (texture)
            {
                texture->SetClampMode(true, true, true);
                texture->SetFilter(Texture::Pixel);
            }
            return texture;
        }

        // The G-buffer's colour with normals and a third channel of the decal pass's own: the
        // decals' shaders read the G-buffer's, and no pass samples a texture it draws into.
        Buffer* MakeDecalBuffer(Buffer* gbuffer, int samples)
        {
            // Attaching may pass through the driver's background context: the current buffer comes
            // back however the making ends.
            Buffer* noted = Buffer::GetCurrent();
            SetBack back([noted] {
                if (noted) noted->Enable();
            });
            Buffer* buffer = Buffer::Create(64, 64, 1, false, 0);
            if (!buffer) return nullptr;
            int width = gbuffer->GetWidth(), height = gbuffer->GetHeight();
            Texture* normals = MakeChannel(width, height, samples);
            Texture* third = MakeChannel(width, height, samples);
            buffer->SetColorTexture(gbuffer->GetColorTexture(0), 0);
            buffer->SetColorTexture(normals, 1);
            buffer->SetColorTexture(third, 2);
            if (Texture* fourth = gbuffer->GetColorTexture(3)) buffer->SetColorTexture(fourth, 3);
            // The buffer holds the only references to its own textures.
            if (normals) normals->Release();
            if (third) third->Release();
            return buffer;
        }

        // The decal's global matrix rows with its colour in their fourth components.
        void WriteDecalRecord(Entity* decal, float* record)
        {
            const Mat4& m = decal->mat;
            const Vec4 color = decal->color[0];
            const Vec4* rows[4] = {&m.i, &m.j, &m.k, &m.t};
            const float channels[4] = {color.x, color.y, color.z, color.w};
            for (int row = 0; row < 4; ++row)
            {
                record[row * 4] = rows[row]->x;
                record[row * 4 + 1] = rows[row]->y;
                record[row * 4 + 2] = rows[row]->z;
                record[row * 4 + 3] = channels[row];
            }
        }
    }

    bool OpenGL4Camera::DrawDecals()
    {
        current = this;
        bool drawn = false;
        OpenGL4GraphicsDriver* gl = dynamic_cast<OpenGL4GraphicsDriver*>(GraphicsDriver::GetCurrent());
        // Decals only draw into a complete G-buffer.
        bool ready = gbuffer && gbuffer->GetColorTexture(0) && gbuffer->GetColorTexture(1) && gbuffer->GetDepthTexture();
        int samples = multisamplemode > 1 ? multisamplemode : 0;
        for (Entity* entity : decals)
        {
            if (!ready || entity->Hidden()) continue;
            Decal* decal = static_cast<Decal*>(entity);
            int bits = decal->GetRenderModeBits();
            Texture* own = decalbuffer ? decalbuffer->GetColorTexture(1) : nullptr;
            if (!decalbuffer || !own || decalbuffer->GetWidth() != gbuffer->GetWidth() ||
                decalbuffer->GetHeight() != gbuffer->GetHeight() || own->GetMultisampleMode() != samples)
            {
                if (decalbuffer) decalbuffer->Release();
                decalbuffer = MakeDecalBuffer(gbuffer, samples);
                if (!decalbuffer) break;
            }
            if (!drawn)
            {
                if (!boxsurface)
                {
                    Model* box = Model::Box();
                    if (box && !box->surfaces.empty())
                    {
                        boxsurface.Set(box->surfaces[0]);
                        boxsurface->FlipNormals();
                    }
                    if (box) box->Release();
                    if (!boxsurface) break;
                }
                // The copy may pass through the driver's background context: the box's arrays are
                // bound after it, in the context that draws.
                gbuffer->Blit(decalbuffer, Buffer::Color1 | Buffer::Color2);
                decalbuffer->Enable();
                boxsurface->Enable(0, 0);
                glViewport(0, 0, gbuffer->GetWidth(), gbuffer->GetHeight());
                // The scene's winding: the flipped box shows its far walls from inside and out.
                glFrontFace(scale.y < 0 ? GL_CCW : GL_CW);
                drawn = true;
            }
            Material* material = decal->GetMaterial();
            if (material)
            {
                material->Enable(0, 0);
                if (Shader* shader = material->GetShader(0)) shader->SetInt("RenderMode", bits);
            }
            gbuffer->GetDepthTexture()->Bind(TextureUnit::DecalDepth);
            gbuffer->GetColorTexture(1)->Bind(TextureUnit::DecalNormal);
            if (Texture* third = gbuffer->GetColorTexture(2)) third->Bind(TextureUnit::DecalOwner);
            glDepthMask(GL_FALSE);
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
            glDepthFunc(GL_GEQUAL);
            if (material && material->GetBlendMode() == Blend::Alpha)
            {
                // Colour, normals and the third channel blend; their alpha channels stay.
                const GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
                glDrawBuffers(3, buffers);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
            }
            else
            {
                const GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
                glDrawBuffers(1, buffers);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
            if (gl)
            {
                float record[16];
                WriteDecalRecord(decal, record);
                glBindBuffer(GL_UNIFORM_BUFFER, gl->instancematrixbuffer);
                glBindBufferBase(GL_UNIFORM_BUFFER, 1, gl->instancematrixbuffer);
                glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(record), record);
            }
            // Without a material the box draws with whatever shader is current, if any.
            boxsurface->Draw(0);
            if (material) material->Disable();
        }
        if (drawn)
        {
            boxsurface->Disable();
            gbuffer->Enable();
            glFrontFace(GL_CCW);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            for (GLuint n = 0; n < 3; ++n)
            {
                glDisablei(GL_BLEND, n);
                glColorMaski(n, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
        }
        decals.clear();
        return drawn;
    }
}
