// The OpenGL helpers, against a real GLX context on the display (Xvfb with Mesa in CI).
#include "render/opengl/OpenGLHelpers.h"
#include "support/GLXTestWindow.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

using namespace Morvantis;

TEST(OpenGLErrorString, Table)
{
    struct Case
    {
        int code;
        std::string text;
    } cases[] = {
        {0, ""},
        {0x500, "GL_INVALID_ENUM"},
        {0x501, "GL_INVALID_VALUE"},
        {0x502, "GL_INVALID_OPERATION"},
        {0x503, "GL_STACK_OVERFLOW"},
        {0x504, "GL_STACK_UNDERFLOW"},
        {0x505, "GL_OUT_OF_MEMORY"},
        {0x506, "GL_INVALID_FRAMEBUFFER_OPERATION_EXT"},
        {1287, "Unknown OpenGL Error: 1287"},
        {-3, "Unknown OpenGL Error: -3"},
    };
    for (auto& c : cases) EXPECT_EQ(OpenGLErrorString(c.code), c.text) << c.code;
}

namespace
{
    // A GLX context current on a small window of the display, for the duration of a test.
    class GLXFixture : public testing::Test
    {
    protected:
        MorvantisTest::GLXTestWindow gl;

        void SetUp() override { gl.Open(64, 64, false); }
        void TearDown() override { gl.Close(); }
    };
}

TEST_F(GLXFixture, GetIntegerReadsSingleValues)
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    EXPECT_GE(size, 1024);
    EXPECT_EQ(OpenGLGetInteger(GL_MAX_TEXTURE_SIZE), size);
    glClearColor(0, 0, 0, 0);
    EXPECT_EQ(OpenGLGetInteger(GL_BLEND), 0);
    glEnable(GL_BLEND);
    EXPECT_EQ(OpenGLGetInteger(GL_BLEND), 1);
    // A parameter with four values stays inside the helper's room and answers the first.
    glViewport(3, 5, 40, 30);
    EXPECT_EQ(OpenGLGetInteger(GL_VIEWPORT), 3);
}

TEST_F(GLXFixture, ErrorStringOfARealError)
{
    while (glGetError() != GL_NO_ERROR) {}
    glEnable(0x1234);
    EXPECT_EQ(OpenGLErrorString(int(glGetError())), "GL_INVALID_ENUM");
    EXPECT_EQ(OpenGLErrorString(int(glGetError())), "");
    OpenGLCheckError();
}
