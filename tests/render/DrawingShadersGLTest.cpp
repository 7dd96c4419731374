// The drawing shaders on real OpenGL (Mesa under Xvfb), driven by the DrawRect vertex contract
// alone: the uniforms a 2D operation sets, the quad whose vertex x is the corner index, and a
// 64 x 48 window's back buffer or an off-screen framebuffer. Pixels are probed where geometry puts them.
#include <GL/glew.h>

#include "ShaderSections.h"
#include "core/Bank.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "graphics/Character.h"
#include "graphics/Font.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "support/GLXTestWindow.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    const int W = 64, H = 48;

    typedef std::array<unsigned char, 4> Pixel;

    // A window with a GL context current, the quad surface's arrays and the shaders by name.
    class DrawingShadersGL : public testing::Test
    {
    protected:
        GLXTestWindow gl;
        GLuint vertices = 0, indices = 0;
        std::vector<GLuint> programs;

        void SetUp() override
        {
            gl.Open(W, H, true);
            if (HasFatalFailure()) return;
            ASSERT_EQ(glewInit(), GLEW_OK);

            // The quad surface: vertex x 0 to 3, triangles (0, 1, 2) and (0, 2, 3).
            const float corners[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
            const GLuint triangles[] = {0, 1, 2, 0, 2, 3};
            glGenBuffers(1, &vertices);
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
            glGenBuffers(1, &indices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(triangles), triangles, GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            glViewport(0, 0, W, H);
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }

        void TearDown() override
        {
            if (!gl.display) return;
            for (GLuint program : programs) glDeleteProgram(program);
            if (vertices) glDeleteBuffers(1, &vertices);
            if (indices) glDeleteBuffers(1, &indices);
            gl.Close();
        }

        // Compiles and links "Shaders/Drawing/<name>.shader" as the driver does: attribute 0 is
        // vertex_position, output 0 fragData0, and sampler textureN takes unit N.
        GLuint Program(const std::string& name)
        {
            std::map<std::string, std::string> sources =
                Sections(ReadFile(ContentPath("Shaders/Drawing/" + name + ".shader")));
            GLuint program = glCreateProgram();
            programs.push_back(program);
            for (const auto& [section, stage] :
                 {std::make_pair(std::string("@OpenGL4.Vertex"), GLenum(GL_VERTEX_SHADER)),
                  std::make_pair(std::string("@OpenGL4.Fragment"), GLenum(GL_FRAGMENT_SHADER))})
            {
                GLuint shader = glCreateShader(stage);
                const char* text = sources[section].c_str();
                glShaderSource(shader, 1, &text, nullptr);
                glCompileShader(shader);
                GLint compiled = 0;
                glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
                char log[2048] = {};
                glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
                EXPECT_TRUE(compiled) << name << " " << section << ": " << log;
                glAttachShader(program, shader);
                glDeleteShader(shader);
            }
            glBindAttribLocation(program, 0, "vertex_position");
            glBindFragDataLocation(program, 0, "fragData0");
            glLinkProgram(program);
            GLint linked = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            char log[2048] = {};
            glGetProgramInfoLog(program, sizeof(log), nullptr, log);
            EXPECT_TRUE(linked) << name << ": " << log;
            glUseProgram(program);
            for (int unit = 0; unit < 2; ++unit)
            {
                GLint sampler = glGetUniformLocation(program, ("texture" + std::to_string(unit)).c_str());
                if (sampler >= 0) glUniform1i(sampler, unit);
            }
            return program;
        }

        static void SetMat4(GLuint program, const char* name, const Mat4& m)
        {
            // Rows i, j, k, t become the GLSL matrix's columns.
            const float values[16] = {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w,
                                      m.k.x, m.k.y, m.k.z, m.k.w, m.t.x, m.t.y, m.t.z, m.t.w};
            glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, values);
        }

        // The 2D projection of a context (y down from the top) or of an off-screen buffer.
        static Mat4 Projection(int width, int height, bool backbuffer)
        {
            Mat4 m;
            if (backbuffer) m.SetOrtho(0, float(width), 0, float(height), -1, 1);
            else m.SetOrtho(0, float(width), float(height), 0, -1, 1);
            return m;
        }

        // What a 2D operation sets before drawing the quad surface.
        static void Draw(GLuint program, Mat4 drawmatrix, float x, float y, const std::array<Vec2, 4>& position,
                         const std::array<Vec2, 4>& texcoords, Vec2 offset, const Mat4& projection,
                         const Vec4& color = Vec4(1, 0, 0, 1))
        {
            glUseProgram(program);
            drawmatrix.t.x += x;
            drawmatrix.t.y += y;
            SetMat4(program, "drawmatrix", drawmatrix);
            SetMat4(program, "projectionmatrix", projection);
            glUniform2f(glGetUniformLocation(program, "offset"), offset.x, offset.y);
            float p[8], t[8];
            for (int i = 0; i < 4; ++i)
            {
                p[i * 2] = position[i].x;
                p[i * 2 + 1] = position[i].y;
                t[i * 2] = texcoords[i].x;
                t[i * 2 + 1] = texcoords[i].y;
            }
            glUniform2fv(glGetUniformLocation(program, "position"), 4, p);
            glUniform2fv(glGetUniformLocation(program, "texcoords"), 4, t);
            glUniform4f(glGetUniformLocation(program, "drawcolor"), color.x, color.y, color.z, color.w);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        }

        // DrawRect's fill: corners (0, 0) to (width, height) about the origin, texture (0, 0) to (1, 1).
        static void Rect(GLuint program, float x, float y, float width, float height, bool backbuffer,
                         int targetwidth, int targetheight, const Vec4& color = Vec4(1, 0, 0, 1),
                         const Mat4& drawmatrix = Mat4())
        {
            Draw(program, drawmatrix, x, y, {Vec2(0, 0), Vec2(width, 0), Vec2(width, height), Vec2(0, height)},
                 {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)}, backbuffer ? Vec2(0.5f, -0.5f) : Vec2(0.5f, 0.5f),
                 Projection(targetwidth, targetheight, backbuffer), color);
        }

        // A pixel of the window's back buffer, rows counted from the top.
        static Pixel WindowPixel(int x, int y)
        {
            Pixel p{};
            glReadBuffer(GL_BACK);
            glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
            return p;
        }

        static bool Lit(const Pixel& p) { return p[0] > 0 || p[1] > 0 || p[2] > 0; }

        static GLuint Texture2D(int width, int height, const std::vector<unsigned char>& rgba, GLint filter)
        {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            return texture;
        }
    };
}

