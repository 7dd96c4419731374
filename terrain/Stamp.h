// A stamp recorded on a terrain: a placement and four values. The terrain keeps stamps and draws
// nothing with them; what they mean is the game's.
#pragma once

#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec4.h"

namespace Morvantis
{
    class Object;

    class Stamp
    {
    public:
        Vec2 position;
        float value = 0;
        Vec2 scale = Vec2(1, 1);
        Vec4 values;
        Mat4 matrix;
        Object* object = nullptr;   // not counted; no engine code sets it
        float radius = 0;           // half the length of scale

        Stamp() {}
        virtual ~Stamp() {}
    };
}
