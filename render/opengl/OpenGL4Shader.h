// The shader the OpenGL 4 driver makes: the sectioned file reader, fragment outputs, the bone and
// instance matrix blocks, transform feedback for the culling shaders, the wider sampler set.
#pragma once

#include "render/opengl/OpenGL2Shader.h"

namespace Morvantis
{
    class OpenGL4Shader : public OpenGL2Shader
    {
    public:
        virtual ~OpenGL4Shader();

        // Reads the shader's file (the driver's sections only), then compiles and links. False
        // without a path, when the file cannot be opened or is too large, and when the shader check
        // refuses the program (graphics/ShaderCheck.h).
        bool Reload(int flags) override;
        Shader* Copy() override;
        void GetStandardUniforms() override;
        bool IsSamplerType(unsigned int type) override;
        void BindAttributes() override;
    };
}
