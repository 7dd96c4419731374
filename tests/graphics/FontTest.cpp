// Fonts read through FreeType from the Debian DejaVu Sans: glyphs, atlas packing, metrics, the cache
// and the failures. No GL: the atlas is checked as the image the loader would upload.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/InFolder.h"
#include "graphics/Character.h"
#include "graphics/Font.h"
#include "render/GraphicsDriver.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // A graphics driver without GL, current for the test, so fonts have an owner and a cache.
    class FontTest : public testing::Test
    {
    protected:
        GraphicsDriver* driver = new GraphicsDriver;
        GraphicsDriver* previous = GraphicsDriver::current;

        FontTest() { GraphicsDriver::SetCurrent(driver); }
        ~FontTest() override
        {
            GraphicsDriver::SetCurrent(previous);
            delete driver;
        }

        // A font read straight from a file, with the given atlas limit.
        static Font* ReadFont(const std::string& path, int size, int style, int maxtexturesize = 16384, int charset = 0)
        {
            Font* font = new Font;
            font->size = size;
            font->style = style;
            font->charset = charset;
            font->maxtexturesize = maxtexturesize;
            Stream* stream = FileSystem::ReadFile(path);
            EXPECT_NE(stream, nullptr) << path;
            if (stream == nullptr) return font;
            font->Read(stream);
            stream->Release();
            return font;
        }

        static std::string Output(const std::function<void()>& action)
        {
            testing::internal::CaptureStdout();
            action();
            return testing::internal::GetCapturedStdout();
        }
    };

    // Every glyph lies inside the atlas, and no two glyph rectangles, each grown by the 1-pixel gap,
    // touch each other.
    void ExpectPackedApart(const Font& font)
    {
        std::vector<const Character*> placed;
        for (const auto& entry : font.glyphs) placed.push_back(entry.second);
        for (const Character* g : placed)
        {
            EXPECT_GE(g->atlasx, 0);
            EXPECT_GE(g->atlasy, 0);
            EXPECT_LE(g->atlasx + g->width, font.atlassize) << g->code;
            EXPECT_LE(g->atlasy + g->height, font.atlassize) << g->code;
            for (const Character* h : placed)
            {
                if (g == h || g->width == 0 || g->height == 0 || h->width == 0 || h->height == 0) continue;
                bool apart = g->atlasx + g->width + 1 <= h->atlasx || h->atlasx + h->width + 1 <= g->atlasx ||
                             g->atlasy + g->height + 1 <= h->atlasy || h->atlasy + h->height + 1 <= g->atlasy;
                EXPECT_TRUE(apart) << g->code << " and " << h->code;
            }
        }
    }
}

TEST_F(FontTest, RendersTheAlphabetThatTheFontHas)
{
    Font* font = ReadFont(DejaVu, 12, Font::Smooth);
    // The 95 printable characters of the alphabet; DejaVu Sans has no glyph for the tab.
    EXPECT_EQ(std::strlen(Font::Alphabet), 96u);
    EXPECT_EQ(font->glyphs.size(), 95u);
    EXPECT_EQ(font->glyphs.count('\t'), 0u);
    for (const char* c = Font::Alphabet; *c != 0; ++c)
    {
        if (*c != '\t')
        {
            EXPECT_EQ(font->glyphs.count(*c), 1u) << *c;
        }
    }
    EXPECT_FALSE(font->loading);
    EXPECT_FALSE(font->vertical);
    EXPECT_EQ(font->face, nullptr);
    // 12 points at 96 dpi is a 16-pixel em; DejaVu's capitals stand 0.73 em tall.
    EXPECT_EQ(font->GetHeight(), font->glyphs['M']->height);
    EXPECT_GE(font->GetHeight(), 11);
    EXPECT_LE(font->GetHeight(), 13);
    Character* m = font->glyphs['M'];
    EXPECT_EQ(m->code, 'M');
    EXPECT_GT(m->width, 8);
    EXPECT_GE(m->advance, m->width);
    ASSERT_NE(m->pixels, nullptr);
    EXPECT_EQ(m->pixels->size, m->width * m->height);
    Character* space = font->glyphs[' '];
    EXPECT_EQ(space->width, 0);
    EXPECT_GT(space->advance, 0);
    EXPECT_EQ(space->pixels, nullptr);
    font->Release();
}

