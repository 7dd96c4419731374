// A GPU program asset: five stage sources, the log of the last compile or link, the defines it was
// loaded with, and the engine's standard uniforms, filled in each time the shader is enabled.
// The driver's shader class owns the program and the uniform table.
#pragma once

#include "core/Asset.h"

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Mat3;
    class Mat4;
    class Uniform;
    class Vec2;
    class Vec3;
    class Vec4;

    class Shader : public Asset
    {
    public:
        // Stages.
        static const int Vertex = 0;
        static const int Fragment = 1;
        static const int Geometry = 2;
        static const int Evaluation = 3;
        static const int Control = 4;
        static const int StageCount = 5;

        // The shader last enabled; null at start, when it is destroyed or the driver's shader is cleared.
        static Shader* current;

        // The standard uniforms the program declares, looked up once after each link. They point into
        // the driver's uniform table and own nothing; null where the program lacks the name.
        struct StandardUniforms
        {
            Uniform* texture[32];
            Uniform* isbackbuffer;
            Uniform* entitymatrix;
            Uniform* currenttime;
            Uniform* buffersize;
            Uniform* drawmatrix;
            Uniform* drawcolor;
            Uniform* projectionmatrix;
            Uniform* cameramatrix;
            Uniform* projectioncameramatrix;
            Uniform* cameradrawmode;
            Uniform* cameraprojectionmode;
            Uniform* lightingambient;
            Uniform* cameraposition;
            Uniform* camerarange;
            Uniform* camerazoom;
            Uniform* cameratheta;
            Uniform* prevprojectioncameramatrix;
            Uniform* camerainversematrix;
            Uniform* cameranormalmatrix;
            Uniform* camerainversenormalmatrix;
            Uniform* lightrange;
            Uniform* lightingconeanglescos;
            Uniform* lightdirection;
            Uniform* lightposition;
            Uniform* lightcolor;
            Uniform* lightspecular;
            Uniform* ambientlight;
            Uniform* projectedshadowmappingmatrix;
            Uniform* tessstrength;
            Uniform* clipplane[6];
        };

        std::string sources[StageCount];
        std::string log;
        // Preprocessor lines, each ended by a line feed, put into every stage at compile time.
        std::string defines;
        // The linked program has the "bonematrices" block; batches then feed bones.
        bool boneblock = false;
        // Batches may draw the program instanced (false for a bone program without "instancematrices").
        bool instancing = true;
        // The sources need no check before they are compiled (graphics/ShaderCheck.h): they are an
        // engine shader file's with none or a set of the defines the engine loads it with
        // (graphics/ShaderVariants.h). Reload sets it; changing a source clears it.
        bool vetted = false;
        StandardUniforms standard;

        Shader();
        virtual ~Shader();

        int GetClass() override;
        std::string GetClassName() override;
        void Reset() override;
        // A new uncached shader of the same driver with the path and sources, compiled without defines.
        Shader* Copy() override = 0;

        virtual std::string GetLog();
        virtual Uniform* GetUniform(const std::string& name) = 0;
        virtual void GetStandardUniforms();
        virtual void Enable() = 0;
        virtual void Disable() = 0;
        virtual bool Compile(int stage) = 0;
        virtual bool Link() = 0;
        // Stages outside 0..4 are ignored and read as "".
        virtual void SetSource(const std::string& source, int stage);
        virtual std::string GetSource(int stage);
        virtual bool SetInt(const std::string& name, int value) = 0;
        virtual bool SetFloat(const std::string& name, float value) = 0;
        virtual bool SetFloat(const std::string& name, const float* values, int count) = 0;
        virtual bool SetVec2(const std::string& name, const Vec2& value) = 0;
        virtual bool SetVec2(const std::string& name, const float* values, int count) = 0;
        virtual bool SetVec3(const std::string& name, const Vec3& value) = 0;
        virtual bool SetVec3(const std::string& name, const float* values, int count) = 0;
        virtual bool SetVec4(const std::string& name, const Vec4& value) = 0;
        virtual bool SetVec4(const std::string& name, const float* values, int count) = 0;
        virtual bool SetMat3(const std::string& name, const Mat3& value) = 0;
        virtual bool SetMat4(const std::string& name, const Mat4& value) = 0;
        virtual bool SetMat4Array(const std::string& name, const float* values, int count) = 0;
        virtual int GetInt(const std::string& name) = 0;
        virtual float GetFloat(const std::string& name) = 0;
        virtual Vec2 GetVec2(const std::string& name) = 0;
        virtual Vec3 GetVec3(const std::string& name) = 0;
        virtual Vec4 GetVec4(const std::string& name) = 0;
        virtual Mat3 GetMat3(const std::string& name) = 0;
        virtual Mat4 GetMat4(const std::string& name) = 0;

        // Loads (or finds in the driver's cache under path, or path + "|" + defines) a shader;
        // null when the path cannot be resolved or the file read.
        static Shader* Load(const std::string& path, int flags = 0, const std::string& defines = "",
                            uint64_t source = 0);
        // A new empty shader of the current driver, uncached.
        static Shader* Create();
        static Shader* GetCurrent();
        // Makes the shader current and uploads its standard uniforms; run by Enable.
        static void SetCurrent(Shader* shader);
    };
}
