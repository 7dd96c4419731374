// An off-screen render target: a framebuffer object with its textures, made and used in the
// driver's background context, which shares textures with every window.
#pragma once

#include "render/Buffer.h"

namespace Morvantis
{
    class Context;
    class Shader;

    class OpenGL2Buffer : public Buffer
    {
    public:
        unsigned int framebuffer;
        // The context current when the buffer was made.
        Context* context;
        // Blits onto a window draw with these, loaded on first need.
        Shader* blitdepthshader;
        Shader* blitcolorshader;
        Shader* blitcoloranddepthshader;

        OpenGL2Buffer();
        virtual ~OpenGL2Buffer();

        virtual bool Initialize(int width, int height, int colorcount, bool depth, int samples);
        virtual void Clear(int mode = Color | Depth);
        virtual void Enable();
        virtual void Disable();
        virtual bool SetColorTexture(Texture* texture, int index = 0, int face = 0, int level = 0);
        virtual bool SetDepthTexture(Texture* texture, int face = 0);
        virtual void SetMask(bool r, bool g, bool b, bool a);
        virtual void Blit(Buffer* dest, int mask);
        virtual bool Screenshot(const std::string& path = "");

    private:
        // What an attachment point holds besides its texture: the face and level attached, and the
        // texture's storage count then.
        struct Attached
        {
            int face = 0, level = 0;
            unsigned int storage = 0;
        };
        Attached colorattached[MaxColorTextures], depthattached;

        // Attaches texture (or nothing) at the attachment point; true when the framebuffer is complete.
        bool Attach(unsigned int attachment, Texture* texture, int face, int level);
        // Attaches at the bound framebuffer's point and notes what it attached.
        void AttachAt(unsigned int attachment, Texture* texture, int face, int level);
        // Attaches again, to the bound framebuffer, each texture whose levels were specified anew
        // since it was attached: the framebuffer would go on drawing into the texture's old storage
        // (Mesa, when that happened in another context or while the framebuffer was bound).
        void FollowStorage();
        void BlitOntoContext(Buffer* dest, int mask);
        void ReleaseBlitShaders();
    };
}
