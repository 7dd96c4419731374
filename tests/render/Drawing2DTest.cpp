// 2D drawing calls that scripts do not reach, from C++ on a 64 x 48 window with the engine's content
// as the working folder: tiled images, shadowed text and rectangles with their own colours.
#include "graphics/Texture.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2GraphicsDriver.h"
#include "render/opengl/Window.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    class Drawing2D : public ::testing::Test
    {
    protected:
        GraphicsDriver* driver = nullptr;
        Window* window = nullptr;
        Context* context = nullptr;
        std::string folder;

        void SetUp() override
        {
            char here[4096];
            folder = getcwd(here, sizeof(here)) ? here : ".";
            ASSERT_EQ(chdir(MorvantisTest::ContentPath("").c_str()), 0);
            driver = GraphicsDriver::GetCurrent();
            window = Window::Create("Drawing", 0, 0, 64, 48);
            context = Context::Create(window);
            ASSERT_NE(context, nullptr);
            if (!static_cast<OpenGL2GraphicsDriver*>(driver)->quadsurface) GTEST_SKIP() << "the driver's drawing surfaces are not built";
        }

        void TearDown() override
        {
            if (window) window->Release();
            driver->SetBlendMode(Blend::Solid);
            driver->SetColor(1, 1, 1, 1);
            if (chdir(folder.c_str()) != 0) ADD_FAILURE();
        }

        // The window's pixels, top row first, RGBA.
        std::vector<unsigned char> Frame()
        {
            std::vector<unsigned char> pixels(64 * 48 * 4);
            context->GetPixels(pixels.data(), Buffer::Color);
            return pixels;
        }

        static bool Is(const std::vector<unsigned char>& f, int x, int y, int r, int g, int b)
        {
            const unsigned char* p = f.data() + (y * 64 + x) * 4;
            return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
        }
    };
}

// One texel a pixel from the target's top-left corner, repeated: with either filter, on the window
// and in a buffer, every 4 x 4 block holds the texture's one red texel at its top-left pixel, unmixed.
TEST_F(Drawing2D, TileImageRepeatsEveryTextureWidth)
{
    Texture* texture = Texture::Create(4, 4);
    std::vector<unsigned char> texels(4 * 4 * 4, 0);
    texels[0] = 255;
    texels[3] = 255;
    texture->SetPixels(texels.data());
    Buffer* buffer = Buffer::Create(64, 48, 1, false, 0);
    ASSERT_NE(buffer, nullptr);
    for (int filter : {Texture::Pixel, Texture::Smooth})
        for (Buffer* target : {static_cast<Buffer*>(context), buffer})
        {
            texture->SetFilter(filter);
            Buffer::SetCurrent(target);
            driver->TileImage(texture);
            std::vector<unsigned char> f(64 * 48 * 4);
            target->GetPixels(f.data(), Buffer::Color);
            int wrong = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                {
                    bool red = x % 4 == 0 && y % 4 == 0;
                    wrong += !Is(f, x, y, red ? 255 : 0, 0, 0);
                }
            EXPECT_EQ(wrong, 0) << "filter " << filter << (target == buffer ? " in the buffer" : " on the window");
        }
    Buffer::SetCurrent(context);
    buffer->Release();
    texture->Release();
}

TEST_F(Drawing2D, ShadowedTextLeavesWhite)
{
    driver->SetColor(0.5f, 0.5f, 0.5f, 1);
    context->Clear();
    driver->SetColor(1, 0, 0, 1);
    context->SetBlendMode(Blend::Alpha);
    context->DrawShadowedText("M", 5, 5);
    EXPECT_EQ(context->GetColor(), Vec4(1, 1, 1, 1));
    std::vector<unsigned char> f = Frame();
    // Bright letter pixels with a dark shadow pixel below and right, on the grey.
    auto bright = [&](int x, int y) { return f[(y * 64 + x) * 4] > 200 && f[(y * 64 + x) * 4 + 1] > 200; };
    auto dark = [&](int x, int y) { return f[(y * 64 + x) * 4] < 60 && f[(y * 64 + x) * 4 + 1] < 60; };
    int shadowed = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (bright(x, y) && dark(x + 1, y + 1)) ++shadowed;
    EXPECT_GT(shadowed, 3);
}

TEST_F(Drawing2D, PrimitivesTakeTheirOwnColours)
{
    const float rectangles[8] = {2, 2, 4, 4, 20, 10, 3, 5};
    const float colors[8] = {1, 0, 0, 1, 0, 0, 1, 1};
    driver->DrawPrimitive(rectangles, colors, 2);
    std::vector<unsigned char> f = Frame();
    EXPECT_TRUE(Is(f, 2, 2, 255, 0, 0));
    EXPECT_TRUE(Is(f, 5, 5, 255, 0, 0));
    EXPECT_TRUE(Is(f, 6, 6, 0, 0, 0));
    EXPECT_TRUE(Is(f, 20, 10, 0, 0, 255));
    EXPECT_TRUE(Is(f, 22, 14, 0, 0, 255));
    EXPECT_TRUE(Is(f, 23, 14, 0, 0, 0));
}
