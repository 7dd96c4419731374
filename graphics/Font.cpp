// Fonts: loading through the cache, glyph packing into the atlas, metrics and text layout.
// The FreeType side (Read, LoadGlyph) lives in FontLoader.cpp.
#include "graphics/Font.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/Character.h"
#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"
#include "render/TextureUnits.h"

#include <climits>
#include <cstring>

namespace Morvantis
{
    const char* const Font::Alphabet =
        "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-=!@#$%^&*()_+[]\\{}|;':\",./<>?\t`~";

    Font::Font() {}

    // Load clears the path of a font that failed to load, so no deletion line is printed for it.
    // Fonts read from a stream have no path either.
    Font::~Font()
    {
        Reset();
        if (!path.empty()) System::PrintPieces({"Deleting font \"", path.c_str(), "\""});
    }

    std::string Font::GetClassName() { return "Font"; }

    // Resolves the path, looks in the driver's cache and only then reads the file. The caller gets
    // a reference of its own in either case. A path with a nonzero source is used as given,
    // without being resolved on disk.
    Font* Font::Load(const std::string& path, int size, int style, int charset, int flags, uint64_t source)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        std::string keypath = path;
        // An empty path (a script's nil) names no file, not the working folder RealPath makes of it.
        if (source == 0 && !path.empty())
        {
            keypath = FileSystem::RealPath(path);
            if (FileSystem::GetFileType(keypath) == 0) keypath = FileSystem::CasedPath(keypath);
        }
        if (keypath.empty())
        {
            System::Print("Error: Failed to load font \"" + path + "\"");
            return nullptr;
        }
        // One file gives a separate font for each size, style and charset. A path /a.ttf with size
        // 12, style 0 and charset 0 has the key "/a.ttf|12|0|0".
        std::string key = keypath + "|" + String::FromInt(size) + "|" + String::FromInt(style) + "|" +
                          String::FromInt(charset);

        // Unmanaged fonts skip the cache both ways: they are not looked up here and not added at
        // the end.
        if ((flags & Unmanaged) == 0)
        {
            // An asset of another class under the same key counts as not found, because the cast
            // then gives null.
            if (Font* cached = dynamic_cast<Font*>(driver->FindAsset(key, source)))
            {
                cached->AddRef();
                return cached;
            }
        }

