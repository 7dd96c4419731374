// The OpenGL side of a texture: one GL texture object, its storage level by level, binding with
// the engine's filter, wrap, swizzle and streaming rules, and pixel upload and read-back.
#pragma once

#include "graphics/Texture.h"

namespace Morvantis
{
    class OpenGL2Texture : public Texture
    {
    public:
        unsigned int name;
        // Counts the times the texture's levels were specified anew: the GL may then have moved it
        // to new storage, which a framebuffer attaching it follows only once attached again.
        unsigned int storage;

        OpenGL2Texture();
        virtual ~OpenGL2Texture();

        virtual void Reset();
        virtual Asset* Copy();
        virtual void GetPixels(void* data, int level = 0, int frame = 0, int face = 0);
        virtual bool CanReadPixels();
        virtual void SetPixels(const void* data, int level = 0, int frame = 0, int face = 0);
        virtual void WritePixel(int x, int y, int r, int g, int b, int a, int level = 0);
        virtual void WritePixel16(int x, int y, int value, int level = 0);
        virtual bool Allocate(int width, int height, int format = RGBA, int flags = 0, int frames = 1,
                              int samples = 0);
        virtual void ClearMipmap(int level);
        virtual void SetFilter(int mode);
        virtual void Bind(int unit = 0);
        virtual bool GenerateMipmaps();

        // The GL target: 2D (multisampled with samples), 3D or cube map.
        virtual unsigned int GetGLTarget();

    private:
        // Changes the driver's video memory count by the new size of a level.
        void SetLevelSize(int level, int64_t size);
        // Binds to unit 0 without the texture's bookkeeping (time, streaming): puts back what
        // an upload or read found there.
        static void RestoreUnitZero(Texture* texture);
    };
}