TEST_F(FontTest, PixelSmoothAndSubpixelGlyphs)
{
    struct Case
    {
        int style;
        int channels;
    };
    for (Case c : {Case{Font::Pixel, 1}, Case{Font::Smooth, 1}, Case{Font::LCD, 3}})
    {
        SCOPED_TRACE(c.style);
        Font* font = ReadFont(DejaVu, 12, c.style);
        Character* glyph = font->glyphs['o'];
        ASSERT_NE(glyph, nullptr);
        ASSERT_NE(glyph->pixels, nullptr);
        ASSERT_EQ(glyph->pixels->size, glyph->width * glyph->height * c.channels);
        std::set<int> values;
        for (int i = 0; i < glyph->pixels->size; ++i) values.insert(glyph->pixels->PeekByte(i));
        if (c.style == Font::Pixel)
        {
            // One-bit glyphs: only off and on.
            EXPECT_EQ(values, (std::set<int>{0, 255}));
        }
        else
        {
            // Edges in between; the ring of an "o" covers some pixels fully and leaves its middle empty
            // (sub-pixel bytes are stored inverted, so empty is 255 there).
            EXPECT_GT(values.size(), 8u);
            EXPECT_TRUE(values.count(c.style == Font::LCD ? 255 : 0));
        }
        // The glyph's middle is empty whatever the style.
        int middle = (glyph->height / 2 * glyph->width + glyph->width / 2) * c.channels;
        EXPECT_EQ(glyph->pixels->PeekByte(middle), c.style == Font::LCD ? 255 : 0);

        // In the atlas image: white with the glyph as alpha, or the sub-pixel bytes with alpha 255.
        Bank* image = Font::RenderAtlas(font->glyphs, font->atlassize, font->style);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->size, font->atlassize * font->atlassize * 4);
        int mismatches = 0;
        for (int y = 0; y < glyph->height; ++y)
        {
            for (int x = 0; x < glyph->width; ++x)
            {
                const unsigned char* texel = reinterpret_cast<const unsigned char*>(image->buf) +
                                             ((glyph->atlasy + y) * font->atlassize + glyph->atlasx + x) * 4;
                const unsigned char* pixel =
                    reinterpret_cast<const unsigned char*>(glyph->pixels->buf) + (y * glyph->width + x) * c.channels;
                bool same = c.channels == 3 ? texel[0] == pixel[0] && texel[1] == pixel[1] && texel[2] == pixel[2] &&
                                                  texel[3] == 255
                                            : texel[0] == 255 && texel[1] == 255 && texel[2] == 255 && texel[3] == pixel[0];
                if (!same) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The gap right of the glyph stays clear.
        const unsigned char* gap = reinterpret_cast<const unsigned char*>(image->buf) +
                                   (glyph->atlasy * font->atlassize + glyph->atlasx + glyph->width) * 4;
        EXPECT_EQ(gap[0] | gap[1] | gap[2] | gap[3], 0);
        image->Release();
        font->Release();
    }
}

TEST_F(FontTest, AtlasGrowsByDoublingToTheSmallestEdgeThatHoldsTheGlyphs)
{
    struct Case
    {
        int size;
        int edge;
    };
    for (Case c : {Case{12, 128}, Case{24, 256}, Case{64, 1024}})
    {
        SCOPED_TRACE(c.size);
        Font* font = ReadFont(DejaVu, c.size, Font::Smooth);
        ASSERT_EQ(font->glyphs.size(), 95u);
        EXPECT_EQ(font->atlassize, c.edge);
        ExpectPackedApart(*font);
        // Half the edge would not hold them.
        EXPECT_EQ(Font::PackGlyphs(font->glyphs, c.edge / 2), 0);
        EXPECT_EQ(Font::PackGlyphs(font->glyphs, c.edge), c.edge);
        font->Release();
    }
}

TEST_F(FontTest, GlyphsArePlacedInDescendingCodeOrderOnePixelApart)
{
    Font* font = ReadFont(DejaVu, 24, Font::Smooth);
    ASSERT_EQ(font->atlassize, 256);
    // Walking down the codes, each glyph follows the one before on its row, 1 pixel to its right, or
    // starts the next row at x 0, 1 pixel under the lowest bottom so far.
    const Character* previous = nullptr;
    int bottom = 0, rows = 1;
    for (auto entry = font->glyphs.rbegin(); entry != font->glyphs.rend(); ++entry)
    {
        const Character* g = entry->second;
        if (previous == nullptr)
        {
            EXPECT_EQ(g->code, '~');
            EXPECT_EQ(g->atlasx, 0);
            EXPECT_EQ(g->atlasy, 0);
        }
        else if (g->atlasx == previous->atlasx + previous->width + 1)
        {
            EXPECT_EQ(g->atlasy, previous->atlasy) << g->code;
        }
        else
        {
            EXPECT_EQ(g->atlasx, 0) << g->code;
            EXPECT_EQ(g->atlasy, bottom + 1) << g->code;
            // It started a row because it did not fit after the glyph before.
            EXPECT_GT(previous->atlasx + previous->width + 1 + g->width, font->atlassize) << g->code;
            ++rows;
        }
        bottom = std::max(bottom, g->atlasy + g->height);
        float edge = float(font->atlassize);
        EXPECT_FLOAT_EQ(g->texcoords.x, g->atlasx / edge);
        EXPECT_FLOAT_EQ(g->texcoords.y, g->atlasy / edge);
        EXPECT_FLOAT_EQ(g->texcoords.z, (g->atlasx + g->width) / edge);
        EXPECT_FLOAT_EQ(g->texcoords.w, (g->atlasy + g->height) / edge);
        previous = g;
    }
    EXPECT_GT(rows, 3);
    EXPECT_EQ(font->cursorbottom, bottom);
    EXPECT_EQ(font->cursorx, previous->atlasx + previous->width + 1);
    font->Release();
}

TEST(FontPacking, RowsAndDoublingOfKnownSizes)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> sizes;  // width, height of codes 1, 2, 3...
        int maxedge;
        int edge;
        std::vector<std::pair<int, int>> places;  // atlas x, y of codes 1, 2, 3...
    };
    std::vector<Case> cases = {
        // Code 3 first; code 1 does not fit after code 2 (122 + 60 > 128) and starts a row.
        {"rows", {{60, 10}, {60, 20}, {60, 5}}, 4096, 128, {{0, 21}, {61, 0}, {0, 0}}},
        // Exactly at the edge still fits.
        {"edge", {{64, 128}, {63, 128}}, 4096, 128, {{0, 0}, {0, 0}}},
        // The second row's bottom passes 128: the edge doubles and placement starts again.
        {"taller", {{100, 100}, {100, 100}}, 4096, 256, {{101, 0}, {0, 0}}},
        // Wider than the edge.
        {"wider", {{129, 1}}, 4096, 256, {{0, 0}}},
        // An atlas that would pass the limit.
        {"limit", {{129, 1}}, 128, 0, {}},
        {"nothing fits", {{5000, 5000}}, 4096, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::map<int, Character*> glyphs;
        for (size_t i = 0; i < c.sizes.size(); ++i)
        {
            Character* g = new Character;
            g->code = int(i) + 1;
            g->width = c.sizes[i].first;
            g->height = c.sizes[i].second;
            glyphs[g->code] = g;
        }
        // "edge": the two 128-tall glyphs only fit side by side, 64 + 1 + 63 = 128.
        EXPECT_EQ(Font::PackGlyphs(glyphs, c.maxedge), c.edge);
        for (size_t i = 0; i < c.places.size(); ++i)
        {
            if (std::string(c.name) == "edge" && i == 0)
            {
                EXPECT_EQ(glyphs[1]->atlasx, 64);
                continue;
            }
            EXPECT_EQ(glyphs[int(i) + 1]->atlasx, c.places[i].first) << i + 1;
            EXPECT_EQ(glyphs[int(i) + 1]->atlasy, c.places[i].second) << i + 1;
        }
        for (auto& entry : glyphs) delete entry.second;
    }
}

