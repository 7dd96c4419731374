// Textures: loading by path through the driver's cache, the TEX file reader, mipmap streaming
// and the managed mode's housekeeping. The GPU side is the driver's subclass.
#include "graphics/Texture.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/SetBack.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "graphics/TextureFile.h"
#include "render/GraphicsDriver.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace Morvantis
{
    // The list lives on the heap behind a reference, so no static destructor ever runs for it; a
    // texture destroyed during program exit can still erase itself.
    std::list<Texture*>& Texture::list = *new std::list<Texture*>;
    int Texture::loadingmode = Texture::Instant;
    bool Texture::trilinearfiltermode = true;
    float Texture::anisotropy = 2.0f;
    // These are plain pointers, so an entry must not outlive its texture: the destructor clears
    // every entry that names it, Reset the one at its own unit.
    Texture* Texture::boundtextures[Texture::TextureUnits] = {};
    // -1 lies below any level that can be pending, so the first texture to reach the comparison in
    // StreamOnUse after a reset gets its read.
    int Texture::streamingthreshold = -1;
    int64_t (*Texture::clock)() = &Time::GetCurrent;

    namespace
    {
        // The one buffer every level read goes through; grown, never shrunk.
        Bank* scratch = nullptr;

        // Each call hands out the same memory: the bytes last until the next read, and the pointer
        // until a call that needs more room. The first size equals one 1024 x 1024 level at 4
        // bytes a texel. Callers keep size within an int, which the cast relies on.
        char* Scratch(int64_t size)
        {
            if (!scratch) scratch = Bank::Create(4194304);
            if (size > scratch->GetSize()) scratch->Resize(int(size));
            return scratch->buf;
        }

        int MaxTextureSize()
        {
            GraphicsDriver* driver = GraphicsDriver::current;
            return driver && driver->maxtexturesize > 0 ? driver->maxtexturesize : 16384;
        }

        // The field is cleared before the reference is given up, so code that runs during the
        // release finds no stream. With no open file the call does nothing.
        void CloseStream(Texture* texture)
        {
            if (!texture->stream) return;
            Stream* stream = texture->stream;
            texture->stream = nullptr;
            stream->Release();
        }
    }

    Texture::Texture()
        : filter(Pixel), format(RGBA), target(Texture2D), mipmaps(false), boundunit(-1), width(0), height(0), depth(1),
          clampu(false), clampv(false), clampw(false), pendinglevel(-1), samples(0), stream(nullptr),
          embeddedoffset(-1), lastused(0), frameused(0), bufferbindings(0)
    {
        classid = TextureClass;
        // The iterator is kept so the destructor can erase the entry without a search. List
        // iterators stay valid through inserts, other erasures and the sort in UnloadUnused.
        listposition = list.insert(list.end(), this);
    }

    Texture::~Texture()
    {
        list.erase(listposition);
        // Only texture files report their deletion; nothing here allocates.
        size_t size = path.size();
        // The length test guards the four indexed characters, and the casts keep tolower away from
        // negative values, for which it is undefined. An empty path prints nothing, which Load
        // uses to silence a failed load.
        if (size >= 4 && path[size - 4] == '.' && std::tolower(static_cast<unsigned char>(path[size - 3])) == 't' &&
            std::tolower(static_cast<unsigned char>(path[size - 2])) == 'e' &&
            std::tolower(static_cast<unsigned char>(path[size - 1])) == 'x')
        {
            if (sourceid != 0)
            {
                // The largest 64-bit number has 20 digits, so 24 characters hold it with its
                // terminator.
                char number[24];
                std::snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(sourceid));
                System::PrintPieces({"Deleting texture \"", path.c_str(), "\" [", number, "]"});
            }
            else
                System::PrintPieces({"Deleting texture \"", path.c_str(), "\""});
        }
        // The cast yields null for no owner or an owner of another kind, so the count drops only
        // for a texture that a graphics driver owns.
        if (GraphicsDriver* driver = dynamic_cast<GraphicsDriver*>(owner)) driver->texturecount--;
        for (Texture*& entry : boundtextures)
        {
            if (entry == this) entry = nullptr;
        }
        CloseStream(this);
        Debug::Assert(GetRefCount() <= 0);
    }

    int Texture::GetClass() { return TextureClass; }
    std::string Texture::GetClassName() { return "Texture"; }

    // Sizes.

    int Texture::StorageSize(int format)
    {
        switch (format)
        {
        case RGBA: return 4;
        case RGBA16F: return 8;
        case RGBA32F: return 16;
        case DXT1A: return 8;
        case DXT3: return 16;
        case DXT5: return 16;
        case RGB: return 3;
        case DXT1: return 8;
        case BGR: return 3;
        case BGRA: return 4;
        case Depth: return 4;
        case DepthCompare: return 4;
        case 17: return 4;
        case Alpha: return 1;
        case Intensity: return 1;
        case DXT5n: return 16;
        case Intensity16: return 2;
        case Intensity32: return 4;
        case EditableHeightmap: return 4;
        case RG: return 2;
        case R32UI: return 4;
        // The zero carries on through ImageSize, so an image of an unlisted code has size 0.
        default: return 0;
        }
    }

    bool Texture::IsBlockFormat(int format)
    {
        return format == DXT1A || format == DXT3 || format == DXT5 || format == DXT1 || format == DXT5n;
    }

    bool Texture::CountsSamples(int format)
    {
        switch (format)
        {
        case RGBA:
        case RGBA16F:
        case RGBA32F:
        case RGB:
        case BGR:
        case BGRA:
        case Depth:
        case 17:
        case RG: return true;
        default: return false;
        }
    }

    int Texture::MipmapExtent(int size, int level)
    {
        // A shift by 32 or more is undefined for a 32-bit int, and by 31 every positive size is
        // already down to 0. Below that the shift rounds down: 300 at level 3 is 37, and at level
        // 9 it is 0, raised to 1.
        if (level < 0 || level >= 31) return 1;
        int extent = size >> level;
        return extent < 1 ? 1 : extent;
    }

    int64_t Texture::ImageSize(int width, int height, int depth, int format, int samples)
    {
        int64_t bytes = StorageSize(format);
        // Edges round up to whole blocks, so a 5 x 5 DXT1 image takes 2 x 2 blocks of 8 bytes, 32
        // in all, and a 1 x 1 level still takes a full block. The sample count plays no part here.
        if (IsBlockFormat(format)) return int64_t((width + 3) / 4) * int64_t((height + 3) / 4) * bytes * depth;
        // The first factor is widened so that the whole product is 64-bit: 16384 x 16384 in
        // RGBA32F is 4294967296 bytes, more than 32 bits hold.
        int64_t size = int64_t(width) * height * depth * bytes;
        if (CountsSamples(format) && samples > 1) size *= samples;
        return size;
    }

    int Texture::GetDataSize(int width, int height, int depth, int format)
    {
        // The sample count is the texture's own, so two textures can give different sizes for the
        // same arguments.
        return int(ImageSize(width, height, depth, format, samples));
    }

    int Texture::CountMipmaps()
    {
        if (!mipmaps) return 1;
        // The chain runs until the longer edge reaches 1, while the shorter one stays at 1 once
        // there. A 300 x 200 image has edges 300, 150, 75, 37, 18, 9, 4, 2, 1, so 9 levels. Depth
        // adds none.
        int largest = width > height ? width : height;
        int count = 1;
        while (largest > 1)
        {
            largest >>= 1;
            ++count;
        }
        return count;
    }

    int Texture::GetMipmapWidth(int level) { return MipmapExtent(width, level); }
    int Texture::GetMipmapHeight(int level) { return MipmapExtent(height, level); }
    int Texture::GetMipmapDepth(int level) { return MipmapExtent(depth, level); }

    int Texture::GetMipmapSize(int level)
    {
        // This covers a single face; ReadMipmap multiplies by CountFaces for a whole level.
        return GetDataSize(GetMipmapWidth(level), GetMipmapHeight(level), GetMipmapDepth(level), format);
    }

    int Texture::GetWidth(int level) { return GetMipmapWidth(level); }
    int Texture::GetHeight(int level) { return GetMipmapHeight(level); }
    int Texture::GetDepth(int level) { return GetMipmapDepth(level); }
    int Texture::GetFormat() { return format; }
    int Texture::GetTarget() { return target; }
    int Texture::GetFilter() { return filter; }
    int Texture::GetMultisampleMode() { return samples; }
    int Texture::CountFaces() { return target == Cubemap ? 6 : 1; }
    int Texture::CountFrames() { return 1; }

    void Texture::SetClampMode(bool u, bool v, bool w)
    {
        clampu = u;
        clampv = v;
        clampw = w;
    }

    bool Texture::GetClampMode(int axis)
    {
        switch (axis)
        {
        case 0: return clampu;
        case 1: return clampv;
        case 2: return clampw;
        default: return false;
        }
    }

    void Texture::SetFilter(int mode) { filter = mode; }

    // The GPU operations belong to the driver's subclass.
    Asset* Texture::Copy() { return nullptr; }
    void Texture::GetPixels(void*, int, int, int) {}
    bool Texture::CanReadPixels() { return true; }
    void Texture::SetPixels(const void*, int, int, int) {}
    void Texture::WritePixel(int, int, int, int, int, int, int) {}
    void Texture::WritePixel16(int, int, int, int) {}
    // False here makes Create, CubeMap and Reload give up unless a subclass supplies the storage.
    bool Texture::Allocate(int, int, int, int, int, int) { return false; }
    void Texture::ClearMipmap(int) {}
    void Texture::Bind(int) {}
    bool Texture::GenerateMipmaps() { return false; }

    void Texture::Reset()
    {
        // Path, source, embedded offset, format, target and size are left alone here, as Reload
        // still needs the first three to find the data again. A last use of 0 sorts the texture
        // among the longest unused.
        lastused = 0;
        CloseStream(this);
        pendinglevel = -1;
        filter = Pixel;
        // The entry is cleared only if it still names this texture, since another may have taken
        // the unit meanwhile.
        if (boundunit >= 0 && boundunit < TextureUnits && boundtextures[boundunit] == this) boundtextures[boundunit] = nullptr;
        boundunit = -1;
        depth = 1;
        samples = 0;
        clampu = clampv = clampw = false;
    }

    // Process-wide settings.

    void Texture::SetLoadingMode(int mode)
    {
        if (mode >= Instant && mode <= Managed) loadingmode = mode;
    }

    void Texture::SetTrilinearFilterMode(bool mode) { trilinearfiltermode = mode; }
    bool Texture::GetTrilinearFilterMode() { return trilinearfiltermode; }
    void Texture::SetAnisotropy(float level) { anisotropy = level; }
    float Texture::GetAnisotropy() { return anisotropy; }

    float Texture::GetMaxAnisotropy()
    {
        GraphicsDriver* driver = GraphicsDriver::current;
        return driver ? driver->maxanisotropy : 1.0f;
    }

    void Texture::UnloadUnused()
    {
        // Once a frame: streaming on use may read one level again, the coarsest pending first.
        streamingthreshold = -1;
        // The threshold above is reset before this test because StreamOnUse relies on it in the
        // deferred mode too.
        if (loadingmode != Managed) return;
        // Longest unused first, which is what lets the loop below stop early. Sorting a list
        // relinks its nodes, so each texture's listposition stays good.
        list.sort([](const Texture* a, const Texture* b) { return a->lastused < b->lastused; });
        int64_t now = clock();
        // Unloading may not change the list, but walk a copy all the same.
        std::list<Texture*> snapshot = list;
        for (Texture* texture : snapshot)
        {
            // Without a path the levels could not be read back from a file, and without a chain
            // there is nothing to unload.
            if (!texture->mipmaps || texture->path.empty()) continue;
            // All later textures were used at least as recently, so the walk ends here. With the
            // clock at 10000, a last use of 6999 is unloaded, while 7000 is exactly 3000 old and
            // stops the loop.
            if (now - texture->lastused <= ManagedTimeout) break;
            texture->UnloadMipmaps();
        }
    }

    // Making textures.

    Texture* Texture::Load(const std::string& path, int flags, uint64_t source)
    {
        if (path.empty()) return nullptr;
        // With no source named, the current one is adopted only if it really holds the file;
        // otherwise the path is looked up in the ordinary file system.
        if (source == 0 && Asset::currentsource != 0 && FileSystem::GetFileType(path, Asset::currentsource) == FileSystem::File)
            source = Asset::currentsource;
        std::string key = source != 0 ? path : FileSystem::RealPath(path);
        if (source == 0 && FileSystem::GetFileType(key) == 0)
        {
            // The path was not found as written, so a differently cased match is tried; an empty
            // answer means there is none.
            key = FileSystem::CasedPath(key);
            if (key.empty())
            {
                System::Print("Error: Failed to load texture \"" + path + "\"");
                return nullptr;
            }
        }
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        if (!(flags & Unmanaged))
        {
            // The cache is shared by every asset kind: a file loaded as another kind is not this one.
            Asset* cached = driver->FindAsset(key, source);
            if (cached && cached->GetClass() == TextureClass)
            {
                // The caller gets a reference of its own, to be released like that of a new
                // texture. A cached texture is returned as it is, without a reload.
                cached->AddRef();
                return static_cast<Texture*>(cached);
            }
        }
        Texture* texture = driver->CreateTexture();
        if (!texture) return nullptr;
        // Source and path must be set before Reload, which opens the file through them.
        texture->sourceid = source;
        texture->path = key;
        texture->owner = driver;
        // With CreateNew a failed read still yields a texture, which keeps its path and goes into
        // the cache like any other.
        if (!texture->Reload(flags) && !(flags & CreateNew))
        {
            System::Print("Error: Failed to load texture \"" + key + "\"");
            // An empty path keeps the destructor from reporting the deletion of a texture that
            // never loaded.
            texture->path.clear();
            texture->Release();
            return nullptr;
        }
        // The cache gets key, not the texture's path, because Reload may have cut that path down
        // for a file with a source, and the next lookup uses the full key.
        if (!(flags & Unmanaged)) driver->AddAsset(texture, key, source);
        return texture;
    }

    Texture* Texture::Create(int width, int height, int format, int flags, int frames, int samples)
    {
        if (width < 1 || height < 1 || frames < 1) return nullptr;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        if (samples > driver->GetMaxSamples()) return nullptr;
        Texture* texture = driver->CreateTexture();
        if (!texture) return nullptr;
        if (!texture->Allocate(width, height, format, flags, frames, samples))
        {
            texture->Release();
            return nullptr;
        }
        return texture;
    }

    Texture* Texture::CubeMap(int width, int height, int format, int flags, int frames, int samples)
    {
        if (width < 1 || height < 1 || frames < 1) return nullptr;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Texture* texture = driver->CreateTexture();
        if (!texture) return nullptr;
        // Set before Allocate, so that CountFaces already answers 6 while the storage is made.
        texture->target = Cubemap;
        // Every face is square.
        if (!texture->Allocate(width, width, format, flags, frames, samples))
        {
            texture->Release();
            return nullptr;
        }
        return texture;
    }

    // The file reader.

    bool Texture::Reload(int)
    {
        // Refused before anything is touched, so the texture keeps its present state.
        if (bufferbindings != 0)
        {
            System::Print("Error: Texture can't be reloaded because it is currently bound to a buffer.");
            return false;
        }
        if (path.empty()) return false;
        // Embedded data brings no header to take a size from, so the size is noted before Reset,
        // which a subclass may extend.
        int notedwidth = width, notedheight = height;
        Reset();
        if (embeddedoffset >= 0) return ReloadEmbedded(notedwidth, notedheight);

        if (String::Lower(FileSystem::ExtractExt(path)) != "thb")
        {
            if (sourceid != 0)
            {
                // The shortened path stays: the open below and any later reopening in LoadMipmap
                // use it with the source id.
                path = FileSystem::StripDir(path);
                System::Print("Loading texture \"" + path + "\" [" + String::FromUInt64(sourceid) + "]...");
            }
            else
                System::Print("Loading texture \"" + path + "\"...");
        }
        // The stream is kept in the texture because levels may be read long after this call
        // returns.
        stream = FileSystem::OpenAsset(path, sourceid);
        if (!stream) return false;

        TextureFile file;
        std::string error;
        if (!file.ReadHeader(stream, MaxTextureSize(), error))
        {
            System::Print(error);
            CloseStream(this);
            return false;
        }
        format = file.format;
        target = file.target;
        width = file.width;
        height = file.height;
        depth = file.depth;
        filter = file.filter;
        clampu = file.clampu;
        clampv = file.clampv;
        clampw = file.clampw;
        if (!file.ReadLevels(stream, error))
        {
            System::Print(error);
            CloseStream(this);
            return false;
        }
        // The count is checked before the GPU storage is made, so a bad file allocates nothing.
        mipmaps = file.mipmapcount > 1;
        // CountMipmaps needs the size and the mipmaps flag set above. A file must hold one level
        // or the full chain: for 256 x 64 that is 1 or 9, and 5 is refused.
        int expected = CountMipmaps();
        if (file.mipmapcount != expected)
        {
            System::Print("Error: Texture mipmap count (" + String::FromInt(file.mipmapcount) +
                          ") does not match calculated mipmap count (" + String::FromInt(expected) + ").");
            CloseStream(this);
            return false;
        }
        if (!Allocate(width, height, format, file.mipmapcount > 1 ? Mipmaps : 0, 1, 0))
        {
            System::Print("Error: Failed to intialize texture.");
            CloseStream(this);
            Reset();
            return false;
        }
        // Reading starts at the smallest level: with 9 levels, 8 comes first and 0 last. Outside
        // the instant mode only that first one is read now, and StreamOnUse fetches the rest.
        pendinglevel = file.mipmapcount - 1;
        if (loadingmode == Instant)
            StreamMipmaps();
        else
            LoadMipmap();
        return true;
    }

    bool Texture::ReloadEmbedded(int notedwidth, int notedheight)
    {
        if (!Allocate(notedwidth, notedheight, RGBA, 0, 1, 0)) return false;
        Stream* file = FileSystem::OpenAsset(path, sourceid);
        if (!file) return false;
        // Seek takes an int, so a larger offset cannot be reached.
        if (embeddedoffset > INT_MAX)
        {
            file->Release();
            return false;
        }
        file->Seek(int(embeddedoffset));
        // The data is read as square RGBA levels packed back to back, with the width as the edge:
        // 64 gives 16384 bytes, then 4096, down to 4 for the 1 x 1 level. The file is closed
        // afterwards and pendinglevel stays -1, so nothing is streamed later.
        for (int edge = notedwidth, level = 0;; edge /= 2, ++level)
        {
            int64_t size = int64_t(edge) * edge * 4;
            // Past what a 32-bit position reaches there is nothing left to read.
            if (file->GetPos() + size > INT_MAX) break;
            char* data = Scratch(size);
            file->Read(data, int(size));
            SetPixels(data, level, 0, 0);
            if (edge <= 1) break;
        }
        file->Release();
        width = notedwidth;
        height = notedheight;
        filter = Smooth;
        return true;
    }

    // Streaming.

    void Texture::ReadMipmap(int level)
    {
        if (!stream || level < 0) return;
        int faces = CountFaces();
        int64_t offset = TextureFile::HeaderSize;
        // Each level is 12 bytes followed by its faces, so all finer levels must be summed to find
        // this one. For a 4 x 4 RGBA 2D texture, level 1 starts at HeaderSize + 12 + 64 + 12,
        // which is HeaderSize + 88.
        for (int l = 0; l < level; ++l) offset += 12 + int64_t(GetMipmapSize(l)) * faces;
        offset += 12;
        int size = GetMipmapSize(level);
        if (offset + int64_t(size) * faces > INT_MAX) return;
        stream->Seek(int(offset));
        // Should SetPixels bind the texture, StreamOnUse sees nothing pending and returns, instead
        // of starting another read into the same scratch buffer.
        SetFor<int> nopending(pendinglevel, -1);
        char* data = Scratch(size);
        for (int face = 0; face < faces; ++face)
        {
            stream->Read(data, size);
            SetPixels(data, level, 0, face);
        }
    }

    void Texture::LoadMipmap()
    {
        if (pendinglevel < 0) return;
        if (!stream)
        {
            // The file may have been closed after level 0 and the levels unloaded since. If it
            // can't be opened, pendinglevel stays and the next use tries again.
            stream = FileSystem::OpenAsset(path, sourceid);
            if (!stream) return;
        }
        int level = pendinglevel;
        ReadMipmap(level);
        // Written from the local copy, as ReadMipmap changes the field while it works. It drops
        // even when ReadMipmap returned early, which is what ends the loop in StreamMipmaps.
        pendinglevel = level - 1;
        // The managed mode keeps the file open, since UnloadMipmaps can make every level pending
        // again.
        if (level == 0 && loadingmode != Managed) CloseStream(this);
    }

    void Texture::StreamMipmaps()
    {
        // One check is enough: LoadMipmap closes the stream only after level 0, when the loop is
        // over.
        if (!stream) return;
        while (pendinglevel >= 0) LoadMipmap();
    }

    void Texture::UnloadMipmaps()
    {
        if (!mipmaps) return;
        int count = CountMipmaps();
        for (int level = 1; level < count; ++level) ClearMipmap(level);
        // The whole chain becomes pending again, level 0 included, so later use reads it anew from
        // the smallest level up.
        pendinglevel = count - 1;
    }

    void Texture::StreamOnUse()
    {
        if (pendinglevel < 0) return;
        if (loadingmode == Instant)
            StreamMipmaps();
        else if (pendinglevel > streamingthreshold)
        {
            // Recorded before the read, which lowers pendinglevel. If a texture with level 5
            // pending goes first, one at 3 waits, one at 7 still reads, and the first, now at 4,
            // gets no second read until UnloadUnused resets the threshold.
            streamingthreshold = pendinglevel;
            LoadMipmap();
        }
    }

    void Texture::Draw(int x, int y, int width, int height)
    {
        GraphicsDriver::GetCurrent()->DrawImage(this, float(x), float(y), float(width), float(height));
    }
}
