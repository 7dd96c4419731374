// The blend modes of 2D drawing and materials.
#pragma once

namespace Morvantis
{
    struct Blend
    {
        static const int Solid = 0;
        static const int Alpha = 1;
        static const int Shade = 2;
        static const int Light = 3;
        static const int Mod2X = 4;
        // Blending on, the blend function left as it was.
        static const int Invisible = 5;
    };
}
