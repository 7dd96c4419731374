// The record of one active uniform of a linked GPU program: name, location, type and array size,
// with typed setters that check the type and size first. Drivers implement the setters.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    class Mat3;
    class Mat4;
    class Vec2;
    class Vec3;
    class Vec4;

    class Uniform : public Object
    {
    public:
        int location = -1;
        // The GL type enum and array size as the program reports them (size 1 for a plain uniform).
        unsigned int type = 0;
        int size = 0;
        // As the program reports it: an array's name ends in "[0]".
        std::string name;
        // The last value SetFloat sent, so that an unchanged value costs no call.
        bool floatcached = false;
        float cachedfloat = 0;

        Uniform();
        virtual ~Uniform();

        // Each returns true when the value was sent or was already current; false, with a message,
        // when the type or the size does not fit. Array forms send min(count, size) elements.
        virtual bool SetInt(int value) = 0;
        virtual bool SetFloat(float value) = 0;
        virtual bool SetFloat(const float* values, int count) = 0;
        virtual bool SetVec2(const Vec2& value) = 0;
        virtual bool SetVec2(const float* values, int count) = 0;
        virtual bool SetVec3(const Vec3& value) = 0;
        virtual bool SetVec3(const float* values, int count) = 0;
        virtual bool SetVec4(const Vec4& value) = 0;
        virtual bool SetVec4(const float* values, int count) = 0;
        virtual bool SetMat3(const Mat3& value) = 0;
        virtual bool SetMat4(const Mat4& value) = 0;
        virtual bool SetMat4Array(const float* values, int count) = 0;
    };
}
