// The header and level table of a TEX file.
#include "graphics/TextureFile.h"

#include "core/Stream.h"
#include "core/String.h"
#include "graphics/Texture.h"

#include <climits>

namespace Morvantis
{
    namespace
    {
        // Sets the message and returns false in one step, so each check in the two readers can
        // report and leave in a single return statement.
        bool Fail(std::string& error, const std::string& text)
        {
            error = "Error: " + text;
            return false;
        }

        // Formats that have an upload path; block formats only as 2D images or cube faces.
        bool Uploadable(int format, int target)
        {
            // A storage size of 0 rules the format out for every target.
            if (Texture::StorageSize(format) == 0) return false;
            if (target == 3 && Texture::IsBlockFormat(format)) return false;
            return true;
        }
    }

    // ReadLevels and LevelOffset both multiply by this, because a level record stores the size of
    // one face while the data of all faces follows it.
    int TextureFile::CountFaces() const { return target == Texture::Cubemap ? 6 : 1; }

    bool TextureFile::ReadHeader(Stream* stream, int maxsize, std::string& error)
    {
        // Kept so that the length check below covers the whole header even when the stream did not
        // begin at position 0.
        int64_t start = stream->GetPos();
        // Bounded: a file without a NUL near its start is not ours.
        std::string magic = stream->ReadString(4);
        if (magic != "TEX") return Fail(error, "Texture file header not found.");
        if (stream->GetSize() - stream->GetPos() < 4) return Fail(error, "Texture file is truncated.");
        version = stream->ReadInt();
        if (version != 1) return Fail(error, "Unsupported texture file version.");
        // The header is the 4 bytes of the magic and 12 ints, 4 + 12 * 4 = 52. This test comes
        // after the version test, so a short file of another version is reported as unsupported,
        // not as truncated.
        if (stream->GetSize() - start < HeaderSize) return Fail(error, "Texture file is truncated.");
        format = stream->ReadInt();
        target = stream->ReadInt();
        // An unknown target is read as a 2D texture and does not fail the load. This must precede
        // the format check, which depends on the target.
        if (target < 1 || target > 4) target = Texture::Texture2D;
        width = stream->ReadInt();
        height = stream->ReadInt();
        depth = stream->ReadInt();
        filter = stream->ReadInt();
        clampu = stream->ReadInt() != 0;
        clampv = stream->ReadInt() != 0;
        clampw = stream->ReadInt() != 0;
        reserved = stream->ReadInt();
        mipmapcount = stream->ReadInt();
        // The fields are already assigned here, so after a false return the object holds the
        // rejected values.
        if (width < 1 || height < 1 || depth < 1 || width > maxsize || height > maxsize || depth > maxsize)
        {
            return Fail(error, "Texture size (" + String::FromInt(width) + " x " + String::FromInt(height) + " x " +
                                   String::FromInt(depth) + ") is out of range.");
        }
        if (!Uploadable(format, target)) return Fail(error, "Unsupported texture format " + String::FromInt(format) + ".");
        return true;
    }

    bool TextureFile::ReadLevels(Stream* stream, std::string& error)
    {
        int faces = CountFaces();
        // The count is not checked in ReadHeader: zero or less reads nothing and succeeds, and one
        // too large ends at the truncation test below.
        for (int level = 0; level < mipmapcount; ++level)
        {
            if (stream->GetSize() - stream->GetPos() < 12) return Fail(error, "Texture file is truncated.");
            int levelwidth = stream->ReadInt();
            int levelheight = stream->ReadInt();
            int size = stream->ReadInt();
            int expectedwidth = Texture::MipmapExtent(width, level);
            int expectedheight = Texture::MipmapExtent(height, level);
            // Size of one face, kept in 64 bits so that a large result is compared whole with the
            // 32-bit size from the file.
            int64_t expectedsize =
                Texture::ImageSize(expectedwidth, expectedheight, Texture::MipmapExtent(depth, level), format, 0);
            if (levelwidth != expectedwidth)
            {
                return Fail(error, "Texture mipmap width contained in file (" + String::FromInt(levelwidth) +
                                       ") does not match calculated mipmap width (" + String::FromInt(expectedwidth) +
                                       ").");
            }
            if (levelheight != expectedheight)
            {
                return Fail(error, "Texture mipmap height contained in file (" + String::FromInt(levelheight) +
                                       ") does not match calculated mipmap height (" +
                                       String::FromInt(expectedheight) + ").");
            }
            if (int64_t(size) != expectedsize)
            {
                return Fail(error, "Texture mipmap data size contained in file (" + String::FromInt(size) +
                                       ") does not match calculated mipmap data size (" +
                                       String::FromLong(expectedsize) + ").");
            }
            // Widened before multiplying: six faces of 500,000,000 bytes make 3,000,000,000, which
            // an int cannot hold.
            int64_t data = int64_t(size) * faces;
            int64_t end = stream->GetPos() + data;
            // Seek positions are 32-bit: data past that is past any file we can read.
            if (end > stream->GetSize() || end > INT_MAX) return Fail(error, "Texture file is truncated.");
            // Leaves the stream at the next level's record; the test above guarantees that the
            // cast loses nothing.
            stream->Seek(int(end));
        }
        return true;
    }

    int64_t TextureFile::LevelOffset(int level) const
    {
        // Counted from the first byte of the header, so a texture that starts later in a stream
        // needs that start added.
        int64_t offset = HeaderSize;
        for (int l = 0; l < level; ++l)
        {
            int64_t size = Texture::ImageSize(Texture::MipmapExtent(width, l), Texture::MipmapExtent(height, l),
                                              Texture::MipmapExtent(depth, l), format, 0);
            // With one face and 400 bytes in level 0, level 1's data lies at 52 + (12 + 400) + 12
            // = 476.
            offset += 12 + size * CountFaces();
        }
        return offset + 12;
    }
}
