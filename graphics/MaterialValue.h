// A named value of a material, sent to a shader by whoever asks for it.
#pragma once

#include "math/Mat4.h"

#include <string>

namespace Morvantis
{
    class MaterialValue
    {
    public:
        // Number of floats held: 0 none, 1 float, 2 to 4 a vector in row i, 9 mat3, 16 mat4.
        static const int None = 0;
        static const int Float = 1;
        static const int Vector2 = 2;
        static const int Vector3 = 3;
        static const int Vector4 = 4;
        static const int Matrix3 = 9;
        static const int Matrix4 = 16;

        std::string name;
        Mat4 value;
        int type = None;

        MaterialValue() {}
        virtual ~MaterialValue() {}
    };
}
