// The colour slots of the colour setters and getters of entities and materials.
#pragma once

namespace Morvantis
{
    struct Color
    {
        static const int Diffuse = 0;
        static const int Specular = 1;
    };
}
