// The OpenGL 4 shader: the sectioned file reader and the OpenGL 4 bindings around each link.
#include "render/opengl/OpenGL4Shader.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/ShaderCheck.h"
#include "graphics/ShaderFile.h"
#include "graphics/Uniform.h"
#include "render/opengl/OpenGL4GraphicsDriver.h"

#include <GL/glew.h>

namespace Morvantis
{
    OpenGL4Shader::~OpenGL4Shader() {}

    // True means the file was read and allowed, not that a program exists: a stage that fails to
    // compile also ends in true, with the program deleted.
    bool OpenGL4Shader::Reload(int)
    {
        // Tested before Reset, so a shader without a path keeps what it holds.
        if (path.empty()) return false;
        Reset();
        if (sourceid != 0)
            System::Print("Loading shader \"" + path + "\" [" + std::to_string(sourceid) + "]...");
        else
            System::Print("Loading shader \"" + path + "\"...");
        // The file, its bytes and their stream are held until read: memory running out on the way
        // lets them go.
        Held<Stream> stream(FileSystem::OpenAsset(path, sourceid));
        if (!stream) return false;
        // The file is read whole: the engine's own files are known by the hash of their bytes.
        int64_t size = stream->GetSize();
        // Tested on the 64-bit size, before the casts to int below. A negative size takes the same
        // way out.
        if (size < 0 || size > ShaderCheck::MaxFileSize)
        {
            // The shift turns bytes into MiB: 1048576 >> 20 is 1.
            System::Print("Error: Shader file \"" + path + "\" is larger than " +
                          std::to_string(ShaderCheck::MaxFileSize >> 20) + " MiB.");
            return false;
        }
        Held<Bank> bytes(Bank::Create(int(size)));
        stream->Read(bytes->buf, int(size));
        stream.Reset();
        // Taken over the raw bytes and the defines, before the text is split into stages; Copy
        // passes the result on.
        vetted = ShaderCheck::IsEngineProgram(bytes->buf, size_t(size), defines);
        {
            // The inner scope lets the text stream go before the bank it reads from is released.
            Held<BankStream> text(BankStream::Create(bytes, false));
            OpenGL2GraphicsDriver* driver = dynamic_cast<OpenGL2GraphicsDriver*>(owner);
            // Without an owner, or with one that is no OpenGL2GraphicsDriver, the sections are
            // read for GLSL 400; the name falls back to OpenGL4 only without an owner.
            std::string drivername = owner ? owner->GetName() : "OpenGL4";
            int glslversion = driver ? driver->GetGLSLVersion() : 400;
            ShaderFile::Read(text, drivername, glslversion, sources);
        }
        bytes.Reset();

        // A program the check refuses fails its load, rather than coming back without a program.
        if (!MayCompile()) return false;
        for (int stage = 0; stage < StageCount; ++stage)
        {
            // Stages the file does not give are left out; only a missing vertex stage stops the
            // link below.
            if (sources[stage].empty()) continue;
            if (!Compile(stage))
            {
                System::Print("Error: Failed to compile " + ShaderFile::StageName(stage) + " shader.");
                // The first failing stage ends the load, and stages already compiled do not stay
                // behind in a half-built program.
                DeleteProgram();
                return true;
            }
        }
        // A program without a vertex stage is never linked.
        if (stages[Vertex] != 0) Link();
        else DeleteProgram();
        return true;
    }

    Shader* OpenGL4Shader::Copy()
    {
        GraphicsDriver* driver = static_cast<GraphicsDriver*>(owner);
        // Made by the driver when there is one, so that the copy gets the driver's own shader
        // type.
        Shader* copy = driver ? driver->CreateShader() : new OpenGL4Shader;
        copy->path = path;
        for (int stage = 0; stage < StageCount; ++stage) copy->sources[stage] = sources[stage];
        // Without defines an engine file is still the engine's.
        copy->vetted = vetted;
        // A failure here still returns the copy, unlinked: callers get an object either way and
        // cannot tell from the pointer.
        if (!copy->Compile(Vertex)) return copy;
        if (!copy->Compile(Fragment)) return copy;
        for (int stage = Geometry; stage < StageCount; ++stage)
        {
            if (!copy->sources[stage].empty()) copy->Compile(stage);
        }
        copy->Link();
        return copy;
    }

    void OpenGL4Shader::GetStandardUniforms()
    {
        // Instancing is assumed, turned off by a bone block and turned on again by an instance
        // block. A program with only bones ends with false; one with both blocks, or neither, ends
        // with true.
        instancing = true;
        OpenGL4GraphicsDriver* driver = dynamic_cast<OpenGL4GraphicsDriver*>(owner);
        GLuint block = glGetUniformBlockIndex(program, "bonematrices");
        if (block != GL_INVALID_INDEX)
        {
            instancing = false;
            boneblock = true;
            // Buffer and block have to meet at the same binding point: 0 for bones, 1 for
            // instances. The block's link to its point is stored in the program, the buffer's in
            // the context.
            if (driver) glBindBufferBase(GL_UNIFORM_BUFFER, 0, driver->bonematrixbuffer);
            glUniformBlockBinding(program, block, 0);
        }
        block = glGetUniformBlockIndex(program, "instancematrices");
        if (block != GL_INVALID_INDEX)
        {
            instancing = true;
            if (driver) glBindBufferBase(GL_UNIFORM_BUFFER, 1, driver->instancematrixbuffer);
            glUniformBlockBinding(program, block, 1);
        }
        Shader::GetStandardUniforms();
    }

    bool OpenGL4Shader::IsSamplerType(unsigned int type)
    {
        switch (type)
        {
        // GL_INT is accepted too, so a plain integer uniform gets the same answer as a sampler.
        case GL_INT: case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
        case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_BUFFER: case GL_SAMPLER_CUBE_SHADOW: case GL_INT_SAMPLER_2D:
        case GL_INT_SAMPLER_2D_RECT: case GL_INT_SAMPLER_BUFFER: case GL_UNSIGNED_INT_SAMPLER_2D:
        case GL_UNSIGNED_INT_SAMPLER_2D_RECT: case GL_UNSIGNED_INT_SAMPLER_BUFFER: case GL_SAMPLER_2D_MULTISAMPLE:
            return true;
        default: return false;
        }
    }

    // Varyings, fragment outputs and attribute locations take effect at the next link only, so
    // this has to run before the program is linked.
    void OpenGL4Shader::BindAttributes()
    {
        // The vegetation culling shaders write their survivors through transform feedback.
        if (path.find("frustum") != std::string::npos)
        {
            // The match is on any part of the path. The single varying goes to feedback binding 0,
            // the point where OpenGL4InstanceFeedback binds its buffer.
            const GLchar* varyings[] = {"transformfeedback0"};
            glTransformFeedbackVaryings(program, 1, varyings, GL_INTERLEAVED_ATTRIBS);
        }
        // Ties fragData0 to fragData7 to colour outputs 0 to 7; GL ignores names the program does
        // not use.
        for (int n = 0; n < 8; ++n)
            glBindFragDataLocation(program, GLuint(n), ("fragData" + String::FromInt(n)).c_str());
        glBindAttribLocation(program, 8, "vertex_boneweights");
        glBindAttribLocation(program, 9, "vertex_boneindices");
        OpenGL2Shader::BindAttributes();
    }
}
