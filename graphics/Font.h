// The text asset of 2D drawing: a font file rendered at one size into glyphs packed in one atlas.
#pragma once

#include "core/Asset.h"
#include "math/Vec4.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The FreeType face, known here only by name: the font loader is the one file that sees FreeType.
struct FT_FaceRec_;

namespace Morvantis
{
    class Bank;
    class Character;
    class Stream;
    class Texture;

    class Font : public Asset
    {
    public:
        // Glyph styles.
        static constexpr int Pixel = 0;
        static constexpr int Smooth = 1;
        static constexpr int LCD = 2;
        // Character sets.
        static constexpr int English = 0;

        // The characters every font renders, in rendering order.
        static const char* const Alphabet;
        // The atlas edge packing starts from.
        static constexpr int FirstAtlasSize = 128;

        // The uploaded atlas; Reset releases it.
        Texture* atlas = nullptr;
        FT_FaceRec_* face = nullptr;
        int height = 0;
        bool loading = false;
        // The packing cursor: x, the top of the row and the lowest glyph bottom reached so far.
        int cursorx = 0;
        int cursory = 0;
        int cursorbottom = 0;
        std::map<int, Character*> glyphs;
        int style = Smooth;
        int size = 0;
        bool vertical = false;
        int charset = English;
        // The edge of the packed atlas, 0 before packing.
        int atlassize = 0;
        // An atlas that would pass this edge fails the load. The smallest limit an OpenGL 4 driver
        // may have; the loader narrows it to the driver's own.
        int maxtexturesize = 16384;
        // The pixels of the glyphs rendered since the last Reset: past maxtexturesize squared no
        // atlas can hold them, so the loader stops rendering.
        int64_t glyphpixels = 0;

        // One glyph's quad relative to the text's origin, as the driver's DrawQuad takes it.
        struct Quad
        {
            Vec4 texcoords;
            float x, y, width, height;
        };

        Font();
        virtual ~Font();

        static Font* Load(const std::string& path, int size, int style = Smooth, int charset = English, int flags = 0,
                          uint64_t source = 0);
        static Font* Load(Stream* stream, int size, int style = Smooth, int charset = English, int flags = 0);

        std::string GetClassName() override;
        bool Reload(int flags = 0) override;
        void Reset() override;
        Font* Copy() override;

        virtual Character* LoadGlyph(int code);
        virtual bool BuildAtlas();
        virtual void DrawText(const std::string& text, float x, float y, float kerning = 0);
        virtual int GetTextWidth(const std::string& text);
        virtual int GetHeight();
        virtual bool Read(Stream* stream);

        // The quads DrawText draws, for a text at x (which only vertical layout reads) with the
        // kerning factor (0 taken as 1).
        std::vector<Quad> Layout(const std::string& text, float x, float kerning);

        // Places the glyphs in descending code order, 1 pixel apart, doubling the edge from
        // FirstAtlasSize until they fit; 0 when the edge would pass maxedge. Fills each glyph's
        // atlas place and texture coordinates, and the cursor when given.
        static int PackGlyphs(const std::map<int, Character*>& glyphs, int maxedge, int* cursor = nullptr);
        // The RGBA image of edge x edge pixels with every glyph copied to its place: white with the
        // glyph as alpha, or for sub-pixel glyphs their three bytes with alpha 255. Null when the
        // image would not fit a bank.
        static Bank* RenderAtlas(const std::map<int, Character*>& glyphs, int edge, int style);
    };
}
