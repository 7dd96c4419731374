// The OpenGL uniform setters.
#include "render/opengl/OpenGL2Uniform.h"

#include "core/System.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

namespace Morvantis
{
    bool OpenGL2Uniform::CheckType(unsigned int wanted, const char* kind)
    {
        // The setters return false on a mismatch before any GL call, because a glUniform call of
        // the wrong type would only raise a GL error and leave the uniform as it was.
        if (type == wanted) return true;
        System::Print("Error: Uniform \"" + name + "\" is not a " + kind + " value.");
        return false;
    }

    bool OpenGL2Uniform::CheckSingle()
    {
        if (size == 1) return true;
        System::Print("Error: Uniform \"" + name + "\" does not have a size of 1.");
        return false;
    }

    // The cache is shared by the single and the array setter of a vector type, so a value sent
    // through one is recognised by the other. The floats are recorded before the caller has sent
    // them: a caller that gets false must go on to its glUniform call, or the next identical value
    // would be skipped though GL never received it.
    bool OpenGL2Uniform::Unchanged(const float* values, int count)
    {
        if (count > CacheFloats)
        {
            // No valid count equals -1, so after an upload too long to remember, the next short
            // one is sent. Four vec4 values make 16 floats and still fit; five make 20 and end up
            // here.
            cachedcount = -1;
            return false;
        }
        // Bitwise, so a NaN sent once is not sent again either.
        size_t bytes = sizeof(float) * size_t(count);
        // The count must match too. After eight floats were sent, their first four alone are sent
        // again and become the new record.
        if (cachedcount == count && std::memcmp(cached, values, bytes) == 0) return true;
        std::memcpy(cached, values, bytes);
        cachedcount = count;
        return false;
    }

    bool OpenGL2Uniform::SetInt(int value)
    {
        switch (type)
        {
        // Samplers are accepted because GL sets them with glUniform1i, the value being the texture
        // unit to read from.
        case GL_INT: case GL_BOOL: case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
        case GL_SAMPLER_2D_MULTISAMPLE: break;
        default: System::Print("Error: Uniform \"" + name + "\" is not an integer value."); return false;
        }
        if (!CheckSingle()) return false;
        glUniform1i(location, value);
        return true;
    }

    bool OpenGL2Uniform::SetFloat(float value)
    {
        // The checks come before the cache test, so a wrong type or an array returns false even
        // for a repeated value.
        if (!CheckType(GL_FLOAT, "float") || !CheckSingle()) return false;
        // The hot path of per-frame uniforms: an unchanged value (never a NaN) is not sent again.
        if (floatcached && value == cachedfloat) return true;
        cachedfloat = value;
        // Until the first send, cachedfloat holds nothing to compare with; this flag keeps it from
        // being read before then.
        floatcached = true;
        glUniform1f(location, value);
        return true;
    }

    bool OpenGL2Uniform::SetFloat(const float* values, int count)
    {
        if (count <= 0) return false;
        if (!CheckType(GL_FLOAT, "float")) return false;
        // The count is cut to the size of the array: 10 values for a uniform of size 4 send the
        // first 4.
        glUniform1fv(location, std::min(count, size), values);
        return true;
    }

    bool OpenGL2Uniform::SetVec2(const Vec2& value)
    {
        if (!CheckType(GL_FLOAT_VEC2, "vec2") || !CheckSingle()) return false;
        const float v[2] = {value.x, value.y};
        if (Unchanged(v, 2)) return true;
        glUniform2f(location, value.x, value.y);
        return true;
    }

    bool OpenGL2Uniform::SetVec2(const float* values, int count)
    {
        if (count <= 0) return false;
        if (!CheckType(GL_FLOAT_VEC2, "vec2")) return false;
        // Only the floats that will be sent are compared. With a size of 3 and a count of 5, that
        // is 6 floats, and a change in the last two vectors causes no upload.
        if (Unchanged(values, 2 * std::min(count, size))) return true;
        glUniform2fv(location, std::min(count, size), values);
        return true;
    }

    bool OpenGL2Uniform::SetVec3(const Vec3& value)
    {
        if (!CheckType(GL_FLOAT_VEC3, "vec3") || !CheckSingle()) return false;
        const float v[3] = {value.x, value.y, value.z};
        if (Unchanged(v, 3)) return true;
        glUniform3f(location, value.x, value.y, value.z);
        return true;
    }

    bool OpenGL2Uniform::SetVec3(const float* values, int count)
    {
        if (count <= 0) return false;
        if (!CheckType(GL_FLOAT_VEC3, "vec3")) return false;
        if (Unchanged(values, 3 * std::min(count, size))) return true;
        glUniform3fv(location, std::min(count, size), values);
        return true;
    }

    bool OpenGL2Uniform::SetVec4(const Vec4& value)
    {
        if (!CheckType(GL_FLOAT_VEC4, "vec4") || !CheckSingle()) return false;
        const float v[4] = {value.x, value.y, value.z, value.w};
        if (Unchanged(v, 4)) return true;
        glUniform4f(location, value.x, value.y, value.z, value.w);
        return true;
    }

    bool OpenGL2Uniform::SetVec4(const float* values, int count)
    {
        if (count <= 0) return false;
        if (!CheckType(GL_FLOAT_VEC4, "vec4")) return false;
        if (Unchanged(values, 4 * std::min(count, size))) return true;
        glUniform4fv(location, std::min(count, size), values);
        return true;
    }

    bool OpenGL2Uniform::SetMat3(const Mat3& value)
    {
        if (!CheckType(GL_FLOAT_MAT3, "mat3") || !CheckSingle()) return false;
        // GL reads the floats column by column when transpose is GL_FALSE, so i, j and k become
        // the three columns.
        const float m[9] = {value.i.x, value.i.y, value.i.z, value.j.x, value.j.y,
                            value.j.z, value.k.x, value.k.y, value.k.z};
        glUniformMatrix3fv(location, 1, GL_FALSE, m);
        return true;
    }

    bool OpenGL2Uniform::SetMat4(const Mat4& value)
    {
        if (!CheckType(GL_FLOAT_MAT4, "mat4") || !CheckSingle()) return false;
        // Columns again, with t as the fourth: a translation lies in floats 12 to 14, where GL
        // expects it. The 16 floats just fill the cache.
        const float m[16] = {value.i.x, value.i.y, value.i.z, value.i.w, value.j.x, value.j.y, value.j.z, value.j.w,
                             value.k.x, value.k.y, value.k.z, value.k.w, value.t.x, value.t.y, value.t.z, value.t.w};
        if (Unchanged(m, 16)) return true;
        glUniformMatrix4fv(location, 1, GL_FALSE, m);
        return true;
    }

    bool OpenGL2Uniform::SetMat4Array(const float* values, int count)
    {
        if (count <= 0) return false;
        if (!CheckType(GL_FLOAT_MAT4, "mat4")) return false;
        // Here count is in matrices, so values must hold 16 floats for each one sent.
        glUniformMatrix4fv(location, std::min(count, size), GL_FALSE, values);
        return true;
    }
}