TEST_F(FontTest, TextWidthAndLayout)
{
    Font* font = ReadFont(DejaVu, 12, Font::Smooth);
    int a = font->glyphs['a']->advance, b = font->glyphs['b']->advance, space = font->glyphs[' ']->advance;
    EXPECT_EQ(font->GetTextWidth(""), 0);
    EXPECT_EQ(font->GetTextWidth("ab a"), a + b + space + a);
    // Characters without a glyph add nothing: a tab, a byte above 127, a control character.
    EXPECT_EQ(font->GetTextWidth("a\tb\xc3\xa9\x01"), a + b);
    EXPECT_TRUE(font->Layout("", 0, 0).empty());
    EXPECT_EQ(font->Layout("a\xe9" "b", 0, 0).size(), 2u);

    // Kerning 0 draws as 1; 2 doubles the pen's steps.
    std::vector<Font::Quad> zero = font->Layout("abM", 5, 0), one = font->Layout("abM", 5, 1),
                            two = font->Layout("abM", 5, 2);
    ASSERT_EQ(zero.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(zero[i].x, one[i].x);
        EXPECT_FLOAT_EQ(zero[i].y, one[i].y);
    }
    int bearing[3] = {font->glyphs['a']->bearingx, font->glyphs['b']->bearingx, font->glyphs['M']->bearingx};
    int pen[3] = {0, a, a + b};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(one[i].x, float(bearing[i] + pen[i])) << i;
        EXPECT_FLOAT_EQ(two[i].x, float(bearing[i] + 2 * pen[i])) << i;
    }

    // An "M" drawn at the origin stays inside [0, width) x [0, height + 2].
    Font::Quad m = font->Layout("M", 0, 1)[0];
    EXPECT_GE(m.x, 0);
    EXPECT_LE(m.x + m.width, float(font->GetTextWidth("M")));
    EXPECT_GE(m.y, 0);
    EXPECT_LE(m.y + m.height, float(font->GetHeight() + 2));
    EXPECT_EQ(m.texcoords.x, font->glyphs['M']->texcoords.x);
    EXPECT_FLOAT_EQ(m.width, float(font->glyphs['M']->width));
    // A descender reaches under the capitals' baseline.
    Font::Quad p = font->Layout("p", 0, 1)[0];
    EXPECT_GT(p.y + p.height, float(font->GetHeight()));
    font->Release();
}