        Font* font = new Font;
        font->owner = driver;
        font->sourceid = source;
        font->size = size;
        font->style = style;
        font->charset = charset;
        font->path = keypath;
        font->cachename = key;
        // A driver that reports no limit leaves the font's own default in place.
        if (driver->maxtexturesize > 0) font->maxtexturesize = driver->maxtexturesize;
        // With CreateNew a failed read still gives a font, and unless it is unmanaged it enters
        // the cache like a loaded one.
        if (!font->Reload(flags) && (flags & CreateNew) == 0)
        {
            System::Print("Error: Failed to load font \"" + keypath + "\"");
            font->path.clear();
            font->Release();
            return nullptr;
        }
        if ((flags & Unmanaged) == 0) driver->AddAsset(font, key, source);
        return font;
    }

    // Fonts from a stream never enter the cache and keep no path, so Reload refuses them. A null
    // stream fails like a bad read, which CreateNew turns into an empty font.
    Font* Font::Load(Stream* stream, int size, int style, int charset, int flags)
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Font* font = new Font;
        font->owner = driver;
        font->size = size;
        font->style = style;
        font->charset = charset;
        if (driver->maxtexturesize > 0) font->maxtexturesize = driver->maxtexturesize;
        bool read = false;
        if (stream != nullptr)
        {
            read = font->Read(stream);
        }
        else
        {
            System::Print("Error: Failed to load font.");
        }
        if (!read && (flags & CreateNew) == 0)
        {
            font->Release();
            return nullptr;
        }
        return font;
    }

    bool Font::Reload(int)
    {
        // This check has to come before Reset, or a font without a path would lose its glyphs with
        // nothing to read them from again.
        if (path.empty()) return false;
        Reset();
        if (sourceid != 0)
        {
            System::Print("Loading font \"" + path + "\"" + String::FromULong(sourceid) + "...");
        }
        else
        {
            System::Print("Loading font \"" + path + "\"...");
        }
        Held<Stream> stream(FileSystem::OpenAsset(path, sourceid));
        if (stream == nullptr)
        {
            System::Print("Failed to read file \"" + path + "\".");
            return false;
        }
        bool result = Read(stream);
        return result;
    }

    // Frees the atlas and the glyph records but leaves path, size, style and charset, which Reload
    // needs to read the font again.
    void Font::Reset()
    {
        loading = false;
        if (atlas) atlas->Release();
        atlas = nullptr;
        atlassize = 0;
        glyphpixels = 0;
        for (auto& entry : glyphs) delete entry.second;
        glyphs.clear();
    }

    // Duplicates the atlas and every glyph record, so neither font depends on the other's
    // lifetime. The path is not carried over, so the copy cannot be reloaded and prints no line
    // when deleted.
    Font* Font::Copy()
    {
        Font* copy = new Font;
        copy->owner = owner;
        copy->height = height;
        copy->loading = loading;
        copy->cursorx = cursorx;
        copy->cursory = cursory;
        copy->cursorbottom = cursorbottom;
        copy->style = style;
        copy->size = size;
        copy->vertical = vertical;
        copy->atlassize = atlassize;
        copy->maxtexturesize = maxtexturesize;
        if (atlas) copy->atlas = static_cast<Texture*>(atlas->Copy());
        for (const auto& entry : glyphs)
        {
            if (entry.second != nullptr) copy->glyphs[entry.first] = entry.second->Copy();
        }
        return copy;
    }

    // Packs the glyphs in rows into a square, doubling the edge until all fit or maxedge is
    // passed. Each try starts over and overwrites the places set by the one before. The 64-bit
    // edge keeps the doubling from overflowing.
    int Font::PackGlyphs(const std::map<int, Character*>& glyphs, int maxedge, int* cursor)
    {
        for (int64_t edge = FirstAtlasSize; edge <= maxedge; edge *= 2)
        {
            int64_t x = 0, top = 0, bottom = 0;
            bool fits = true;
            // Runs from the highest character code down to the lowest.
            for (auto entry = glyphs.rbegin(); entry != glyphs.rend(); ++entry)
            {
                Character* glyph = entry->second;
                if (glyph == nullptr) continue;
                // Starts a new row below the tallest glyph of the last one, with a gap of one
                // texel. With an edge of 64 and glyphs of 30 by 20, the first two go to x = 0 and
                // 31; the third would need 62 + 30, so it moves to x = 0, top = 21.
                if (x + glyph->width > edge)
                {
                    x = 0;
                    top = bottom + 1;
                }
                // The width is tested as well, because a new row does not help a glyph that is
                // wider than the whole square.
                if (top + glyph->height > edge || glyph->width > edge)
                {
                    fits = false;
                    break;
                }
                glyph->atlasx = int(x);
                glyph->atlasy = int(top);
                float size = float(edge);
                // For a glyph 30 wide at x = 31 in a square of 64, left is 31 / 64 and right is 61
                // / 64. The fractions hold only for this edge, so a larger try must compute them
                // again.
                glyph->texcoords = Vec4(x / size, top / size, (x + glyph->width) / size, (top + glyph->height) / size);
                x += glyph->width + 1;
                if (top + glyph->height > bottom) bottom = top + glyph->height;
            }
            if (!fits) continue;
            // Reports where the last row ended: the next free x, the row's top and its lowest
            // edge.
            if (cursor != nullptr)
            {
                cursor[0] = int(x);
                cursor[1] = int(top);
                cursor[2] = int(bottom);
            }
            return int(edge);
        }
        // Zero tells BuildAtlas that no permitted size holds all glyphs.
        return 0;
    }

    Bank* Font::RenderAtlas(const std::map<int, Character*>& glyphs, int edge, int style)
    {
        // Counted in 64 bits because a bank's size is an int: an edge of 16384 needs 1073741824
        // bytes and fits, one of 32768 needs 4294967296 and is refused.
        int64_t bytes = int64_t(edge) * edge * 4;
        if (edge <= 0 || bytes > INT_MAX) return nullptr;
        Bank* image = Bank::Create(int(bytes));
        // The gaps between glyphs are not written below, so the image is cleared first.
        image->Clear();
        unsigned char* out = reinterpret_cast<unsigned char*>(image->buf);
        for (const auto& entry : glyphs)
        {
            Character* glyph = entry.second;
            if (glyph == nullptr || glyph->pixels == nullptr) continue;
            int channels = style == LCD ? 3 : 1;
            // Only a glyph placed wholly inside the image, with all its bytes, is copied.
            if (glyph->atlasx < 0 || glyph->atlasy < 0 || glyph->atlasx + glyph->width > edge ||
                glyph->atlasy + glyph->height > edge ||
                int64_t(glyph->pixels->size) < int64_t(glyph->width) * glyph->height * channels)
            {
                continue;
            }
            const unsigned char* in = reinterpret_cast<const unsigned char*>(glyph->pixels->buf);
            for (int y = 0; y < glyph->height; ++y)
            {
                for (int x = 0; x < glyph->width; ++x)
                {
                    // Four bytes per texel, rows one after another. With an edge of 64, the first
                    // texel of a glyph at (31, 21) starts at (21 * 64 + 31) * 4 = 5500.
                    unsigned char* texel = out + (int64_t(glyph->atlasy + y) * edge + glyph->atlasx + x) * 4;
                    const unsigned char* pixel = in + (int64_t(y) * glyph->width + x) * channels;
                    // Sub-pixel glyphs carry one value for each colour channel and are opaque. The
                    // others are plain white with their single byte as alpha.
                    if (channels == 3)
                    {
                        texel[0] = pixel[0];
                        texel[1] = pixel[1];
                        texel[2] = pixel[2];
                        texel[3] = 255;
                    }
                    else
                    {
                        texel[0] = texel[1] = texel[2] = 255;
                        texel[3] = pixel[0];
                    }
                }
            }
        }
        return image;
    }

    // Packs, draws and uploads the glyphs. The cursor, the edge and the texture are replaced only
    // after both the packing and the image have succeeded.
    bool Font::BuildAtlas()
    {
        int cursor[3];
        int edge = PackGlyphs(glyphs, maxtexturesize, cursor);
        if (edge == 0) return false;
        Held<Bank> image(RenderAtlas(glyphs, edge, style));
        if (image == nullptr) return false;
        cursorx = cursor[0];
        cursory = cursor[1];
        cursorbottom = cursor[2];
        atlassize = edge;
        if (atlas) atlas->Release();
        atlas = nullptr;
        // A font outside every GPU driver (the fuzz target's, the engine-side tests') packs
        // without uploading.
        if (owner && static_cast<GraphicsDriver*>(owner)->version != 0)
        {
            atlas = Texture::Create(edge, edge, Texture::RGBA, 0, 1, 0);
            Debug::Assert(atlas != nullptr, "A font's atlas texture could not be made.");
            atlas->SetFilter(style == Smooth ? Texture::Smooth : Texture::Pixel);
            atlas->SetPixels(image->buf, 0);
        }
        return true;
    }

    // Places each glyph along a pen that starts at 0. Kerning is a factor on the advance, with 0
    // standing for 1: after a glyph of advance 10, a kerning of 1.5 puts the pen at 15.
    std::vector<Font::Quad> Font::Layout(const std::string& text, float x, float kerning)
    {
        float step = kerning != 0 ? kerning : 1;
        float pen = 0;
        std::vector<Quad> quads;
        for (char byte : text)
        {
            // The cast makes the key the same whether the platform's char is signed or not: byte
            // 200 is looked up as -56. GetTextWidth must use the same key.
            auto entry = glyphs.find(static_cast<signed char>(byte));
            // A character without a glyph is left out and takes no room.
            if (entry == glyphs.end() || entry->second == nullptr) continue;
            Character* glyph = entry->second;
            Quad quad;
            quad.texcoords = glyph->texcoords;
            quad.width = float(glyph->width);
            quad.height = float(glyph->height);
            if (!vertical)
            {
                quad.x = glyph->bearingx + pen;
                // Puts the glyph's top below the top of the line: a height of 20 and a bearing of
                // 15 give 5.
                quad.y = float(height - glyph->bearingy);
            }
            else
            {
                // Kept as the layout has always been: vertical fonts add the text's x once more.
                quad.x = height + x - glyph->bearingx;
                quad.y = glyph->bearingy + pen;
            }
            quads.push_back(quad);
            pen += glyph->advance * step;
        }
        return quads;
    }

    void Font::DrawText(const std::string& text, float x, float y, float kerning)
    {
        std::vector<Quad> quads = Layout(text, x, kerning);
        GraphicsDriver* driver = static_cast<GraphicsDriver*>(owner);
        // Without a driver or an uploaded atlas nothing is drawn, as with a font packed while the
        // driver's version is 0.
        if (!driver || !atlas) return;
        atlas->Bind(TextureUnit::Image);
        // The text's position goes to the driver here, while the quads hold offsets from it.
        driver->BeginText(style == LCD ? 1 : 0, x, y);
        for (const Quad& quad : quads) driver->DrawQuad(quad.texcoords, quad.x, quad.y, quad.width, quad.height);
        driver->EndText();
    }

    // Adds up the plain advances, so the result matches Layout's pen only for a kerning of 0 or 1.
    // Characters without a glyph count nothing, as in Layout.
    int Font::GetTextWidth(const std::string& text)
    {
        int width = 0;
        for (char byte : text)
        {
            auto entry = glyphs.find(static_cast<signed char>(byte));
            if (entry != glyphs.end() && entry->second != nullptr) width += entry->second->advance;
        }
        return width;
    }

    int Font::GetHeight() { return height; }
}
