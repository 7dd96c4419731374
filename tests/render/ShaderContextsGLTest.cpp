// Programs, render textures and the two GL contexts (the window's and the hidden one that draws
// into buffers): a program that ran in a context other than the one current at its deletion is
// kept, since Mesa frees the other context's translation of it at that context's next draw and
// crashes there; a buffer attaches again a texture that moved to new storage.
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/opengl/OpenGL2Shader.h"
#include "support/ContentWindowTest.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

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

// A render texture whose mipmap levels are made for the first time moves to new storage (Mesa); the
// buffer's framebuffer, made in the hidden context, must draw into that storage from its next
// enabling on, whichever context made the levels.
TEST_F(ShaderContexts, ABufferFollowsItsTextureToNewStorage)
{
    OpenWindow("Contexts");
    for (bool inwindow : {true, false})
    {
        SCOPED_TRACE(inwindow ? "levels made in the window's context" : "levels made in the buffer's");
        Buffer* buffer = Buffer::Create(16, 16, 1, false, 0);
        ASSERT_NE(buffer, nullptr);
        Texture* texture = buffer->GetColorTexture(0);
        buffer->SetColor(1, 0, 0, 1);
        buffer->Clear(Buffer::Color);
        if (inwindow)
            context->Enable();
        else
            buffer->Enable();
        ASSERT_TRUE(texture->GenerateMipmaps());
        context->Enable();
        buffer->SetColor(0, 1, 0, 1);
        buffer->Clear(Buffer::Color);
        std::vector<unsigned char> texels(16 * 16 * 4);
        texture->GetPixels(texels.data());
        EXPECT_EQ(texels[0], 0);
        EXPECT_EQ(texels[1], 255);
        // Its levels follow too.
        texture->GenerateMipmaps();
        texture->GetPixels(texels.data(), 1);
        EXPECT_EQ(texels[1], 255);
        buffer->Release();
    }
}
