// The OpenGL body of a shader: one GL shader object per stage, the program, and the table of its
// active uniforms by name; compiling, linking, setting and reading uniforms by name.
#pragma once

#include "graphics/Shader.h"

#include <map>
#include <string>
#include <vector>

namespace Morvantis
{
    class OpenGL2Shader : public Shader
    {
    public:
        // Name as GL reports it (an array under name + "[0]") -> record, one reference each.
        std::map<std::string, Uniform*> uniforms;
        unsigned int stages[StageCount] = {0, 0, 0, 0, 0};
        unsigned int program = 0;

        OpenGL2Shader();
        virtual ~OpenGL2Shader();

        bool Reload(int flags) override;
        void Reset() override;
        Shader* Copy() override;
        Uniform* GetUniform(const std::string& name) override;
        void Enable() override;
        void Disable() override;
        bool Compile(int stage) override;
        bool Link() override;
        bool SetInt(const std::string& name, int value) override;
        bool SetFloat(const std::string& name, float value) override;
        bool SetFloat(const std::string& name, const float* values, int count) override;
        bool SetVec2(const std::string& name, const Vec2& value) override;
        bool SetVec2(const std::string& name, const float* values, int count) override;
        bool SetVec3(const std::string& name, const Vec3& value) override;
        bool SetVec3(const std::string& name, const float* values, int count) override;
        bool SetVec4(const std::string& name, const Vec4& value) override;
        bool SetVec4(const std::string& name, const float* values, int count) override;
        bool SetMat3(const std::string& name, const Mat3& value) override;
        bool SetMat4(const std::string& name, const Mat4& value) override;
        bool SetMat4Array(const std::string& name, const float* values, int count) override;
        int GetInt(const std::string& name) override;
        float GetFloat(const std::string& name) override;
        Vec2 GetVec2(const std::string& name) override;
        Vec3 GetVec3(const std::string& name) override;
        Vec4 GetVec4(const std::string& name) override;
        Mat3 GetMat3(const std::string& name) override;
        Mat4 GetMat4(const std::string& name) override;

        // Notes the current GL context as one the program has run in (linked or drawn).
        void NoteContext();
        // Gives every "textureN" sampler its unit N; run after each link.
        void BindTextureUnits();
        // Whether a uniform of the GL type takes a texture unit: int and the OpenGL 2 samplers.
        virtual bool IsSamplerType(unsigned int type);
        // Binds the vertex attribute names to their locations before each link.
        virtual void BindAttributes();
        // The text the compiler gets for a stage: its source with the defines put in.
        std::string CompileText(int stage);
        // Whether the program's stages may go to the compiler in this process: vetted ones always,
        // others when the shader check allows them (it prints why not).
        bool MayCompile();

        // The GL contexts the program has been linked or drawn in. Mesa keeps a program's translated
        // code per context, and code of a context other than the deleting one is freed later, at
        // that context's next draw, which crashes llvmpipe and softpipe (Mesa 22.3) once the context
        // has drawn since. Such a program is kept until the GL contexts go instead.
        std::vector<void*> contexts;
        // The count of context changes under which the current context was last noted (0: none).
        unsigned int notedchange = 0;
        // The programs kept that way.
        static int keptprograms;

    protected:
        // Empties the uniform table and the standard references (they describe the program).
        void ClearUniforms();
        void DeleteProgram();
        // The uniform of the name only, or of the name and then name + "[0]"; the program made current.
        Uniform* FindForSetter(const std::string& name, bool arrayname);
        // The uniform of the name (or name + "[0]") when it has the type and a size of 1.
        Uniform* FindForGetter(const std::string& name, unsigned int type);
    };
}
