// Off-screen render targets over framebuffer objects, their blits and screenshots.
#include "render/opengl/OpenGL2Buffer.h"

#include "core/Debug.h"
#include "core/SetBack.h"
#include "core/System.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "render/Context.h"
#include "render/Screenshot.h"
#include "render/TextureUnits.h"
#include "render/opengl/OpenGL2GraphicsDriver.h"
#include "render/opengl/OpenGL2Texture.h"

#include <GL/glew.h>

#include <vector>

namespace Morvantis
{
    namespace
    {
        // Keeps a framebuffer object together with the textures drawn into it, and copies the
        // result to other buffers, to a context or to a file. Framebuffer objects are not shared
        // between GL contexts, so the code switches to the driver's background context before
        // touching one. Initialize makes the textures, and SetColorTexture and SetDepthTexture
        // swap them later. Each attachment goes through AttachAt, which notes the texture's
        // storage number; Enable and Blit compare these notes through FollowStorage and attach
        // again where a texture has changed. The 2D state that Enable leaves, with depth test and
        // depth writes off, is what Clear and the copies return to.
        OpenGL2GraphicsDriver* GL(GraphicsDriver* driver) { return static_cast<OpenGL2GraphicsDriver*>(driver); }

        // Sends fragment output k to colour attachment k for the first count attachments: a count
        // of 2 gives attachments 0 and 1. It changes the framebuffer bound for drawing, and count
        // must not exceed MaxColorTextures, the size of the array.
        void DrawBuffers(int count)
        {
            GLenum attachments[Buffer::MaxColorTextures];
            for (int k = 0; k < count; ++k) attachments[k] = GL_COLOR_ATTACHMENT0 + GLenum(k);
            if (count == 0)
            {
                // A depth-only target draws no colour at all.
                glDrawBuffer(GL_NONE);
                return;
            }
            glDrawBuffers(count, attachments);
        }

        // A fresh render texture: clamped, unfiltered, one buffer binding; null when it cannot be made.
        Texture* RenderTexture(int width, int height, int format, int samples)
        {
            Texture* texture = Texture::Create(width, height, format, 0, 1, samples);
            if (!texture) return nullptr;
            texture->SetClampMode(true, true, true);
            texture->SetFilter(Texture::Pixel);
            // Counts the slot that will hold the texture; SetColorTexture and SetDepthTexture take
            // it off again when they replace the texture.
            texture->bufferbindings++;
            return texture;
        }

