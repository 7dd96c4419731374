// Programs and the two GL contexts (the window's and the hidden one that draws into buffers): a
// program that ran in a context other than the one current at its deletion is kept, since Mesa
// frees the other context's translation of it at that context's next draw and crashes there.
#include "graphics/Shader.h"
#include "render/Buffer.h"
#include "render/opengl/OpenGL2Shader.h"
#include "support/ContentWindowTest.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    class ShaderContexts : public ContentWindowTest
    {
    };
}

TEST_F(ShaderContexts, ProgramThatRanInTheOtherContextOutlivesItsShader)
{
    OpenWindow("Contexts");
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    Buffer* buffer = Buffer::Create(16, 16, 1, true, 0);
    ASSERT_NE(buffer, nullptr);
    const struct
    {
        bool linkinbuffer, drawinbuffer;
        bool kept;
    } rows[] = {{true, false, true}, {false, true, true}, {false, false, false}, {true, true, false}};
    for (const auto& row : rows)
    {
        std::string name = std::string(row.linkinbuffer ? "linked in the buffer's context, " : "linked in the window's, ") +
                           (row.drawinbuffer ? "drawn in the buffer" : "drawn in the window");
        // Loaded, drawn, and released where the row says; the release happens where it was drawn.
        if (row.linkinbuffer)
            buffer->Enable();
        else
            context->Enable();
        Shader* shader = Shader::Load("Shaders/Drawing/blitcolor.shader");
        ASSERT_NE(shader, nullptr) << name;
        if (row.drawinbuffer)
            buffer->Enable();
        else
            context->Enable();
        driver->SetShader(shader);
        driver->DrawRect(0, 0, 8, 8);
        driver->SetShader(nullptr);
        unsigned int program = static_cast<OpenGL2Shader*>(shader)->program;
        int kept = OpenGL2Shader::keptprograms;
        shader->Release();
        EXPECT_EQ(OpenGL2Shader::keptprograms - kept, row.kept ? 1 : 0) << name;
        EXPECT_EQ(glIsProgram(program) == GL_TRUE, row.kept) << name;
        // Both contexts go on drawing.
        for (Buffer* target : {static_cast<Buffer*>(buffer), static_cast<Buffer*>(context)})
        {
            target->Enable();
            driver->DrawRect(0, 0, 8, 8);
        }
        glFinish();
    }
    context->Enable();
    buffer->Release();
}
