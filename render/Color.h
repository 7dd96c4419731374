// The colour slots of the colour setters and getters of entities and materials.
#pragma once

namespace Morvantis
{
    struct Color
    {
        static constexpr int Diffuse = 0;
        static constexpr int Specular = 1;
    };
}