TEST_F(FontTest, LoadCachesBySizeStyleAndCharset)
{
    ASSERT_TRUE(FileExists(ContentPath("Fonts/Arial.ttf")));
    InFolder folder(ContentPath(""));
    Font* first = nullptr;
    std::string out = Output([&] { first = Font::Load("Fonts/Arial.ttf", 12); });
    ASSERT_NE(first, nullptr) << out;
    std::string path = FileSystem::RealPath("Fonts/Arial.ttf");
    EXPECT_EQ(out, "Loading font \"" + path + "\"...\n");
    EXPECT_EQ(first->GetPath(), path);
    EXPECT_EQ(first->cachename, path + "|12|1|0");

    Font* again = nullptr;
    out = Output([&] { again = Font::Load("Fonts/Arial.ttf", 12, Font::Smooth, Font::English); });
    EXPECT_EQ(again, first);
    EXPECT_EQ(out, "");
    EXPECT_EQ(first->GetRefCount(), 2);

    Font* larger = Font::Load("Fonts/Arial.ttf", 14);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, first);
    EXPECT_EQ(larger->cachename, path + "|14|1|0");
    EXPECT_GT(larger->GetHeight(), first->GetHeight());
    // A case-insensitive name finds the same file and the same font.
    Font* cased = Font::Load("fonts/arial.TTF", 14);
    EXPECT_EQ(cased, larger);

    Font* unmanaged = Font::Load("Fonts/Arial.ttf", 12, Font::Smooth, Font::English, Asset::Unmanaged);
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_NE(unmanaged, first);
    unmanaged->Release();
    EXPECT_EQ(Font::Load("Fonts/Arial.ttf", 12), first);
    first->Release();

    first->Release();
    out = Output([&] { first->Release(); });
    EXPECT_EQ(out, "Deleting font \"" + path + "\"\n");
    EXPECT_EQ(driver->FindAsset(path + "|12|1|0", 0), nullptr);
    larger->Release();
    larger->Release();
}

