// The blend modes of 2D drawing and materials.
#pragma once

namespace Morvantis
{
    struct Blend
    {
        static constexpr int Solid = 0;
        static constexpr int Alpha = 1;
        static constexpr int Shade = 2;
        static constexpr int Light = 3;
        static constexpr int Mod2X = 4;
        // Blending on, the blend function left as it was.
        static constexpr int Invisible = 5;
    };
}
