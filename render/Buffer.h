// A render target: up to eight colour textures and one depth texture that drawing goes to while
// the buffer is enabled. Contexts are buffers too, flagged as back buffers.
#pragma once

#include "core/Object.h"
#include "math/Vec4.h"

#include <list>
#include <string>

namespace Morvantis
{
    class GraphicsDriver;
    class Texture;

    class Buffer : public Object
    {
    public:
        // Attachment bits of Blit, Clear and GetPixels: colour attachment k is 2 << k.
        static constexpr int Depth = 1;
        static constexpr int Color = 2;
        static constexpr int Color0 = 2;
        static constexpr int Color1 = 4;
        static constexpr int Color2 = 8;
        static constexpr int Color3 = 16;
        static constexpr int Color4 = 32;
        static constexpr int Color5 = 64;
        static constexpr int Color6 = 128;
        static constexpr int Color7 = 256;
        static constexpr int MaxColorTextures = 8;

        // Every live buffer, contexts included.
        static std::list<Buffer*>& list;

        GraphicsDriver* driver;
        Texture* colortextures[MaxColorTextures];
        Texture* depthtexture;
        bool backbuffer;
        std::list<Buffer*>::iterator listposition;

        Buffer();
        virtual ~Buffer();
        virtual int GetClass();
        virtual std::string GetClassName();

        // The current driver's new buffer; null when it cannot be made.
        static Buffer* Create(int width, int height, int colorcomponents = 1, bool depthbuffer = true,
                              int multisample = 0);
        static Buffer* GetCurrent();
        // Enables the buffer; null enables the current context, when there is one.
        static void SetCurrent(Buffer* buffer);

        virtual void SetMask(bool r, bool g, bool b, bool a);
        virtual void SetColor(const Vec4& color);
        virtual void SetColor(float r, float g, float b);
        virtual void SetColor(float r, float g, float b, float a);
        virtual void GetPixels(void* data, int component);
        virtual int CountColorTextures();
        virtual void Clear(int mode = Color | Depth);
        virtual void Enable();
        virtual void Disable();
        virtual int GetWidth();
        virtual int GetHeight();
        // Both sizes; a window's context asks its server once for the two.
        virtual void GetSize(int& width, int& height);
        virtual bool SetColorTexture(Texture* texture, int index = 0, int face = 0, int level = 0);
        virtual bool SetDepthTexture(Texture* texture, int face = 0);
        virtual Texture* GetColorTexture(int index = 0);
        virtual Texture* GetDepthTexture();
        virtual void Blit(Buffer* dest, int mask);
        virtual bool Screenshot(const std::string& path = "");

        // The mipmap level colour texture 0 is attached at; GetWidth and GetHeight read it.
        int attachedlevel;
    };
}