TEST_F(DrawingShadersGL, RectanglesOnAContextAndInABuffer)
{
    GLuint primitive = Program("drawprimitive");
    Rect(primitive, 10, 10, 5, 20, true, W, H);
    // The rectangle covers columns 10 to 14 and rows 10 to 29.
    for (auto [x, y, lit] : {std::make_tuple(10, 10, true), std::make_tuple(14, 29, true), std::make_tuple(12, 20, true),
                             std::make_tuple(15, 10, false), std::make_tuple(10, 30, false), std::make_tuple(9, 9, false),
                             std::make_tuple(9, 10, false), std::make_tuple(10, 9, false)})
    {
        EXPECT_EQ(Lit(WindowPixel(x, y)), lit) << x << ", " << y;
    }
    EXPECT_EQ(WindowPixel(10, 10), (Pixel{255, 0, 0, 255}));

    // Half a red over black.
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Rect(primitive, 10, 10, 5, 20, true, W, H, Vec4(1, 0, 0, 0.5f));
    glDisable(GL_BLEND);
    EXPECT_NEAR(WindowPixel(12, 20)[0], 127.5, 1);

    // Turned 90 degrees about (32, 24) as the driver's drawmatrix turns it: the 10 x 2 bar runs
    // down from row 24 to row 33, two columns wide, left of x 32.
    glClear(GL_COLOR_BUFFER_BIT);
    Mat4 turned;
    turned.SetTransform(Vec3(32, 24, 0), Quat(Vec3(0, 0, 90)), Vec3(1, 1, 1));
    Rect(primitive, 0, 0, 10, 2, true, W, H, Vec4(1, 0, 0, 1), turned);
    for (int y = 20; y < 38; ++y)
    {
        std::string row;
        for (int x = 28; x < 36; ++x) row += Lit(WindowPixel(x, y)) ? "X" : ".";
        EXPECT_EQ(row, y >= 24 && y <= 33 ? "..XX...." : "........") << "row " << y;
    }

    // The same rectangle in a 64 x 64 off-screen buffer lands in its texture's row 10: off-screen
    // images are stored top row first, upside down for GL.
    GLuint color = Texture2D(64, 64, std::vector<unsigned char>(64 * 64 * 4, 0), GL_NEAREST);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 64, 64);
    glClear(GL_COLOR_BUFFER_BIT);
    Rect(primitive, 10, 10, 5, 20, false, 64, 64);
    std::vector<unsigned char> texels(64 * 64 * 4);
    glBindTexture(GL_TEXTURE_2D, color);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    auto texel = [&](int x, int row) { return texels[(row * 64 + x) * 4]; };
    EXPECT_EQ(texel(10, 10), 255);
    EXPECT_EQ(texel(14, 29), 255);
    EXPECT_EQ(texel(10, 9), 0);
    EXPECT_EQ(texel(10, 30), 0);
    EXPECT_EQ(texel(15, 10), 0);
    EXPECT_EQ(texel(9, 10), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &color);
}

