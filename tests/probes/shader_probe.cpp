// Loads the shader file named by argv[1] on the real driver and prints the GLSL version and what
// each stage's source became, one "stage N:" block each, then whether a program linked.
#include "graphics/Shader.h"
#include "graphics/ShaderCheck.h"
#include "render/opengl/OpenGL2Shader.h"
#include "render/opengl/OpenGL4GraphicsDriver.h"
#include "render/opengl/OpenGL4ShaderCheck.h"

#include <cstdio>
#include <cstring>

using namespace Morvantis;

int main(int argc, char** argv)
{
    // Like the player, the probe is its own shader check's helper.
    if (argc == 2 && std::strcmp(argv[1], ShaderCheck::HelperArgument) == 0) OpenGL4ShaderCheck::Run();
    ShaderCheck::helper = "/proc/self/exe";
    if (argc < 2) return 2;
    OpenGL2GraphicsDriver* driver = static_cast<OpenGL2GraphicsDriver*>(GraphicsDriver::GetCurrent());
    std::printf("glsl %d\n", driver->GetGLSLVersion());
    Shader* shader = Shader::Load(argv[1]);
    if (!shader) return 1;
    for (int stage = 0; stage < Shader::StageCount; ++stage)
        std::printf("stage %d:[%s]\n", stage, shader->GetSource(stage).c_str());
    std::printf("program %d\n", static_cast<OpenGL2Shader*>(shader)->program != 0);
    return 0;
}
