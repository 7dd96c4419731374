// The font loader: the one file that talks to FreeType. Reads a font file and renders its glyphs.
#include "graphics/Font.h"

#include "core/Bank.h"
#include "core/SetBack.h"
#include "core/Stream.h"
#include "core/System.h"
#include "graphics/Character.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <climits>
#include <memory>
#include <cstring>

namespace Morvantis
{
    namespace
    {
        // A glyph's coverage at one pixel (0 to 255) in a one-value-per-pixel bitmap.
        unsigned char Coverage(const FT_Bitmap& bitmap, const unsigned char* row, int x)
        {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            int value = row[x];
            int levels = bitmap.num_grays;
            if (levels > 1 && levels != 256) value = value * 255 / (levels - 1);
            return static_cast<unsigned char>(value > 255 ? 255 : value);
        }

        // The address of row y counted from the top, whichever way the bitmap's rows run.
        const unsigned char* Row(const FT_Bitmap& bitmap, int y)
        {
            if (bitmap.pitch >= 0) return bitmap.buffer + int64_t(y) * bitmap.pitch;
            return bitmap.buffer + int64_t(bitmap.rows - 1 - y) * -int64_t(bitmap.pitch);
        }
    }

    bool Font::Read(Stream* stream)
    {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
        {
            System::Print("Error: Failed to initialize FreeType library.");
            return false;
        }

        // The rest of the stream is the file; a font cannot pass what one bank holds.
        int64_t length = stream->GetSize() - stream->GetPos();
        if (length < 0 || length > INT_MAX)
        {
            System::Print("Error: Failed to load font.");
            FT_Done_FreeType(library);
            return false;
        }
        // However the read ends, by a return or by memory running out, the face, the bytes and the
        // library go, and a load that did not finish takes its glyphs with it.
        Bank* data = nullptr;
        bool begun = false, result = false;
        SetBack done([&] {
            if (face) FT_Done_Face(face);
            face = nullptr;
            if (data) data->Release();
            if (begun && !result) Reset();
            if (result) loading = false;
            FT_Done_FreeType(library);
        });
        data = Bank::Create(int(length));
        stream->Read(data->buf, data->size);

        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data->buf), data->size, 0, &face) != 0)
        {
            face = nullptr;
            System::Print("Error: Failed to load font.");
            return false;
        }

        loading = true;
        begun = true;
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6(size) * 64, 0, 96) != 0)
        {
            System::Print("Error: Error setting font size.");
        }
        else if (charset != English)
        {
            System::Print("Error: Failed to load font.");
        }
        else
        {
            for (const char* c = Alphabet; *c != 0; ++c) LoadGlyph(static_cast<unsigned char>(*c));
            vertical = FT_HAS_VERTICAL(face);
            result = BuildAtlas();
            if (!result) System::Print("Error: Failed to load font.");
        }
        return result;
    }

    Character* Font::LoadGlyph(int code)
    {
        if (face == nullptr) return nullptr;
        FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
        if (index == 0) return nullptr;
        if (FT_Load_Glyph(face, index, style == LCD ? FT_LOAD_TARGET_LCD : FT_LOAD_DEFAULT) != 0) return nullptr;
        FT_GlyphSlot slot = face->glyph;

        // A glyph too large for any atlas, or one past what the atlas could hold altogether, keeps
        // its size but is never rendered: packing then fails the load instead of the renderer
        // allocating bitmaps that can never be used.
        int64_t limit = maxtexturesize;
        int64_t outlinewidth = 0, outlineheight = 0;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
        {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            outlinewidth = ((int64_t(box.xMax) + 63) >> 6) - (int64_t(box.xMin) >> 6);
            outlineheight = ((int64_t(box.yMax) + 63) >> 6) - (int64_t(box.yMin) >> 6);
        }
        bool oversized = outlinewidth > limit || outlineheight > limit || glyphpixels > limit * limit;

        if (!oversized && slot->format != FT_GLYPH_FORMAT_BITMAP && style >= Pixel && style <= LCD)
        {
            FT_Render_Mode mode = style == Pixel ? FT_RENDER_MODE_MONO
                                  : style == LCD ? FT_RENDER_MODE_LCD
                                                 : FT_RENDER_MODE_NORMAL;
            if (FT_Render_Glyph(slot, mode) != 0) return nullptr;
        }

        // The bitmap's own layout decides how it is read: an embedded bitmap need not be what the
        // style renders. Modes other than one bit, grey and sub-pixel are converted to grey first.
        FT_Bitmap converted;
        FT_Bitmap_Init(&converted);
        SetBack convertedgoes([&] { FT_Bitmap_Done(slot->library, &converted); });
        const FT_Bitmap* bitmap = &slot->bitmap;
        bool subpixel = bitmap->pixel_mode == FT_PIXEL_MODE_LCD;
        if (!oversized && bitmap->buffer != nullptr && bitmap->pixel_mode != FT_PIXEL_MODE_MONO &&
            bitmap->pixel_mode != FT_PIXEL_MODE_GRAY && !subpixel)
        {
            if (FT_Bitmap_Convert(slot->library, bitmap, &converted, 1) != 0) return nullptr;
            bitmap = &converted;
        }

        // Held until the list has it: memory running out on the way loses no glyph.
        std::unique_ptr<Character> glyph(new Character);
        glyph->code = code;
        glyph->bearingx = int(slot->metrics.horiBearingX / 64);
        glyph->bearingy = int(slot->metrics.horiBearingY / 64);
        glyph->advance = int((vertical ? slot->metrics.vertAdvance : slot->metrics.horiAdvance) / 64);
        if (oversized)
        {
            glyph->width = int(outlinewidth > INT_MAX ? INT_MAX : outlinewidth);
            glyph->height = int(outlineheight > INT_MAX ? INT_MAX : outlineheight);
        }
        else
        {
            glyph->width = int(bitmap->width) / (subpixel ? 3 : 1);
            glyph->height = int(bitmap->rows);
            if (glyph->width > limit || glyph->height > limit) oversized = true;
        }
        glyphpixels += int64_t(glyph->width) * glyph->height;
        if (code == 77) height = glyph->height;

        int channels = style == LCD ? 3 : 1;
        int64_t bytes = int64_t(glyph->width) * glyph->height * channels;
        if (!oversized && bytes > 0 && bytes <= INT_MAX && bitmap->buffer != nullptr)
        {
            glyph->pixels = Bank::Create(int(bytes));
            unsigned char* out = reinterpret_cast<unsigned char*>(glyph->pixels->buf);
            for (int y = 0; y < glyph->height; ++y)
            {
                const unsigned char* row = Row(*bitmap, y);
                for (int x = 0; x < glyph->width; ++x)
                {
                    unsigned char* pixel = out + (int64_t(y) * glyph->width + x) * channels;
                    if (subpixel && channels == 3)
                    {
                        // Sub-pixel bytes are stored inverted.
                        for (int k = 0; k < 3; ++k) pixel[k] = static_cast<unsigned char>(255 - row[x * 3 + k]);
                    }
                    else if (subpixel)
                    {
                        pixel[0] = static_cast<unsigned char>((row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2]) / 3);
                    }
                    else if (channels == 3)
                    {
                        pixel[0] = pixel[1] = pixel[2] = static_cast<unsigned char>(255 - Coverage(*bitmap, row, x));
                    }
                    else
                    {
                        pixel[0] = Coverage(*bitmap, row, x);
                    }
                }
            }
        }
        Character*& place = glyphs[code];
        delete place;
        place = glyph.release();
        return place;
    }
}
