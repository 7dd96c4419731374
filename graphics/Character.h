// One rendered glyph of a font: its metrics, its bitmap and its place in the font's atlas.
#pragma once

#include "math/Vec4.h"

namespace Morvantis
{
    class Bank;

    class Character
    {
    public:
        int code = 0;
        int bearingx = 0;
        int bearingy = 0;
        int width = 0;
        int height = 0;
        int advance = 0;
        int atlasx = 0;
        int atlasy = 0;
        // Left, top, right and bottom of the glyph's rectangle in the atlas, as fractions of its edge.
        Vec4 texcoords;
        // width x height bytes (x 3 for sub-pixel glyphs), top row first; null for an empty glyph.
        Bank* pixels = nullptr;

        Character();
        virtual ~Character();
        Character(const Character&) = delete;
        Character& operator=(const Character&) = delete;

        virtual Character* Copy();
    };
}