TEST_F(FontTest, LoadFromAStreamIsNotCached)
{
    Stream* stream = FileSystem::ReadFile(DejaVu);
    ASSERT_NE(stream, nullptr);
    Font* font = Font::Load(stream, 12, Font::Pixel);
    stream->Release();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetPath(), "");
    EXPECT_EQ(font->owner, driver);
    EXPECT_EQ(font->style, Font::Pixel);
    EXPECT_EQ(font->glyphs.size(), 95u);
    EXPECT_TRUE(driver->assetcache[0].empty());

    Font* copy = font->Copy();
    font->Release();
    EXPECT_EQ(copy->glyphs.size(), 95u);
    EXPECT_EQ(copy->GetHeight(), 12);
    EXPECT_EQ(copy->style, Font::Pixel);
    EXPECT_EQ(copy->atlassize, 128);
    ASSERT_NE(copy->glyphs['M']->pixels, nullptr);
    EXPECT_EQ(copy->glyphs['M']->pixels->size, copy->glyphs['M']->width * copy->glyphs['M']->height);
    copy->Release();

    std::string out = Output([&] { EXPECT_EQ(Font::Load(static_cast<Stream*>(nullptr), 12), nullptr); });
    EXPECT_EQ(out, "Error: Failed to load font.\n");
}

TEST_F(FontTest, FailuresPrintTheirLinesAndGiveNull)
{
    TempFolder folder;
    std::string font = DejaVu;
    std::string bytes = ReadFile(font);
    ASSERT_GT(bytes.size(), 100000u);
    WriteFile(folder / "garbage.ttf", std::string(5000, '\x5a'));
    WriteFile(folder / "empty.ttf", "");
    WriteFile(folder / "header.ttf", bytes.substr(0, 400));
    WriteFile(folder / "Fonts/folder.ttf/x", "");
    std::string real = FileSystem::RealPath(folder.Path());

    struct Case
    {
        std::string path;
        int charset;
        uint64_t source;
        std::string output;
    };
    std::vector<Case> cases = {
        {folder / "garbage.ttf", 0, 0,
         "Loading font \"" + real + "/garbage.ttf\"...\nError: Failed to load font.\n"
         "Error: Failed to load font \"" + real + "/garbage.ttf\"\n"},
        {folder / "empty.ttf", 0, 0,
         "Loading font \"" + real + "/empty.ttf\"...\nError: Failed to load font.\n"
         "Error: Failed to load font \"" + real + "/empty.ttf\"\n"},
        {folder / "header.ttf", 0, 0,
         "Loading font \"" + real + "/header.ttf\"...\nError: Failed to load font.\n"
         "Error: Failed to load font \"" + real + "/header.ttf\"\n"},
        {font, 1, 0,
         "Loading font \"" + font + "\"...\nError: Failed to load font.\nError: Failed to load font \"" + font + "\"\n"},
        {folder / "missing.ttf", 0, 0, "Error: Failed to load font \"" + folder / "missing.ttf" + "\"\n"},
        // A folder is there but cannot be read as a file.
        {folder / "Fonts/folder.ttf", 0, 0,
         "Loading font \"" + real + "/Fonts/folder.ttf\"...\nFailed to read file \"" + real +
             "/Fonts/folder.ttf\".\nError: Failed to load font \"" + real + "/Fonts/folder.ttf\"\n"},
        // With a source the path is kept as given and its number follows the closing quote.
        {"Fonts/Arial.ttf", 0, 5,
         "Loading font \"Fonts/Arial.ttf\"5...\nFailed to read file \"Fonts/Arial.ttf\".\n"
         "Error: Failed to load font \"Fonts/Arial.ttf\"\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        Font* result = reinterpret_cast<Font*>(1);
        std::string out = Output([&] { result = Font::Load(c.path, 12, Font::Smooth, c.charset, 0, c.source); });
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(out, c.output);
    }
    EXPECT_TRUE(driver->assetcache[0].empty());

    // With CreateNew the empty font is kept.
    Font* empty = nullptr;
    Output([&] { empty = Font::Load(folder / "garbage.ttf", 12, Font::Smooth, 0, Asset::CreateNew); });
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->glyphs.empty());
    EXPECT_EQ(empty->GetTextWidth("abc"), 0);
    empty->Release();
}

