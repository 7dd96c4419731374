// Fuzzes font files: FreeType's reading and rendering of the alphabet, our reading of its bitmaps
// and the packing into the atlas image. The upload to a texture is left out.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "graphics/Character.h"
#include "graphics/Font.h"

#include <cstdint>
#include <cstring>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 24)) return 0;
    // The last byte, padding in the seeds, picks the style and the size: 6 points, the 8-pixel
    // size of the bitmap seed, for 0 and a line feed.
    uint8_t choice = data[size - 1];
    Bank* bank = Bank::Create(int(size));
    memcpy(bank->buf, data, size);
    BankStream* stream = BankStream::Create(bank, true);

    Font* font = new Font;
    font->style = choice % 3;
    font->size = 6 + ((choice >> 4) % 8) * 3;
    // A small limit keeps a hostile font's atlas within the fuzzer's memory.
    font->maxtexturesize = 1024;
    if (font->Read(stream))
    {
        if (font->atlassize < Font::FirstAtlasSize || font->atlassize > font->maxtexturesize) __builtin_trap();
        for (const auto& entry : font->glyphs)
        {
            const Character* glyph = entry.second;
            if (glyph->atlasx + glyph->width > font->atlassize || glyph->atlasy + glyph->height > font->atlassize)
            {
                __builtin_trap();
            }
        }
        Bank* image = Font::RenderAtlas(font->glyphs, font->atlassize, font->style);
        if (image == nullptr) __builtin_trap();
        image->Release();
        font->Layout("The quick brown fox, 1234567890 ~!", 0, 2);
        font->GetTextWidth("abc\t\xff");
    }
    font->Release();
    stream->Release();
    return 0;
}
