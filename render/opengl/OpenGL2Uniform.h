// The OpenGL uniform setters: each checks the uniform's GL type (and, for one value, its size of 1)
// before it calls GL on the program that is current.
#pragma once

#include "graphics/Uniform.h"

namespace Morvantis
{
    class OpenGL2Uniform : public Uniform
    {
    public:
        bool SetInt(int value) override;
        bool SetFloat(float value) override;
        bool SetFloat(const float* values, int count) override;
        bool SetVec2(const Vec2& value) override;
        bool SetVec2(const float* values, int count) override;
        bool SetVec3(const Vec3& value) override;
        bool SetVec3(const float* values, int count) override;
        bool SetVec4(const Vec4& value) override;
        bool SetVec4(const float* values, int count) override;
        bool SetMat3(const Mat3& value) override;
        bool SetMat4(const Mat4& value) override;
        bool SetMat4Array(const float* values, int count) override;

    protected:
        // Prints "Error: Uniform "<name>" is not a <kind> value." unless the type is the wanted one.
        bool CheckType(unsigned int wanted, const char* kind);
        // Prints "... does not have a size of 1." for an array.
        bool CheckSingle();
        // True when these floats are what the program already holds; else they are remembered.
        // 2D drawing sends the same corners, colour and projection rectangle after rectangle.
        bool Unchanged(const float* values, int count);

    private:
        static constexpr int CacheFloats = 16;
        float cached[CacheFloats];
        int cachedcount = -1;
    };
}