        // Works on the bound framebuffer. A null texture empties the attachment point.
        void AttachTexture(GLenum attachment, Texture* texture, int face, int level)
        {
            if (!texture)
            {
                glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
                return;
            }
            OpenGL2Texture* gl = static_cast<OpenGL2Texture*>(texture);
            GLenum target = gl->GetGLTarget();
            // The six cube faces are consecutive GL constants, so face 3 is the negative Y side.
            // For other targets the face is ignored.
            if (target == GL_TEXTURE_CUBE_MAP) target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face);
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, gl->name, level);
        }

        // Gives null for a status it doesn't know, which callers must test before building a
        // string from it.
        const char* StatusText(GLenum status)
        {
            switch (status)
            {
            case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
            case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
            case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
            case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
            case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
            case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
            case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
            case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
            default: return nullptr;
            }
        }
    }

    OpenGL2Buffer::OpenGL2Buffer()
        : framebuffer(0), context(nullptr), blitdepthshader(nullptr), blitcolorshader(nullptr),
          blitcoloranddepthshader(nullptr)
    {
        // A buffer can be constructed without a driver; its context then stays null.
        if (driver) context = driver->currentcontext;
    }

    OpenGL2Buffer::~OpenGL2Buffer()
    {
        ReleaseBlitShaders();
        if (framebuffer)
        {
            // Deleting needs the background context, so the context current until now is noted and
            // enabled again afterwards, if there was one.
            Context* noted = driver->currentcontext;
            Debug::Assert(driver->backgroundcontext != nullptr, "A buffer's framebuffer outlived the driver's background context.");
            GL(driver)->EnableBackgroundContext();
            glDeleteFramebuffers(1, &framebuffer);
            framebuffer = 0;
            GL(driver)->DisableBackgroundContext();
            if (noted) noted->Enable();
        }
    }

    bool OpenGL2Buffer::Initialize(int width, int height, int colorcount, bool depth, int samples)
    {
        // Both size checks come before any GL call, so a refusal here leaves the current context
        // and target untouched.
        if (width > driver->maxtexturesize || height > driver->maxtexturesize) return false;
        // Sizes and counts the GL would refuse fail here rather than make an incomplete target.
        if (width < 1 || height < 1 || colorcount < 0 || colorcount > MaxColorTextures) return false;
        Context* noted = driver->currentcontext;
        // Making a buffer leaves the current target as it was, a buffer as well as a context, a
        // failed making too.
        Buffer* target = driver->currentbuffer;
        GL(driver)->EnableBackgroundContext();
        SetBack back([this, noted, target] {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            // A context can be its own current buffer, as CustomContext::Enable shows. Target and
            // context are then the same object, and enabling it once is enough.
            if (target && target != noted)
                target->Enable();
            else if (noted)
                noted->Enable();
            GL(driver)->DisableBackgroundContext();
        });
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);

        bool made = true;
        // The first texture that can't be made ends the loop and also skips the depth texture and
        // the completeness check. The framebuffer stays in its member, and the destructor deletes
        // it.
        for (int slot = 0; slot < colorcount && made; ++slot)
        {
            // There is no AddRef here, unlike in SetColorTexture: the slot takes over the
            // reference the texture was made with.
            colortextures[slot] = RenderTexture(width, height, Texture::RGBA, samples);
            made = colortextures[slot] != nullptr;
            if (made) AttachAt(GL_COLOR_ATTACHMENT0 + GLenum(slot), colortextures[slot], 0, 0);
        }
        if (made && depth)
        {
            depthtexture = RenderTexture(width, height, Texture::Depth, samples);
            made = depthtexture != nullptr;
            if (made) AttachAt(GL_DEPTH_ATTACHMENT, depthtexture, 0, 0);
        }
        GLenum status = GL_FRAMEBUFFER_COMPLETE;
        if (made)
        {
            // This has to precede the check: a new framebuffer draws to colour attachment 0, and a
            // depth-only target has nothing there, which GL may report as an incomplete draw
            // buffer.
            DrawBuffers(CountColorTextures());
            status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
            // A script chooses the counts and the samples: an incomplete target is no buffer.
            if (status != GL_FRAMEBUFFER_COMPLETE)
            {
                const char* text = StatusText(status);
                System::Print(text ? std::string("Error: Framebuffer incomplete: ") + text : "Framebuffer incomplete");
            }
        }
        return made && status == GL_FRAMEBUFFER_COMPLETE;
    }

    // Makes this buffer the drawing target. The order matters: the background context first, then
    // the bind, then FollowStorage, which attaches to whatever framebuffer is bound.
    void OpenGL2Buffer::Enable()
    {
        int width = GetWidth(), height = GetHeight();
        GL(driver)->EnableBackgroundContext();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        FollowStorage();
        DrawBuffers(CountColorTextures());
        if (colortextures[0]) glReadBuffer(GL_COLOR_ATTACHMENT0);
        // Rows are transferred tightly packed at this buffer's width. With GL's default alignment
        // of 4, a row of 101 RGB pixels would take 304 bytes instead of 303. These settings
        // outlast the call and also affect later texture uploads.
        glPixelStorei(GL_PACK_ROW_LENGTH, width);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glViewport(0, 0, width, height);
        // Flipping y mirrors the triangles, so their front faces wind the other way than in a
        // context.
        glFrontFace(GL_CCW);
        // Pixels with y down, stored with the first row at the bottom: off-screen images are upside down.
        driver->projectionmatrix.SetOrtho(0, float(width), float(height), 0, -1, 1);
        Buffer::Enable();
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }

    void OpenGL2Buffer::Disable() {}

    void OpenGL2Buffer::SetMask(bool r, bool g, bool b, bool a) { glColorMask(r, g, b, a); }

    void OpenGL2Buffer::Clear(int mode)
    {
        GLbitfield bits = 0;
        if (mode & Color) bits |= GL_COLOR_BUFFER_BIT;
        if (mode & Depth) bits |= GL_DEPTH_BUFFER_BIT;
        Buffer* previous = driver->currentbuffer;
        // A buffer that isn't current is enabled just for the clear, and the previous one is made
        // current again at the end. The clear colour is the driver's drawing colour, and a colour
        // mask set through SetMask limits the clear too.
        if (previous != this) Enable();
        const Vec4& color = driver->color;
        glClearColor(color.x, color.y, color.z, color.w);
        // Depth is cleared only where writing it is allowed.
        if (bits & GL_DEPTH_BUFFER_BIT) glDepthMask(GL_TRUE);
        if (bits) glClear(bits);
        if (bits & GL_DEPTH_BUFFER_BIT) glDepthMask(GL_FALSE);
        if (previous != this) Buffer::SetCurrent(previous);
    }

    // Binds the framebuffer, changes one attachment and tells whether the result is complete.
    // Callers store the texture in its slot first, because the draw buffers are counted from the
    // slots. The binding is not put back, so a buffer that is current must be enabled again.
    bool OpenGL2Buffer::Attach(unsigned int attachment, Texture* texture, int face, int level)
    {
        GL(driver)->EnableBackgroundContext();
        Debug::Assert(framebuffer != 0, "A texture was attached to a buffer without a framebuffer.");
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        AttachAt(attachment, texture, face, level);
        DrawBuffers(CountColorTextures());
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        GL(driver)->DisableBackgroundContext();
        return complete;
    }

    void OpenGL2Buffer::AttachAt(unsigned int attachment, Texture* texture, int face, int level)
    {
        AttachTexture(attachment, texture, face, level);
        // The attachment must be depth or one of the colour points: GL_COLOR_ATTACHMENT0 + 2
        // selects entry 2. The note has to match what GL holds, since FollowStorage relies on it.
        Attached& noted =
            attachment == GL_DEPTH_ATTACHMENT ? depthattached : colorattached[attachment - GL_COLOR_ATTACHMENT0];
        noted.face = face;
        noted.level = level;
        noted.storage = texture ? static_cast<OpenGL2Texture*>(texture)->storage : 0;
    }

    // Attaches again, at the noted face and level, each texture whose storage number differs from
    // the one noted when it was attached. This buffer's framebuffer must be bound; when nothing
    // has changed, no GL call is made.
    void OpenGL2Buffer::FollowStorage()
    {
        for (int k = 0; k < MaxColorTextures; ++k)
        {
            auto* texture = static_cast<OpenGL2Texture*>(colortextures[k]);
            const Attached& noted = colorattached[k];
            if (texture && texture->storage != noted.storage)
                AttachAt(GL_COLOR_ATTACHMENT0 + GLenum(k), texture, noted.face, noted.level);
        }
        auto* depth = static_cast<OpenGL2Texture*>(depthtexture);
        if (depth && depth->storage != depthattached.storage)
            AttachAt(GL_DEPTH_ATTACHMENT, depth, depthattached.face, depthattached.level);
    }

    bool OpenGL2Buffer::SetColorTexture(Texture* texture, int index, int face, int level)
    {
        if (index < 0 || index >= MaxColorTextures) return false;
        // A texture is prepared before it is attached. Removing colour texture 0 is refused when
        // there is no depth texture either.
        if (texture)
            texture->StreamMipmaps();
        else if (index == 0 && !depthtexture)
            return false;
        Texture* previous = colortextures[index];
        int previouslevel = attachedlevel;
        colortextures[index] = texture;
        if (Attach(GL_COLOR_ATTACHMENT0 + GLenum(index), texture, face, level))
        {
            if (texture)
            {
                // The new texture gains its reference before the old one loses its own. Setting
                // the same texture again thus takes a count of 1 to 2 and back to 1, never through
                // 0.
                texture->AddRef();
                texture->bufferbindings++;
            }
            if (previous)
            {
                previous->bufferbindings--;
                previous->Release();
            }
            if (index == 0) attachedlevel = level;
            Buffer* current = driver->currentbuffer;
            // Attach has changed the context and the binding, so the current buffer sets up its
            // target, viewport and projection again.
            if (current == this) Enable();
            return true;
        }
        // Rejected: the previous texture goes back where it was.
        colortextures[index] = previous;
        Attach(GL_COLOR_ATTACHMENT0 + GLenum(index), previous, face, previouslevel);
        return false;
    }

    // Works like SetColorTexture, with the roles swapped: depth can be removed only while colour
    // texture 0 is there. The texture is attached at level 0.
    bool OpenGL2Buffer::SetDepthTexture(Texture* texture, int face)
    {
        if (texture)
            texture->StreamMipmaps();
        else if (!colortextures[0])
            return false;
        Texture* previous = depthtexture;
        depthtexture = texture;
        if (Attach(GL_DEPTH_ATTACHMENT, texture, face, 0))
        {
            if (texture)
            {
                texture->AddRef();
                texture->bufferbindings++;
            }
            if (previous)
            {
                previous->bufferbindings--;
                previous->Release();
            }
            if (driver->currentbuffer == this) Enable();
            return true;
        }
        depthtexture = previous;
        Attach(GL_DEPTH_ATTACHMENT, previous, face, 0);
        return false;
    }

    void OpenGL2Buffer::Blit(Buffer* dest, int mask)
    {
        if (!dest) return;
        // The current buffer comes back however the copy ends: a copy onto a context may load its shader.
        Buffer* noted = driver->currentbuffer;
        SetBack back([noted] {
            if (noted) noted->Enable();
            if (noted && noted->backbuffer)
                glReadBuffer(GL_BACK);
            else if (noted)
            {
                glReadBuffer(GL_COLOR_ATTACHMENT0);
                DrawBuffers(noted->CountColorTextures());
            }
        });
        // Equal sizes copy pixel for pixel, while a 1920 x 1080 buffer copied to 960 x 540 is
        // smoothed. This filter serves colour only.
        GLenum filter = (GetWidth() == dest->GetWidth() && GetHeight() == dest->GetHeight()) ? GL_NEAREST : GL_LINEAR;
        GL(driver)->EnableBackgroundContext();
        if (dest->backbuffer)
            BlitOntoContext(dest, mask);
        else
        {
            OpenGL2Buffer* target = static_cast<OpenGL2Buffer*>(dest);
            // FollowStorage attaches to the bound framebuffer, so each of the two is bound in turn
            // before they are split into reading and drawing sides.
            glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
            target->FollowStorage();
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            FollowStorage();
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->framebuffer);
            // Draw and read buffers are stored with each framebuffer, so these changes stay with
            // source and target until their next Enable chooses them again.
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
            int w = GetWidth(), h = GetHeight(), dw = dest->GetWidth(), dh = dest->GetHeight();
            GLbitfield extra = 0;
            bool combined = false;
            if ((mask & Depth) && target->depthtexture)
            {
                // Colour 0 and depth go in one call when both sides have both, so colour isn't
                // smoothed here even if the sizes differ.
                if ((mask & Color) && colortextures[0] && target->colortextures[0] && depthtexture)
                {
                    glReadBuffer(GL_COLOR_ATTACHMENT0);
                    glDrawBuffer(GL_COLOR_ATTACHMENT0);
                    // Depth can only be copied unfiltered.
                    glBlitFramebuffer(0, 0, w, h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
                    combined = true;
                    // Carries the depth bit into the copies of the further colour textures below.
                    // GL refuses linear filtering with that bit, so they use nearest as well.
                    extra = GL_DEPTH_BUFFER_BIT;
                }
                else if (depthtexture)
                    glBlitFramebuffer(0, 0, w, h, 0, 0, dw, dh, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
            }
            if (!combined && (mask & Color) && colortextures[0] && target->colortextures[0])
            {
                glReadBuffer(GL_COLOR_ATTACHMENT0);
                glDrawBuffer(GL_COLOR_ATTACHMENT0);
                glBlitFramebuffer(0, 0, w, h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, filter);
            }
            for (int k = 1; k < MaxColorTextures; ++k)
            {
                // Texture k is copied only if its own mask bit, Color0 shifted by k, is set and
                // both buffers have a texture there.
                if (!(mask & (Color0 << k)) || !colortextures[k] || !target->colortextures[k]) continue;
                glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(k));
                glDrawBuffer(GL_COLOR_ATTACHMENT0 + GLenum(k));
                glBlitFramebuffer(0, 0, w, h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT | extra, extra ? GL_NEAREST : filter);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    }

    void OpenGL2Buffer::ReleaseBlitShaders()
    {
        // Holds the addresses of the members, so the loop clears the members themselves and the
        // next copy onto a context loads its shader anew.
        Shader** shaders[3] = {&blitdepthshader, &blitcolorshader, &blitcoloranddepthshader};
        for (Shader** shader : shaders)
        {
            if (*shader) (*shader)->Release();
            *shader = nullptr;
        }
    }

    // A window's buffers are no framebuffer: the copy is drawn over the whole context.
    void OpenGL2Buffer::BlitOntoContext(Buffer* dest, int mask)
    {
        Shader* noted = Shader::GetCurrent();
        SetBack shading([this, noted] { driver->SetShader(noted); });
        float width = float(dest->GetWidth()), height = float(dest->GetHeight());
        // The mask is cut down to what this buffer has: asking for colour and depth without a
        // depth texture ends in the colour-only branch.
        bool depth = (mask & Depth) && depthtexture;
        bool color = (mask & Color) && colortextures[0];
        if (depth && color)
        {
            // Each shader is loaded at its first use and kept until ReleaseBlitShaders. If loading
            // fails, nothing is drawn and the next copy tries again.
            if (!blitcoloranddepthshader) blitcoloranddepthshader = Shader::Load("Shaders/Drawing/blitcoloranddepth.shader");
            if (blitcoloranddepthshader)
            {
                dest->Enable();
                glColorMask(true, true, true, true);
                glDepthMask(GL_TRUE);
                glEnable(GL_DEPTH_TEST);
                // Every pixel must pass, or depth already in the context would keep parts of the
                // copy out.
                glDepthFunc(GL_ALWAYS);
                colortextures[0]->Bind(TextureUnit::BlitSource);
                depthtexture->Bind(TextureUnit::BlitDepth);
                driver->SetShader(blitcoloranddepthshader);
                driver->DrawRect(0, 0, width, height, 0);
                glColorMask(true, true, true, true);
                glDepthMask(GL_FALSE);
                // The 2D state again: depth test off, the usual comparison for 3D passes.
                glDisable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
            }
        }
        else if (depth)
        {
            if (!blitdepthshader) blitdepthshader = Shader::Load("Shaders/Drawing/blitdepth.shader");
            if (blitdepthshader)
            {
                glColorMask(false, false, false, false);
                glDepthMask(GL_TRUE);
                dest->Enable();
                // Enabling turns depth writes off, and GL writes depth only while testing it.
                glDepthMask(GL_TRUE);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_ALWAYS);
                driver->SetShader(blitdepthshader);
                depthtexture->Bind(TextureUnit::BlitSource);
                driver->DrawRect(0, 0, width, height, 0);
                glColorMask(true, true, true, true);
                glDepthMask(GL_FALSE);
                glDisable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
            }
        }
        else if (color)
        {
            if (!blitcolorshader) blitcolorshader = Shader::Load("Shaders/Drawing/blitcolor.shader");
            if (blitcolorshader)
            {
                // Enabling leaves the depth test off, so the rectangle covers the whole context
                // without touching its depth.
                dest->Enable();
                driver->SetShader(blitcolorshader);
                colortextures[0]->Bind(TextureUnit::BlitSource);
                driver->DrawRect(0, 0, width, height, 0);
            }
        }
    }

    bool OpenGL2Buffer::Screenshot(const std::string& path)
    {
        int width = GetWidth(), height = GetHeight();
        // The buffer stays current afterwards.
        if (driver->currentbuffer != this) Enable();
        // The vector starts zeroed, so a buffer without colour texture 0 is saved as a black
        // image. A size of 640 x 480 takes 921600 bytes.
        std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
        if (colortextures[0])
        {
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            // Set again because a buffer that was already current skips Enable, and other code may
            // have changed the packing since. Padded rows would not fit the vector.
            glPixelStorei(GL_PACK_ROW_LENGTH, width);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        }
        // The texture's first row is the top of what was drawn.
        return ::Morvantis::Screenshot::Save(path, width, height, rgb.data(), true);
    }
}