TEST_F(FontTest, AnAtlasPastTheTextureLimitFailsTheLoad)
{
    struct Case
    {
        int size;
        int limit;
        std::string output;  // empty: it loads
    };
    const std::string failed = "Error: Failed to load font.\n";
    std::vector<Case> cases = {
        {12, 128, ""},
        {24, 128, failed},
        {24, 256, ""},
        {12, 64, failed},
        // Glyphs larger than any atlas are measured, never rendered.
        {20000, 4096, failed},
        {2000, 2048, failed},
        // A size FreeType itself refuses.
        {100000, 16384, "Error: Error setting font size.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " in " << c.limit);
        Font* font = nullptr;
        std::string out = Output([&] { font = ReadFont(DejaVu, c.size, Font::Smooth, c.limit); });
        EXPECT_EQ(out, c.output);
        if (c.output.empty())
        {
            EXPECT_EQ(font->atlassize, c.limit);
        }
        else
        {
            EXPECT_TRUE(font->glyphs.empty());
            EXPECT_EQ(font->atlassize, 0);
            EXPECT_FALSE(font->loading);
        }
        font->Release();
    }
}

TEST_F(FontTest, BitmapAndTinyFontsAreReadByTheirOwnLayout)
{
    // A bitmap font's glyphs arrive as one-bit bitmaps whatever the style asks: they are read bit by
    // bit, 0 or 255, and sub-pixel fonts store them inverted in all three bytes.
    std::string bdf = SourcePath("tests/fuzz/seeds/font/tiny.bdf");
    for (int style : {Font::Pixel, Font::Smooth, Font::LCD})
    {
        SCOPED_TRACE(style);
        // 6 points at 96 dpi is the font's only size, 8 pixels.
        Font* font = ReadFont(bdf, 6, style);
        ASSERT_EQ(font->glyphs.size(), 4u);
        EXPECT_EQ(font->GetHeight(), 7);
        Character* m = font->glyphs['M'];
        EXPECT_EQ(m->width, 7);
        EXPECT_EQ(m->advance, 8);
        int channels = style == Font::LCD ? 3 : 1;
        ASSERT_NE(m->pixels, nullptr);
        ASSERT_EQ(m->pixels->size, 7 * 7 * channels);
        // Rows "82 C6 AA 92 82 82 82": the M's strokes.
        const char* rows[7] = {"X.....X", "XX...XX", "X.X.X.X", "X..X..X", "X.....X", "X.....X", "X.....X"};
        for (int y = 0; y < 7; ++y)
        {
            for (int x = 0; x < 7; ++x)
            {
                int on = rows[y][x] == 'X' ? 255 : 0;
                for (int k = 0; k < channels; ++k)
                {
                    EXPECT_EQ(m->pixels->PeekByte((y * 7 + x) * channels + k), channels == 3 ? 255 - on : on)
                        << x << ", " << y;
                }
            }
        }
        EXPECT_EQ(font->GetTextWidth("Map"), 8 + 6 + 6);
        font->Release();
    }
    std::string out = Output([&] { ReadFont(bdf, 12, Font::Smooth)->Release(); });
    EXPECT_EQ(out, "Error: Error setting font size.\n");

    Font* tiny = ReadFont(SourcePath("tests/fuzz/seeds/font/tiny.ttf"), 48, Font::Smooth);
    EXPECT_EQ(tiny->glyphs.size(), 5u);
    EXPECT_EQ(tiny->atlassize, 128);
    // 48 points is a 64-pixel em; the square "M" is 0.7 em tall.
    EXPECT_NEAR(tiny->GetHeight(), 45, 1);
    EXPECT_EQ(tiny->glyphs['M']->advance, 58);
    tiny->Release();
}
