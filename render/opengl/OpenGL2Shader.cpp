// The OpenGL body of a shader: stage objects, program, uniform table.
#include "render/opengl/OpenGL2Shader.h"

#include "core/Held.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/ShaderCheck.h"
#include "graphics/ShaderFile.h"
#include "graphics/Uniform.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGLHelpers.h"

#include <GL/glew.h>
#include <GL/glx.h>

#include <algorithm>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // Indexed by stage number, as are stagenames, stages and sources; the tables have to keep
        // the same order.
        const GLenum stagetypes[Shader::StageCount] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER,
                                                       GL_TESS_EVALUATION_SHADER, GL_TESS_CONTROL_SHADER};
        const char* const stagenames[Shader::StageCount] = {"vertex", "fragment", "geometry", "evaluation", "control"};

        // The compiler a verdict holds for: the same program may fare otherwise on another.
        std::string DriverIdentity()
        {
            // One line for each of the four strings, with an empty line where GL returns null, so
            // that a missing string cannot shift the others.
            std::string identity;
            for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION})
            {
                const GLubyte* text = glGetString(name);
                identity += text ? reinterpret_cast<const char*>(text) : "";
                identity += "\n";
            }
            return identity;
        }
    }

    int OpenGL2Shader::keptprograms = 0;

    OpenGL2Shader::OpenGL2Shader() {}

    OpenGL2Shader::~OpenGL2Shader()
    {
        // GL puts off deleting a program that is still in use, so it is unbound before Reset
        // deletes it.
        if (current == this) glUseProgram(0);
        OpenGL2Shader::Reset();
    }

    bool OpenGL2Shader::Reload(int) { return false; }

    Shader* OpenGL2Shader::Copy() { return nullptr; }

    void OpenGL2Shader::ClearUniforms()
    {
        // The table holds one reference to each record, so the records are released before the map
        // forgets them.
        for (auto& entry : uniforms) entry.second->Release();
        uniforms.clear();
        // The base version is named outright: a plain Reset() would dispatch to this class's
        // Reset, which calls ClearUniforms again without end.
        Shader::Reset();
    }

    void OpenGL2Shader::DeleteProgram()
    {
        if (program != 0)
        {
            void* here = glXGetCurrentContext();
            // One foreign context is enough to keep the program. With contexts {A, B} and A
            // current, B differs, so the count goes up and the GL program lives on; with {A}
            // alone, or with none noted, it is deleted at once.
            if (std::any_of(contexts.begin(), contexts.end(), [here](void* context) { return context != here; }))
                ++keptprograms;
            else
                glDeleteProgram(program);
        }
        // The name is dropped in both cases, so a kept program can no longer be reached from this
        // shader.
        program = 0;
        contexts.clear();
        // Back to 0 so that the next program notes its context even if no context change has
        // happened in between.
        notedchange = 0;
    }

    void OpenGL2Shader::NoteContext()
    {
        // Cheap enough to run at each draw: while the change count stands still, the current
        // context is already in the list and the search is skipped.
        if (program == 0 || notedchange == OpenGLContextChanges()) return;
        notedchange = OpenGLContextChanges();
        void* here = glXGetCurrentContext();
        if (std::find(contexts.begin(), contexts.end(), here) == contexts.end()) contexts.push_back(here);
    }

    void OpenGL2Shader::Reset()
    {
        for (unsigned int& object : stages)
        {
            // GL only marks a shader object that is still attached to a program; it goes away once
            // DeleteProgram has let the program go.
            if (object != 0) glDeleteShader(object);
            object = 0;
        }
        DeleteProgram();
        // With the sources gone, a Compile afterwards finds an empty stage and succeeds without
        // making an object.
        for (std::string& source : sources) source.clear();
        ClearUniforms();
    }

    Uniform* OpenGL2Shader::GetUniform(const std::string& name)
    {
        auto found = uniforms.find(name);
        // GL reports an array "bones" as "bones[0]", so a miss on the plain name is tried again
        // with the suffix.
        if (found == uniforms.end()) found = uniforms.find(name + "[0]");
        return found == uniforms.end() ? nullptr : found->second;
    }

    void OpenGL2Shader::Enable()
    {
        // Without a linked program the GL binding stays as it was, yet this shader still becomes
        // the current one.
        if (program != 0) glUseProgram(program);
        Shader::SetCurrent(this);
    }

    void OpenGL2Shader::Disable() { glUseProgram(0); }

    bool OpenGL2Shader::Compile(int stage)
    {
        if (stage < 0 || stage >= StageCount) return false;
        log.clear();
        // The linked program was built from the old stage object, so compiling any stage throws
        // the program and its uniform table away. Link has to run again before the shader can
        // draw.
        ClearUniforms();
        DeleteProgram();
        if (stages[stage] != 0) glDeleteShader(stages[stage]);
        stages[stage] = 0;
        // An empty source means the stage is not used. That counts as success, and Link skips the
        // stage because its object stays 0.
        if (sources[stage].empty()) return true;

        // What a game brings reaches the compiler only once the check allows it: a copy or a
        // script's compile as much as the load.
        if (!MayCompile()) return false;

        GLuint object = glCreateShader(stagetypes[stage]);
        stages[stage] = object;
        // The string has to outlive glShaderSource, which is given a pointer into it; GL makes its
        // own copy during that call.
        std::string text = CompileText(stage);
        const GLchar* pointer = text.c_str();
        glShaderSource(object, 1, &pointer, nullptr);
        glCompileShader(object);
        GLint status = 0;
        glGetShaderiv(object, GL_COMPILE_STATUS, &status);
        if (status == 1) return true;

        // Filled with zeros, so the text is terminated even when GL writes no log.
        std::vector<GLchar> buffer(102400, 0);
        glGetShaderInfoLog(object, GLsizei(buffer.size()), nullptr, buffer.data());
        log = buffer.data();
        if (!log.empty()) System::Print(String::Trim(log));
        System::Print(std::string("Failed to compile ") + stagenames[stage] + " shader.");
        glUseProgram(0);
        glDeleteShader(object);
        // Zeroed so that Link does not attach the deleted object and Reset does not delete it
        // twice.
        stages[stage] = 0;
        return false;
    }

    std::string OpenGL2Shader::CompileText(int stage)
    {
        GraphicsDriver* driver = static_cast<GraphicsDriver*>(owner);
        // The same rule stands in MayCompile, which measures with it. The two have to agree, or
        // the size checked would not be the size of the text that is compiled.
        std::string versionline = driver && driver->version >= 400 ? "#version 400" : "#version 210";
        return ShaderFile::InjectDefines(sources[stage], defines, versionline);
    }

    bool OpenGL2Shader::MayCompile()
    {
        // A vetted shader skips both the size check and the check of its text.
        if (vetted) return true;
        GraphicsDriver* driver = static_cast<GraphicsDriver*>(owner);
        std::string versionline = driver && driver->version >= 400 ? "#version 400" : "#version 210";
        // Measured before it is made: defines put in at every version line could make gigabytes.
        uint64_t total = 0;
        for (int stage = 0; stage < StageCount; ++stage)
        {
            if (!sources[stage].empty()) total += ShaderFile::InjectedSize(sources[stage], defines, versionline);
        }
        // The size is judged for the sum of the used stages, before CompileText builds a single
        // one of them.
        if (!ShaderCheck::AllowSize(path, total)) return false;
        // Empty stages are never compiled.
        ShaderCheck::Program program;
        // The check sees the program as a whole, so compiling one stage submits the text of the
        // others too, exactly as the compiler would get it.
        for (int stage = 0; stage < StageCount; ++stage)
        {
            if (!sources[stage].empty()) program.stages[stage] = CompileText(stage);
        }
        // The culling shaders link with a transform-feedback output (OpenGL4Shader::BindAttributes).
        program.feedback = path.find("frustum") != std::string::npos;
        // Read once, on the first call that gets this far, and then kept for the whole process; a
        // GL context has to be current at that moment.
        static const std::string identity = DriverIdentity();
        return ShaderCheck::Allow(path, program, identity);
    }

    bool OpenGL2Shader::Link()
    {
        log.clear();
        // The new program replaces any earlier one, and the table describes the new one only.
        ClearUniforms();
        // Deleted before the new name is made, while contexts still lists where the old program
        // ran; that list decides whether it may really be deleted.
        DeleteProgram();
        program = glCreateProgram();
        if (program == 0)
        {
            System::Print("Failed to create program.");
            return false;
        }
        // Attribute locations take effect at the next link only, so they are bound before
        // glLinkProgram.
        BindAttributes();
        for (unsigned int object : stages)
        {
            if (object != 0) glAttachShader(program, object);
        }
        glLinkProgram(program);
        // The log is fetched whether or not the link succeeded, so warnings of a good link can be
        // read from log as well.
        std::vector<GLchar> buffer(10240, 0);
        glGetProgramInfoLog(program, GLsizei(buffer.size()), nullptr, buffer.data());
        log = buffer.data();
        GLint status = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status != 1)
        {
            System::Print("Failed to link shader.");
            // No context has been noted for this program yet, so DeleteProgram really deletes it
            // rather than keeping it.
            DeleteProgram();
            return false;
        }
        glUseProgram(program);
        // The link may translate the program for this context already.
        NoteContext();

        GraphicsDriver* driver = static_cast<GraphicsDriver*>(owner);
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        // Without an owning driver there is nobody to create uniform records: the link still
        // succeeds, but the table stays empty and the setters return false.
        for (GLint index = 0; index < count && driver; ++index)
        {
            // Held until the list has it: memory running out on the way lets it go.
            Held<Uniform> uniform(driver->CreateUniform());
            if (!uniform) break;
            GLchar name[1024] = {0};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, GLuint(index), sizeof(name), nullptr, &size, &type, name);
            uniform->name = name;
            uniform->type = type;
            uniform->size = size;
            // GL answers -1 for a uniform that lives in a uniform block, since such a uniform has
            // no location of its own.
            uniform->location = glGetUniformLocation(program, name);
            Uniform*& slot = uniforms[uniform->name];
            // If the name is already in the table, the older record loses its reference before the
            // slot is overwritten.
            if (slot) slot->Release();
            slot = uniform.Give();
        }
        // Both calls work from the finished table, so they come after the loop.
        GetStandardUniforms();
        BindTextureUnits();
        return true;
    }

    void OpenGL2Shader::BindTextureUnits()
    {
        if (program == 0) return;
        glUseProgram(program);
        GraphicsDriver* driver = static_cast<GraphicsDriver*>(owner);
        int units = driver ? driver->GetMaxTextureUnits() : 0;
        // Looks for texture0 to texture31. With 16 units, texture3 is set to 3, while a sampler
        // named texture20 keeps its value and prints the warning.
        for (int n = 0; n < 32; ++n)
        {
            Uniform* uniform = GetUniform("texture" + String::FromInt(n));
            if (!uniform) continue;
            // A uniform that merely has such a name, a vec4 for example, is left alone.
            if (!IsSamplerType(uniform->type)) continue;
            if (n < units) uniform->SetInt(n);
            else System::Print("Warning: Shader texture uniform exceeds hardware maximum.");
        }
    }

    bool OpenGL2Shader::IsSamplerType(unsigned int type)
    {
        // The four sampler enums from GL_SAMPLER_1D to GL_SAMPLER_CUBE (1D, 2D, 3D, cube) are
        // consecutive, so a range test covers them.
        return type == GL_INT || (type >= GL_SAMPLER_1D && type <= GL_SAMPLER_CUBE);
    }

    void OpenGL2Shader::BindAttributes()
    {
        // Each location from 0 to 7 answers to a generic name, and all but 4 to a second one:
        // "attribute3" and "vertex_texcoords1" are both location 3. GL ignores bound names that
        // the shader does not use.
        for (int n = 0; n < 8; ++n) glBindAttribLocation(program, GLuint(n), ("attribute" + String::FromInt(n)).c_str());
        glBindAttribLocation(program, 0, "vertex_position");
        glBindAttribLocation(program, 1, "vertex_normal");
        glBindAttribLocation(program, 2, "vertex_texcoords0");
        glBindAttribLocation(program, 3, "vertex_texcoords1");
        glBindAttribLocation(program, 5, "vertex_color");
        glBindAttribLocation(program, 6, "vertex_binormal");
        glBindAttribLocation(program, 7, "vertex_tangent");
    }

    Uniform* OpenGL2Shader::FindForSetter(const std::string& name, bool arrayname)
    {
        auto found = uniforms.find(name);
        if (found == uniforms.end() && arrayname) found = uniforms.find(name + "[0]");
        // A miss returns before glUseProgram, so setting an unknown name leaves the GL binding
        // untouched.
        if (found == uniforms.end()) return nullptr;
        // Setters act on the current GL program; this one stays bound afterwards.
        glUseProgram(program);
        return found->second;
    }

    Uniform* OpenGL2Shader::FindForGetter(const std::string& name, unsigned int type)
    {
        if (program == 0) return nullptr;
        Uniform* uniform = GetUniform(name);
        // The type has to match exactly and arrays are refused, because the getters read into a
        // buffer for one value. A sampler2D read through GetInt therefore gives 0: its type is
        // GL_SAMPLER_2D, not GL_INT.
        if (!uniform || uniform->type != type || uniform->size != 1) return nullptr;
        return uniform;
    }

    bool OpenGL2Shader::SetInt(const std::string& name, int value)
    {
        Uniform* uniform = FindForSetter(name, true);
        return uniform ? uniform->SetInt(value) : false;
    }

    bool OpenGL2Shader::SetFloat(const std::string& name, float value)
    {
        // One float wants the exact name: for an array "weights" this returns false, while the
        // overload with a count finds "weights[0]".
        Uniform* uniform = FindForSetter(name, false);
        return uniform ? uniform->SetFloat(value) : false;
    }

    bool OpenGL2Shader::SetFloat(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = FindForSetter(name, true);
        return uniform ? uniform->SetFloat(values, count) : false;
    }

    bool OpenGL2Shader::SetVec2(const std::string& name, const Vec2& value)
    {
        Uniform* uniform = FindForSetter(name, false);
        return uniform ? uniform->SetVec2(value) : false;
    }

    bool OpenGL2Shader::SetVec2(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = FindForSetter(name, true);
        return uniform ? uniform->SetVec2(values, count) : false;
    }

    bool OpenGL2Shader::SetVec3(const std::string& name, const Vec3& value)
    {
        Uniform* uniform = FindForSetter(name, false);
        return uniform ? uniform->SetVec3(value) : false;
    }

    bool OpenGL2Shader::SetVec3(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = FindForSetter(name, true);
        return uniform ? uniform->SetVec3(values, count) : false;
    }

    bool OpenGL2Shader::SetVec4(const std::string& name, const Vec4& value)
    {
        // Unlike the one-value setters for Vec2 and Vec3, this one also accepts the plain name of
        // an array.
        Uniform* uniform = FindForSetter(name, true);
        return uniform ? uniform->SetVec4(value) : false;
    }

    bool OpenGL2Shader::SetVec4(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = FindForSetter(name, true);
        return uniform ? uniform->SetVec4(values, count) : false;
    }

    bool OpenGL2Shader::SetMat3(const std::string& name, const Mat3& value)
    {
        Uniform* uniform = FindForSetter(name, false);
        return uniform ? uniform->SetMat3(value) : false;
    }

    bool OpenGL2Shader::SetMat4(const std::string& name, const Mat4& value)
    {
        Uniform* uniform = FindForSetter(name, false);
        return uniform ? uniform->SetMat4(value) : false;
    }

    bool OpenGL2Shader::SetMat4Array(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = FindForSetter(name, true);
        return uniform ? uniform->SetMat4Array(values, count) : false;
    }

    int OpenGL2Shader::GetInt(const std::string& name)
    {
        // The getters return zero on a miss, so a caller cannot tell a missing uniform from one
        // that holds 0; GetUniform can.
        Uniform* uniform = FindForGetter(name, GL_INT);
        if (!uniform) return 0;
        GLint value = 0;
        // The call names the program itself, so reading needs no glUseProgram and leaves the
        // binding alone.
        glGetUniformiv(program, uniform->location, &value);
        return value;
    }

    float OpenGL2Shader::GetFloat(const std::string& name)
    {
        Uniform* uniform = FindForGetter(name, GL_FLOAT);
        if (!uniform) return 0;
        GLfloat value = 0;
        glGetUniformfv(program, uniform->location, &value);
        return value;
    }

    Vec2 OpenGL2Shader::GetVec2(const std::string& name)
    {
        Uniform* uniform = FindForGetter(name, GL_FLOAT_VEC2);
        if (!uniform) return Vec2(0, 0);
        GLfloat v[2] = {0, 0};
        glGetUniformfv(program, uniform->location, v);
        return Vec2(v[0], v[1]);
    }

    Vec3 OpenGL2Shader::GetVec3(const std::string& name)
    {
        Uniform* uniform = FindForGetter(name, GL_FLOAT_VEC3);
        if (!uniform) return Vec3(0, 0, 0);
        GLfloat v[3] = {0, 0, 0};
        glGetUniformfv(program, uniform->location, v);
        return Vec3(v[0], v[1], v[2]);
    }

    Vec4 OpenGL2Shader::GetVec4(const std::string& name)
    {
        Uniform* uniform = FindForGetter(name, GL_FLOAT_VEC4);
        if (!uniform) return Vec4(0, 0, 0, 0);
        GLfloat v[4] = {0, 0, 0, 0};
        glGetUniformfv(program, uniform->location, v);
        return Vec4(v[0], v[1], v[2], v[3]);
    }

    Mat3 OpenGL2Shader::GetMat3(const std::string& name)
    {
        Uniform* uniform = FindForGetter(name, GL_FLOAT_MAT3);
        // A miss gives a default-constructed matrix, as in GetMat4.
        if (!uniform) return Mat3();
        GLfloat m[9] = {0};
        glGetUniformfv(program, uniform->location, m);
        // GL returns the matrix column by column, so m[0] to m[2] are its first column and become
        // the first Vec3.
        return Mat3(Vec3(m[0], m[1], m[2]), Vec3(m[3], m[4], m[5]), Vec3(m[6], m[7], m[8]));
    }

    Mat4 OpenGL2Shader::GetMat4(const std::string& name)
    {
        Uniform* uniform = FindForGetter(name, GL_FLOAT_MAT4);
        if (!uniform) return Mat4();
        GLfloat m[16] = {0};
        glGetUniformfv(program, uniform->location, m);
        return Mat4(m);
    }
}