TEST_F(DrawingShadersGL, ImagesByQuadrantAndCubeMapsAsPanoramas)
{
    // A 2 x 2 image, first row red and green, second blue and white, drawn 20 x 20 at (4, 4).
    GLuint image = Program("drawimage");
    GLuint texture = Texture2D(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}, GL_NEAREST);
    Rect(image, 4, 4, 20, 20, true, W, H, Vec4(1, 1, 1, 1));
    EXPECT_EQ(WindowPixel(8, 8), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(WindowPixel(19, 8), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(WindowPixel(8, 19), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(WindowPixel(19, 19), (Pixel{255, 255, 255, 255}));
    EXPECT_FALSE(Lit(WindowPixel(3, 3)));
    EXPECT_FALSE(Lit(WindowPixel(24, 24)));
    // The drawing colour tints it.
    Rect(image, 4, 4, 20, 20, true, W, H, Vec4(1, 0, 1, 1));
    EXPECT_EQ(WindowPixel(19, 19), (Pixel{255, 0, 255, 255}));
    glDeleteTextures(1, &texture);

    // A cube map with one colour a face, drawn over the window: the middle row looks around the
    // horizon from +Z (left edge) through +X (a quarter) and -Z (the middle); the top row is +Y.
    GLuint panorama = Program("drawimagecubemap");
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    const unsigned char faces[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                       {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
    for (int face = 0; face < 6; ++face)
    {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, faces[face]);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glClear(GL_COLOR_BUFFER_BIT);
    Rect(panorama, 0, 0, W, H, true, W, H, Vec4(1, 1, 1, 1));
    EXPECT_EQ(WindowPixel(1, 24), (Pixel{255, 0, 255, 255}));   // +Z
    EXPECT_EQ(WindowPixel(16, 24), (Pixel{255, 0, 0, 255}));    // +X
    EXPECT_EQ(WindowPixel(32, 24), (Pixel{0, 255, 255, 255}));  // -Z
    EXPECT_EQ(WindowPixel(48, 24), (Pixel{0, 255, 0, 255}));    // -X
    EXPECT_EQ(WindowPixel(32, 0), (Pixel{0, 0, 255, 255}));     // +Y
    EXPECT_EQ(WindowPixel(32, 47), (Pixel{255, 255, 0, 255}));  // -Y
    glDeleteTextures(1, &cube);

    // A volume texture shows its middle slice.
    GLuint volume = Program("drawimagevolume");
    GLuint block = 0;
    glGenTextures(1, &block);
    glBindTexture(GL_TEXTURE_3D, block);
    const unsigned char slices[2][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, slices);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    Rect(volume, 0, 0, 8, 8, true, W, H, Vec4(1, 1, 1, 1));
    Pixel middle = WindowPixel(4, 4);
    EXPECT_NEAR(middle[0], 128, 2);
    EXPECT_NEAR(middle[2], 128, 2);
    glDeleteTextures(1, &block);
}

TEST_F(DrawingShadersGL, TextFromTheFontsAtlas)
{
    // The font's own atlas image and quads, as the driver's text steps draw them at (5, 5), for
    // each style with its shader and the atlas filter it gets.
    struct Case
    {
        int style;
        const char* shader;
        GLint filter;
    };
    for (Case c : {Case{Morvantis::Font::Smooth, "drawtext", GL_LINEAR}, Case{Morvantis::Font::Pixel, "drawtext", GL_NEAREST},
                   Case{Morvantis::Font::LCD, "drawlcdtext", GL_NEAREST}})
    {
        SCOPED_TRACE(c.shader + std::string(" ") + std::to_string(c.style));
        Morvantis::Font* font = new Morvantis::Font;
        font->size = 12;
        font->style = c.style;
        Stream* stream = FileSystem::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(font->Read(stream));
        stream->Release();
        Bank* image = Morvantis::Font::RenderAtlas(font->glyphs, font->atlassize, font->style);
        GLuint atlas = Texture2D(font->atlassize, font->atlassize,
                                 std::vector<unsigned char>(image->buf, image->buf + image->size), c.filter);
        image->Release();

        GLuint text = Program(c.shader);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (const Morvantis::Font::Quad& q : font->Layout("M", 5, 1))
        {
            Draw(text, Mat4(), 5, 5,
                 {Vec2(q.x, q.y), Vec2(q.x + q.width, q.y), Vec2(q.x + q.width, q.y + q.height), Vec2(q.x, q.y + q.height)},
                 {Vec2(q.texcoords.x, q.texcoords.y), Vec2(q.texcoords.z, q.texcoords.y),
                  Vec2(q.texcoords.z, q.texcoords.w), Vec2(q.texcoords.x, q.texcoords.w)},
                 Vec2(0, 0), Projection(W, H, true), Vec4(1, 1, 1, 1));
        }
        glDisable(GL_BLEND);
        // Lit only inside [5, 5 + width) x [5, 5 + height + 2], and both of the M's stems are there.
        int width = font->GetTextWidth("M"), height = font->GetHeight(), lit = 0;
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                if (!Lit(WindowPixel(x, y))) continue;
                ++lit;
                EXPECT_TRUE(x >= 5 && x < 5 + width && y >= 5 && y <= 5 + height + 2) << x << ", " << y;
            }
        }
        EXPECT_GT(lit, 30);
        const Character* m = font->glyphs['M'];
        int middle = 5 + height / 2;
        EXPECT_TRUE(Lit(WindowPixel(5 + m->bearingx, middle)));
        EXPECT_TRUE(Lit(WindowPixel(5 + m->bearingx + m->width - 1, middle)));

        // Upright: a "T" is wide at its top and narrow at its foot.
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        Morvantis::Font::Quad t = font->Layout("T", 5, 1)[0];
        Draw(text, Mat4(), 5, 5,
             {Vec2(t.x, t.y), Vec2(t.x + t.width, t.y), Vec2(t.x + t.width, t.y + t.height), Vec2(t.x, t.y + t.height)},
             {Vec2(t.texcoords.x, t.texcoords.y), Vec2(t.texcoords.z, t.texcoords.y), Vec2(t.texcoords.z, t.texcoords.w),
              Vec2(t.texcoords.x, t.texcoords.w)},
             Vec2(0, 0), Projection(W, H, true), Vec4(1, 1, 1, 1));
        glDisable(GL_BLEND);
        auto litInRow = [&](int y) {
            int count = 0;
            for (int x = 0; x < W; ++x) count += Lit(WindowPixel(x, y)) ? 1 : 0;
            return count;
        };
        int top = 5 + int(t.y), foot = 5 + int(t.y + t.height) - 1;
        EXPECT_GT(litInRow(top), 2 * litInRow(foot)) << top << " " << foot;
        glDeleteTextures(1, &atlas);
        font->Release();
    }
}

TEST_F(DrawingShadersGL, BlitsCopyColourAndDepth)
{
    // A 4 x 4 colour texture, one colour a quadrant, and a depth texture of 0.25 left, 0.75 right.
    std::vector<unsigned char> rgba(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            unsigned char* p = &rgba[(y * 4 + x) * 4];
            p[0] = x < 2 ? 255 : 0;
            p[1] = y < 2 ? 255 : 0;
            p[2] = 0;
            p[3] = 255;
        }
    }
    GLuint color = Texture2D(4, 4, rgba, GL_NEAREST);
    std::vector<float> depths(4 * 4);
    for (int i = 0; i < 16; ++i) depths[i] = i % 4 < 2 ? 0.25f : 0.75f;
    GLuint depth = 0;
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);

    auto depthAt = [](int x, int y) {
        float value = -1;
        glReadPixels(x, H - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
        return value;
    };

    // Colour: the buffer's first row at the top of the window.
    GLuint blitcolor = Program("blitcolor");
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, color);
    Rect(blitcolor, 0, 0, W, H, true, W, H);
    EXPECT_EQ(WindowPixel(2, 2), (Pixel{255, 255, 0, 255}));
    EXPECT_EQ(WindowPixel(60, 2), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(WindowPixel(2, 45), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(WindowPixel(60, 45), (Pixel{0, 0, 0, 255}));

    // Depth only, the colour masked, the depth test passing always.
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glClearDepth(1);
    glClear(GL_DEPTH_BUFFER_BIT);
    GLuint blitdepth = Program("blitdepth");
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glBindTexture(GL_TEXTURE_2D, depth);
    Rect(blitdepth, 0, 0, W, H, true, W, H);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    EXPECT_NEAR(depthAt(2, 20), 0.25f, 0.001f);
    EXPECT_NEAR(depthAt(60, 20), 0.75f, 0.001f);
    EXPECT_FALSE(Lit(WindowPixel(2, 20)));

    // Both at once: colour from unit 0, depth from unit 1.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLuint both = Program("blitcoloranddepth");
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, depth);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, color);
    Rect(both, 0, 0, W, H, true, W, H);
    EXPECT_EQ(WindowPixel(2, 2), (Pixel{255, 255, 0, 255}));
    EXPECT_NEAR(depthAt(2, 2), 0.25f, 0.001f);
    EXPECT_NEAR(depthAt(60, 45), 0.75f, 0.001f);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDeleteTextures(1, &color);
    glDeleteTextures(1, &depth);
}
