// The OpenGL side of a texture.
#include "render/opengl/OpenGL2Texture.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "core/String.h"
#include "core/System.h"
#include "entities/Camera.h"
#include "math/Math.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        struct GLFormat
        {
            // internal is how GL stores the texels, while format and type describe the caller's
            // data. Compressed formats leave the latter two at 0, since their data is handed over
            // as whole blocks.
            GLenum internal = 0;
            GLenum format = 0;
            GLenum type = 0;
            bool compressed = false;
            // Read-back format and type; 0 when the code has none.
            GLenum readformat = 0;
            GLenum readtype = 0;
        };

        // False for codes without an upload path.
        bool LookUp(int code, GLFormat& f)
        {
            // Fills all six fields for a known code and leaves f untouched for an unknown one.
            // Allocate, CanReadPixels and GetPixels rely on the result to refuse a format.
            switch (code)
            {
            case Texture::RGBA: f = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
            case Texture::RGBA16F: f = {GL_RGBA, GL_RGBA, GL_HALF_FLOAT, false, 0, 0}; return true;
            case Texture::RGBA32F: f = {GL_RGBA, GL_RGBA, GL_FLOAT, false, 0, 0}; return true;
            case Texture::DXT1A: f = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, 0, 0}; return true;
            case Texture::DXT3: f = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, 0, 0}; return true;
            case Texture::DXT5: f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, 0, 0}; return true;
            case Texture::RGB: f = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, false, GL_RGB, GL_UNSIGNED_BYTE}; return true;
            case Texture::DXT1: f = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, true, 0, 0}; return true;
            // BGR and BGRA differ from the RGB orders only in the caller's data; GL reorders the
            // channels while uploading.
            case Texture::BGR: f = {GL_RGBA, GL_BGR, GL_UNSIGNED_BYTE, false, 0, 0}; return true;
            case Texture::BGRA: f = {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, false, 0, 0}; return true;
            case Texture::Depth:
                f = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, false, GL_DEPTH_COMPONENT, GL_FLOAT};
                return true;
            // Stored like Depth. The difference is made in Bind, which turns on the depth
            // comparison for this code, and here it has no read-back format.
            case Texture::DepthCompare: f = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, false, 0, 0}; return true;
            // Four bytes a texel with no named format: stored as 8-bit RGBA.
            case 17: f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false, 0, 0}; return true;
            // One channel, sampled as alpha through the swizzle: kept in red, where the swizzle reads it.
            case Texture::Alpha: f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, GL_RED, GL_UNSIGNED_BYTE}; return true;
            case Texture::Intensity: f = {GL_RED, GL_RED, GL_UNSIGNED_BYTE, false, GL_RED, GL_UNSIGNED_BYTE}; return true;
            // The same blocks as DXT5; Bind swaps the red and alpha channels when the texture is
            // sampled.
            case Texture::DXT5n: f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, 0, 0}; return true;
            case Texture::Intensity16:
                // The caller's 16-bit values are normalised on the way into the float texel: 65535
                // becomes 1.0 and 0 stays 0.0.
                f = {GL_R16F, GL_RED, GL_UNSIGNED_SHORT, false, GL_RED, GL_UNSIGNED_SHORT};
                return true;
            case Texture::Intensity32: f = {GL_R32F, GL_RED, GL_FLOAT, false, GL_RED, GL_FLOAT}; return true;
            case Texture::EditableHeightmap:
                f = {GL_R32F, GL_RED, GL_UNSIGNED_SHORT, false, GL_RED, GL_UNSIGNED_SHORT};
                return true;
            case Texture::RG: f = {GL_RG, GL_RG, GL_UNSIGNED_BYTE, false, 0, 0}; return true;
            case Texture::R32UI:
                // An integer texture takes GL_RED_INTEGER; GL rejects plain GL_RED for it.
                f = {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, false, GL_RED_INTEGER, GL_UNSIGNED_INT};
                return true;
            default: return false;
            }
        }

        GLFormat FormatOf(int code)
        {
            GLFormat f;
            // Allocate has already refused unknown codes through the same LookUp, so this error
            // concerns a format that was set some other way.
            if (!LookUp(code, f))
                Debug::Error("Called SetPixels() with incompatible texture format " + String::FromInt(code) + ".");
            return f;
        }

        void PixelStore(int width)
        {
            // Rows lie one after another without padding. An RGB row of 3 texels is 9 bytes; with
            // GL's default alignment of 4 it would be taken for 12, and the following rows would
            // shift. Both directions are set, so reads and uploads share the layout.
            glPixelStorei(GL_PACK_ROW_LENGTH, width);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        }

        // A power of two has a single bit set, so n & (n - 1) clears it: 64 & 63 is 0, while 96 &
        // 95 is 64. Zero would pass that test and is excluded first.
        bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }
    }

    OpenGL2Texture::OpenGL2Texture() : name(0), storage(0) {}

    OpenGL2Texture::~OpenGL2Texture()
    {
        // Setting each level to 0 takes its bytes off the driver's memory count before the record
        // of them is lost.
        for (size_t level = 0; level < levelsizes.size(); ++level) SetLevelSize(int(level), 0);
        levelsizes.clear();
        if (name) glDeleteTextures(1, &name);
        name = 0;
    }

    unsigned int OpenGL2Texture::GetGLTarget()
    {
        switch (target)
        {
        // One sample already makes the texture multisampled; only 0 samples gives an ordinary 2D
        // texture.
        case Texture2D: return samples >= 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
        case 3: return GL_TEXTURE_3D;
        case Cubemap: return GL_TEXTURE_CUBE_MAP;
        // Any other value is handed on as a GL target unchanged.
        default: return unsigned(target);
        }
    }

    void OpenGL2Texture::SetLevelSize(int level, int64_t size)
    {
        // Levels may arrive in any order, so the table grows to the level asked for and the gaps
        // count as 0 bytes.
        if (int(levelsizes.size()) < level + 1) levelsizes.resize(size_t(level) + 1, 0);
        GraphicsDriver* driver = dynamic_cast<GraphicsDriver*>(owner);
        if (!driver) driver = GraphicsDriver::current;
        // Only the difference is added: a level going from 4096 to 1024 bytes lowers the count by
        // 3072, and setting the same size again changes nothing.
        if (driver) driver->videomemoryusage += size - levelsizes[size_t(level)];
        levelsizes[size_t(level)] = size;
    }

    void OpenGL2Texture::RestoreUnitZero(Texture* texture)
    {
        // Uploads and reads borrow unit 0 through Bind(0). This puts the earlier texture back,
        // both in the table and in GL, so that a draw being set up keeps its binding.
        Texture* now = boundtextures[0];
        if (now == texture) return;
        // The texture leaving the unit must not go on believing it is bound there, since SetFilter
        // acts on boundunit.
        if (now) now->boundunit = -1;
        boundtextures[0] = texture;
        glActiveTexture(GL_TEXTURE0);
        // For a null texture the table slot is emptied and nothing is bound in GL.
        if (OpenGL2Texture* gl = dynamic_cast<OpenGL2Texture*>(texture))
        {
            gl->boundunit = 0;
            glBindTexture(gl->GetGLTarget(), gl->name);
        }
    }

    bool OpenGL2Texture::Allocate(int width, int height, int format, int flags, int frames, int samples)
    {
        // Sizes past the GPU's limit, or whose bytes a level count cannot hold, are refused.
        GraphicsDriver* driver = GraphicsDriver::current;
        // 16384 stands in when there is no current driver or it reports no limit.
        int maxsize = driver && driver->maxtexturesize > 0 ? driver->maxtexturesize : 16384;
        if (width < 1 || height < 1 || width > maxsize || height > maxsize) return false;
        // The limit is 2147483647 bytes. A 16384 x 16384 RGBA32F image takes 16 bytes a texel, 4
        // GiB in all, and is refused even though its sides are allowed.
        if (ImageSize(width, height, depth, format, samples) > 0x7FFFFFFF) return false;
        // A format without an upload path would be fatal at the first upload below.
        GLFormat known;
        if (!LookUp(format, known))
        {
            System::Print("Error: Unsupported texture format " + String::FromInt(format) + ".");
            return false;
        }

        this->format = format;
        this->width = width;
        this->height = height;
        this->samples = samples;
        if (frames < 1) return false;
        if (flags & Mipmaps)
        {
            // A multisampled GL texture has a single level, so it cannot be combined with mipmaps.
            if (samples > 0) return false;
            mipmaps = true;
        }
        else
        {
            mipmaps = false;
            if (samples > 0 && format != RGBA && format != RGBA16F && format != RGBA32F && format != Depth && format != 17)
                return false;
        }
        // An existing name is used again, so allocating anew replaces the image and keeps the GL
        // texture.
        if (!name) glGenTextures(1, &name);
        Bind(0);
        // All frames share one GL image: its levels are specified once, not once a frame (a
        // script's frame count may be 2^31 - 1).
        int faces = CountFaces(), levels = CountMipmaps();
        // Null data makes SetPixels define each level's storage without filling it; the contents
        // are undefined until pixels are uploaded.
        for (int face = 0; face < faces; ++face)
            for (int level = 0; level < levels; ++level) SetPixels(nullptr, level, 0, face);
        return true;
    }

    void OpenGL2Texture::Bind(int unit)
    {
        // Units past the table are refused, not written past it.
        if (unit < 0 || unit >= TextureUnits) return;
        // Bound by a camera's render: shown in that frame of its world.
        if (Camera::current && Camera::current->world) frameused = Camera::current->world->frame;
        // Stamped at each bind, including those that uploads and reads make; Reset puts it back to
        // 0.
        lastused = clock();
        StreamOnUse();

        GLenum gltarget = GetGLTarget();
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(gltarget, name);
        // The table keeps one unit per texture and one texture per unit. If this texture was on
        // unit 2 and goes to unit 0, the texture on unit 0 gets boundunit -1 and slot 2 is
        // emptied, though GL itself still has it on unit 2.
        if (boundtextures[unit] && boundtextures[unit] != this) boundtextures[unit]->boundunit = -1;
        if (boundunit >= 0 && boundunit != unit && boundtextures[boundunit] == this) boundtextures[boundunit] = nullptr;
        boundtextures[unit] = this;
        boundunit = unit;

        // Multisampled textures have no filter or wrap state; GL raises an error if it is set on
        // them.
        if (samples == 0)
        {
            if (filter == Smooth && mipmaps)
            {
                // Both filters blend two mipmap levels. They differ within a level:
                // GL_LINEAR_MIPMAP_LINEAR averages neighbouring texels, GL_NEAREST_MIPMAP_LINEAR
                // takes the nearest one.
                glTexParameteri(gltarget, GL_TEXTURE_MIN_FILTER,
                                trilinearfiltermode ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
                glTexParameteri(gltarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                GraphicsDriver* driver = GraphicsDriver::current;
                if (driver && driver->maxanisotropy > 1.0f)
                    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, Math::Min(driver->maxanisotropy, anisotropy));
            }
            else if (filter == Smooth)
            {
                glTexParameteri(gltarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(gltarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            }
            else
            {
                glTexParameteri(gltarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(gltarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            }
        }
        if (format == DepthCompare)
        {
            // Sampling then returns the result of comparing the reference depth with the stored
            // one: it passes where the reference is less or equal.
            glTexParameteri(gltarget, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(gltarget, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        if ((target == Texture2D && samples == 0) || target == Cubemap)
        {
            // Starts as the identity and is sent at each bind, so a texture given another format
            // loses the old mapping.
            GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
            if (format == Alpha)
            {
                // The value is stored in red: a texel of 128 samples as white with an alpha of
                // about 0.5.
                GLint alpha[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
                std::copy(alpha, alpha + 4, swizzle);
            }
            else if (format == Intensity || format == Intensity16 || format == Intensity32 || format == R32UI)
            {
                // One channel spread to grey and opaque: a red of 0.25 samples as (0.25, 0.25,
                // 0.25, 1).
                GLint intensity[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
                std::copy(intensity, intensity + 4, swizzle);
            }
            else if (format == DXT5n)
            {
                // Red and alpha trade places, so a shader finds in red what the blocks store in
                // alpha.
                GLint normal[4] = {GL_ALPHA, GL_GREEN, GL_BLUE, GL_RED};
                std::copy(normal, normal + 4, swizzle);
            }
            glTexParameteriv(gltarget, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        if (samples == 0)
        {
            glTexParameteri(gltarget, GL_TEXTURE_WRAP_S, clampu ? GL_CLAMP_TO_EDGE : GL_REPEAT);
            glTexParameteri(gltarget, GL_TEXTURE_WRAP_T, clampv ? GL_CLAMP_TO_EDGE : GL_REPEAT);
            glTexParameteri(gltarget, GL_TEXTURE_WRAP_R, clampw ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        }
        // Sampling starts at the largest level already read.
        if (mipmaps) glTexParameteri(gltarget, GL_TEXTURE_BASE_LEVEL, pendinglevel + 1);
        // Code elsewhere in this class relies on unit 0 being active after a bind: the uploads
        // that follow Bind(0) act on the active unit.
        glActiveTexture(GL_TEXTURE0);
    }

    void OpenGL2Texture::SetFilter(int mode)
    {
        filter = mode;
        // A texture that is not bound just keeps the mode; Bind applies it the next time.
        if (samples != 0 || boundunit < 0 || boundunit >= TextureUnits) return;
        // The table is process-wide but units belong to each GL context: bind before setting.
        GLenum gltarget = GetGLTarget();
        glActiveTexture(GL_TEXTURE0 + GLenum(boundunit));
        glBindTexture(gltarget, name);
        if (mode == Smooth)
        {
            glTexParameteri(gltarget, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            glTexParameteri(gltarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        else if (mode == Pixel)
        {
            glTexParameteri(gltarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(gltarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glActiveTexture(GL_TEXTURE0);
    }

    void OpenGL2Texture::SetPixels(const void* data, int level, int, int face)
    {
        // Levels outside 0 to 30 are ignored without an error.
        if (level < 0 || level >= 31) return;
        int w = GetMipmapWidth(level), h = GetMipmapHeight(level), d = GetMipmapDepth(level);
        if (stream) StreamMipmaps();
        GLFormat f = FormatOf(format);
        // The size is recorded, not added up, so uploading the faces of a cube map one by one
        // counts the level once.
        SetLevelSize(level, GetDataSize(w, h, d, format));

        // Taken before Bind(0) overwrites the slot, or there would be nothing to restore.
        Texture* previous = boundtextures[0];
        Bind(0);
        PixelStore(w);
        GLenum gltarget = GetGLTarget();
        if (gltarget == GL_TEXTURE_2D || gltarget == GL_TEXTURE_CUBE_MAP)
        {
            GLenum imagetarget = GL_TEXTURE_2D;
            bool upload = true;
            if (gltarget == GL_TEXTURE_CUBE_MAP)
            {
                GLint limit = 0;
                glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &limit);
                // A cube map larger than the GPU allows, or a face outside 0 to 5, uploads
                // nothing.
                upload = limit >= width && limit >= height && face >= 0 && face < 6;
                // The six face targets are consecutive enums: face 0 is +X, 1 is -X, 2 is +Y, up
                // to 5 for -Z.
                imagetarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face);
            }
            if (upload)
            {
                // Compressed data goes to GL as blocks with its byte size. With no data there are
                // no blocks to pass, so the level is only defined with the compressed internal
                // format, and GL_RGBA is a formal argument beside the null pointer.
                if (!f.compressed)
                    glTexImage2D(imagetarget, level, GLint(f.internal), w, h, 0, f.format, f.type, data);
                else if (data)
                    glCompressedTexImage2D(imagetarget, level, f.internal, w, h, 0, GetMipmapSize(level), data);
                else
                    glTexImage2D(imagetarget, level, GLint(f.internal), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            }
        }
        else if (gltarget == GL_TEXTURE_3D)
        {
            // The volume's own format: the data holds that many bytes a texel, no more.
            if (!f.compressed) glTexImage3D(GL_TEXTURE_3D, level, GLint(f.internal), w, h, d, 0, f.format, f.type, data);
        }
        else if (gltarget == GL_TEXTURE_2D_MULTISAMPLE)
            glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, f.internal, w, h, GL_TRUE);
        // Goes up whenever level storage is specified again, here and in ClearMipmap, and when
        // Reset makes a new name. WritePixel changes texels in place and does not count.
        ++storage;
        // Waits until GL has carried out the upload, which makes this call slow within a frame.
        glFinish();
        RestoreUnitZero(previous);
    }

    bool OpenGL2Texture::CanReadPixels()
    {
        GLFormat f;
        // The same condition under which GetPixels does not raise its error, so ask here first:
        // DXT5 and RGBA can be read, RGBA16F and BGRA cannot.
        return LookUp(format, f) && (f.compressed || f.readformat != 0);
    }

    void OpenGL2Texture::GetPixels(void* data, int level, int, int face)
    {
        if (!data || level < 0 || level >= 31) return;
        if (pendinglevel < CountMipmaps() - 1) StreamMipmaps();
        GLFormat f;
        if (!LookUp(format, f) || (!f.compressed && f.readformat == 0)) Debug::Error("Unknown pixel format.");
        Texture* previous = boundtextures[0];
        Bind(0);
        // The caller's buffer needs the tightly packed size of the level, as no row padding is
        // written.
        PixelStore(GetMipmapWidth(level));
        // A cube map is read one face at a time: the buffer holds one face's level.
        GLenum image = GetGLTarget();
        if (image == GL_TEXTURE_CUBE_MAP)
        {
            // A bad face reads face 0, whereas SetPixels skips the upload for one.
            if (face < 0 || face > 5) face = 0;
            image = GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face);
        }
        if (f.compressed)
            glGetCompressedTexImage(image, level, data);
        else
            glGetTexImage(image, level, f.readformat, f.readtype, data);
        RestoreUnitZero(previous);
    }

    void OpenGL2Texture::WritePixel(int x, int y, int r, int g, int b, int a, int level)
    {
        // Texels outside the level are ignored; GL would raise an error for them.
        if (x < 0 || y < 0 || x >= GetMipmapWidth(level) || y >= GetMipmapHeight(level)) return;
        // Unlike SetPixels, the single-texel writes leave this texture on unit 0.
        Bind(0);
        PixelStore(GetMipmapWidth(level));
        // The casts keep the low 8 bits and do not clamp: 256 becomes 0 and -1 becomes 255.
        unsigned char texel[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
        glTexSubImage2D(GL_TEXTURE_2D, level, x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    }

    void OpenGL2Texture::WritePixel16(int x, int y, int value, int level)
    {
        if (x < 0 || y < 0 || x >= GetMipmapWidth(level) || y >= GetMipmapHeight(level)) return;
        Bind(0);
        PixelStore(GetMipmapWidth(level));
        // Keeps the low 16 bits, so 65536 becomes 0. 65535 is the largest value and reads as 1.0
        // in a normalised or float format.
        unsigned short texel = (unsigned short)value;
        glTexSubImage2D(GL_TEXTURE_2D, level, x, y, 1, 1, GL_RED, GL_UNSIGNED_SHORT, &texel);
    }

    void OpenGL2Texture::ClearMipmap(int level)
    {
        if (level < 0 || level >= 31) return;
        Bind(0);
        // The bytes leave the driver's count, and the image of size zero defined below makes GL
        // drop the level's storage.
        SetLevelSize(level, 0);
        ++storage;
        GLenum gltarget = GetGLTarget();
        if (gltarget == GL_TEXTURE_2D)
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        else if (gltarget == GL_TEXTURE_CUBE_MAP)
        {
            // Each face has its own image at this level, so all six are emptied.
            for (GLenum face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             nullptr);
        }
        else if (gltarget == GL_TEXTURE_3D)
            glTexImage3D(GL_TEXTURE_3D, level, GL_RGBA, 0, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        else if (gltarget == GL_TEXTURE_2D_MULTISAMPLE)
            glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 1, GL_RGBA, 0, 0, GL_TRUE);
    }

    bool OpenGL2Texture::GenerateMipmaps()
    {
        // Both sides are tested on their own: 256 x 64 passes, 100 x 64 is refused and the texture
        // stays unchanged.
        if (!PowerOfTwo(width) || !PowerOfTwo(height)) return false;
        Bind(0);
        if (!mipmaps)
        {
            // Set before the levels are counted and bound, since Bind picks its filter and base
            // level by this flag.
            mipmaps = true;
            int faces = CountFaces(), levels = CountMipmaps();
            // Starts at 1: level 0 holds the pixels the chain is made from, and a null upload
            // would wipe them.
            for (int level = 1; level < levels; ++level)
                for (int face = 0; face < faces; ++face) SetPixels(nullptr, level, 0, face);
        }
        // SetPixels put the earlier texture back on unit 0, so this one has to be bound again
        // before glGenerateMipmap.
        Bind(0);
        glGenerateMipmap(GetGLTarget());
        // Replaces any earlier filter, Pixel included, so that the new levels are really sampled.
        SetFilter(Smooth);
        return true;
    }

    void OpenGL2Texture::Reset()
    {
        for (size_t level = 0; level < levelsizes.size(); ++level) SetLevelSize(int(level), 0);
        levelsizes.clear();
        if (name)
        {
            glDeleteTextures(1, &name);
            glFinish();
            glFlush();
            // A fresh name without storage takes the old one's place, so the texture object stays
            // usable and can be allocated again.
            glGenTextures(1, &name);
            ++storage;
        }
        lastused = 0;
        Texture::Reset();
    }

    Asset* OpenGL2Texture::Copy()
    {
        OpenGL2Texture* copy = new OpenGL2Texture;
        copy->path = path;
        // Set before Allocate, whose Bind already sends the filter to GL.
        copy->filter = filter;
        // The copy belongs to the same driver, for its memory count and texture count.
        if (GraphicsDriver* driver = dynamic_cast<GraphicsDriver*>(owner))
        {
            // Has to precede Allocate, because SetLevelSize charges the bytes to the owner's
            // count.
            copy->owner = driver;
            driver->texturecount++;
        }
        if (!copy->Allocate(width, height, format, mipmaps ? Mipmaps : 0, CountFrames(), samples))
        {
            copy->path.clear();
            copy->Release();
            return nullptr;
        }
        copy->filter = filter;
        GLFormat f;
        // Pixels are copied only for a 2D texture without multisampling whose format can be read
        // back. For others the copy comes back with storage alone, so a caller that needs the
        // contents should check CanReadPixels first.
        bool readable = LookUp(format, f) && (f.compressed || f.readformat != 0) && samples == 0 && target == Texture2D;
        if (readable)
        {
            Bank* bank = Bank::Create(0);
            for (int level = 0; level < CountMipmaps(); ++level)
            {
                // Sized for each level before the read, and buf is fetched afresh after it, since
                // resizing may move the memory.
                bank->Resize(GetMipmapSize(level));
                GetPixels(bank->buf, level, 0, 0);
                copy->SetPixels(bank->buf, level, 0, 0);
            }
            bank->Release();
        }
        return copy;
    }
}
