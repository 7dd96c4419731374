// The image asset of the renderer: a 2D, volume or cube image of one format code, with an
// optional full mipmap chain, its filter and clamping, loaded from TEX files (at once, level by
// level as it is used, or managed), created empty, or copied. The driver's subclass owns the GPU side.
#pragma once

#include "core/Asset.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Morvantis
{
    class Stream;

    class Texture : public Asset
    {
    public:
        // Format codes.
        static constexpr int RGBA = 1;
        static constexpr int RGBA8 = 1;
        static constexpr int RGBA16F = 2;
        static constexpr int RGBA32F = 3;
        static constexpr int DXT1A = 4;
        static constexpr int DXT3 = 5;
        static constexpr int DXT5 = 6;
        static constexpr int RGB = 7;
        static constexpr int DXT1 = 8;
        static constexpr int BGR = 10;
        static constexpr int BGRA = 11;
        static constexpr int Depth = 12;
        static constexpr int DepthCompare = 16;
        static constexpr int Alpha = 18;
        static constexpr int Intensity = 19;
        static constexpr int DXT5n = 20;
        static constexpr int Intensity16 = 21;
        static constexpr int Intensity32 = 22;
        static constexpr int EditableHeightmap = 23;
        static constexpr int RG = 24;
        static constexpr int R32UI = 25;
        // Filters, targets, loading modes.
        static constexpr int Pixel = 0;
        static constexpr int Smooth = 1;
        static constexpr int Texture2D = 2;
        static constexpr int Cubemap = 4;
        static constexpr int Instant = 0;
        static constexpr int Deferred = 1;
        static constexpr int Managed = 2;
        // Material texture slots.
        static constexpr int Diffuse = 0;
        static constexpr int Normal = 1;
        static constexpr int Specular = 2;
        static constexpr int Displacement = 3;
        static constexpr int Lightmap = 3;
        static constexpr int Reflection = 4;
        static constexpr int Emission = 5;
        static constexpr int Ambient = 7;
        static constexpr int Refraction = 8;
        // The one bit of the flags of Create, CubeMap and Allocate: a full mipmap chain.
        static constexpr int Mipmaps = 2;
        static constexpr int TextureUnits = 32;
        // Levels of textures not bound for longer than this are released in the managed mode.
        static constexpr int64_t ManagedTimeout = 3000;

        // Every live texture.
        static std::list<Texture*>& list;
        static int loadingmode;
        static bool trilinearfiltermode;
        static float anisotropy;
        // One texture per texture unit, process-wide.
        static Texture* boundtextures[TextureUnits];
        // The highest pending level that streaming on use has read so far.
        static int streamingthreshold;
        // The clock of last-used times (the engine clock; tests drive their own).
        static int64_t (*clock)();

        int filter;
        int format;
        int target;
        bool mipmaps;
        int boundunit;
        int width;
        int height;
        int depth;
        bool clampu;
        bool clampv;
        bool clampw;
        // The next level still to read from the file, smallest first; -1 when none is.
        int pendinglevel;
        int samples;
        // The open texture file while levels are pending.
        Stream* stream;
        // For a texture stored inside another file: where its data starts; -1 otherwise.
        int64_t embeddedoffset;
        // Bytes each level holds on the GPU.
        std::vector<int64_t> levelsizes;
        int64_t lastused;
        std::list<Texture*>::iterator listposition;
        // The world frame the texture was last shown in: bound by a camera's render, drawn in 2D,
        // or made a camera's render target. A render target not shown for a frame is not rendered.
        int64_t frameused;
        // Render buffers holding the texture as an attachment; Reload refuses while any does.
        int bufferbindings;

        Texture();
        virtual ~Texture();
        virtual int GetClass();
        virtual std::string GetClassName();

        static Texture* Load(const std::string& path, int flags = 0, uint64_t source = 0);
        static Texture* Create(int width, int height, int format = RGBA, int flags = 0, int frames = 1,
                               int samples = 0);
        static Texture* CubeMap(int width, int height, int format = RGBA, int flags = 0, int frames = 1,
                                int samples = 0);
        static void SetLoadingMode(int mode);
        static void SetTrilinearFilterMode(bool mode);
        static bool GetTrilinearFilterMode();
        static void SetAnisotropy(float level);
        static float GetAnisotropy();
        static float GetMaxAnisotropy();
        // Managed mode: releases the levels of textures not bound for longer than the timeout.
        static void UnloadUnused();

        // Bytes of one format code per texel (or per 4 x 4 block); 0 for codes without storage.
        static int StorageSize(int format);
        static bool IsBlockFormat(int format);
        static bool CountsSamples(int format);
        // max(1, size >> level).
        static int MipmapExtent(int size, int level);
        // Storage of a width x height x depth image, in 64 bits.
        static int64_t ImageSize(int width, int height, int depth, int format, int samples);

        // Asset.
        virtual bool Reload(int flags = 0);
        virtual void Reset();
        virtual Asset* Copy();

        virtual int CountFaces();
        virtual void GetPixels(void* data, int level = 0, int frame = 0, int face = 0);
        // Whether GetPixels can read this texture's format back (the driver's subclass knows).
        virtual bool CanReadPixels();
        virtual void SetPixels(const void* data, int level = 0, int frame = 0, int face = 0);
        virtual void WritePixel(int x, int y, int r, int g, int b, int a, int level = 0);
        virtual void WritePixel16(int x, int y, int value, int level = 0);
        virtual void LoadMipmap();
        virtual void StreamMipmaps();
        virtual void UnloadMipmaps();
        virtual int CountMipmaps();
        virtual int GetMultisampleMode();
        virtual void ReadMipmap(int level);
        virtual int GetMipmapSize(int level);
        virtual int GetMipmapWidth(int level);
        virtual int GetMipmapHeight(int level);
        virtual int GetMipmapDepth(int level);
        virtual int CountFrames();
        virtual bool Allocate(int width, int height, int format = RGBA, int flags = 0, int frames = 1,
                              int samples = 0);
        virtual int GetWidth(int level = 0);
        virtual int GetHeight(int level = 0);
        virtual int GetDepth(int level = 0);
        virtual void ClearMipmap(int level);
        virtual void SetFilter(int mode);
        virtual int GetDataSize(int width, int height, int depth, int format);
        virtual void Bind(int unit = 0);
        virtual int GetTarget();
        virtual int GetFormat();
        virtual void SetClampMode(bool u, bool v = false, bool w = false);
        virtual bool GetClampMode(int axis = 0);
        virtual int GetFilter();
        virtual bool GenerateMipmaps();
        // Draws the texture in the current 2D target; a width or height of 0 is the texture's own.
        virtual void Draw(int x, int y, int width = 0, int height = 0);

        // Streaming on use, run by Bind before it binds.
        void StreamOnUse();

    private:
        bool ReloadEmbedded(int notedwidth, int notedheight);
    };
}
