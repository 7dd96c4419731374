// Glyph records.
#include "graphics/Character.h"

#include "core/Bank.h"

namespace Morvantis
{
    Character::Character() {}

    // Each record owns its bitmap, which is null for an empty glyph.
    Character::~Character()
    {
        if (pixels != nullptr) pixels->Release();
    }

    // The bitmap is duplicated rather than shared, so both records can release their own. The new
    // record belongs to the caller, as Font::Copy relies on for its glyph map.
    Character* Character::Copy()
    {
        Character* copy = new Character;
        copy->code = code;
        copy->bearingx = bearingx;
        copy->bearingy = bearingy;
        copy->width = width;
        copy->height = height;
        copy->advance = advance;
        copy->atlasx = atlasx;
        copy->atlasy = atlasy;
        copy->texcoords = texcoords;
        if (pixels != nullptr) copy->pixels = pixels->Copy();
        return copy;
    }
}
