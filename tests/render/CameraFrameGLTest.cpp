// A camera's frame seen from C++ on the real OpenGL 4 driver: the order of its steps and hooks
// with the GL state each finds, the rule that a render target renders only while something shows
// it, a minimized window's camera left alone, and the editor grid's lines.
#include "entities/Camera.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "render/Buffer.h"
#include "render/opengl/OpenGL4Camera.h"
#include "support/ContentWindowTest.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    std::vector<std::string> steps;

    std::string DepthState()
    {
        GLint function = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &function);
        std::string text = glIsEnabled(GL_DEPTH_TEST) ? " test" : " notest";
        return text + (function == GL_LEQUAL ? " lequal" : function == GL_LESS ? " less" : " other");
    }

    // The renderer's camera with its overridable steps noted, and the GL state they start from.
    class ProbeCamera : public OpenGL4Camera
    {
    public:
        void DrawVisibleEntities() override
        {
            steps.push_back("collect");
            OpenGL4Camera::DrawVisibleEntities();
        }
        void DrawGrid() override
        {
            steps.push_back("grid" + DepthState());
            OpenGL4Camera::DrawGrid();
        }
        void DrawBatches() override
        {
            GLint mode[2] = {0, 0};
            glGetIntegerv(GL_POLYGON_MODE, mode);
            steps.push_back("batches" + DepthState() + (mode[0] == GL_LINE ? " line" : " fill"));
            OpenGL4Camera::DrawBatches();
        }
        void DrawNavMesh() override
        {
            steps.push_back("navmesh");
            OpenGL4Camera::DrawNavMesh();
        }
        void DrawBox(const AABB& box, bool wireframe) override
        {
            if (steps.empty() || steps.back() != "box") steps.push_back("box");
            OpenGL4Camera::DrawBox(box, wireframe);
        }
        void RenderPostEffects(Buffer* output, int source) override
        {
            steps.push_back("effects");
            OpenGL4Camera::RenderPostEffects(output, source);
        }
    };

    void Begin(Entity* camera) { steps.push_back(std::string("begin") + (Camera::current == camera ? " current" : "")); }
    void End(Entity* camera) { steps.push_back(std::string("end") + (Camera::current == camera ? " current" : "")); }
    void Drawn(Entity*) { steps.push_back("draw"); }

    class CameraFrame : public ContentWindowTest
    {
    protected:
        Model* box = nullptr;

        void SetUp() override
        {
            OpenWindow("Frame");
            steps.clear();
            box = Model::Box();
            box->SetPosition(0, 0, 3);
        }

        // Colour of the window's pixel (x, y), top row first.
        std::vector<unsigned char> Pixels()
        {
            std::vector<unsigned char> pixels(size_t(context->GetWidth() * context->GetHeight() * 4));
            context->GetPixels(pixels.data(), Buffer::Color);
            return pixels;
        }
    };
}

// The steps and hooks of one render in order: the begin hooks with the camera current, the entities
// collected (the box's draw hook among them), the grid after the clear with depth testing off and
// the comparison LEQUAL, the opaque batches with depth testing on (as lines in draw mode 2), the
// navigation mesh's debug surfaces and the batches again, the debug boxes over the lit image, the
// end hooks, then the post effects.
TEST_F(CameraFrame, StepsAndHooksRunInTheFrameOrder)
{
    ProbeCamera* camera = new ProbeCamera;
    camera->AddHook(Camera::RenderBeginHook, reinterpret_cast<void*>(&Begin));
    camera->AddHook(Camera::RenderEndHook, reinterpret_cast<void*>(&End));
    box->AddHook(Entity::DrawHook, reinterpret_cast<void*>(&Drawn));
    camera->SetDebugEntityBoxesMode(true);
    camera->SetDebugNavigationMode(true);
    camera->SetDrawMode(2);
    ASSERT_GE(camera->AddPostEffect("Shaders/Drawing/drawimage.shader"), 0);
    world->Render();
    std::vector<std::string> expected = {"begin current", "collect", "draw", "grid notest lequal",
                                         "batches test lequal line", "navmesh", "batches test lequal line",
                                         "box", "end current", "effects"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(Camera::current, nullptr);
    camera->Release();
}

// A camera with a render target renders in a world frame only when its texture was shown in that
// frame or the one before: bound by another camera's render, or drawn in 2D. A new target renders
// once before anything shows it; a target that is no longer colour renders nothing.
TEST_F(CameraFrame, RenderTargetRendersWhileSomethingShowsIt)
{
    Camera* main = Camera::Create();
    Camera* camera = Camera::Create();
    Texture* target = Texture::Create(32, 32);
    ASSERT_NE(target, nullptr);
    camera->SetRenderTarget(target);
    auto renders = [&](int frames, const std::function<void()>& show) {
        int64_t before = camera->frame;
        for (int n = 0; n < frames; ++n)
        {
            world->Render();
            if (show) show();
        }
        return camera->frame - before;
    };
    EXPECT_EQ(renders(3, nullptr), 1);
    // Drawn by the HUD after each frame: shown in it, so the next frame renders.
    EXPECT_EQ(renders(3, [&]() { context->DrawImage(target, 0, 0, 8, 8); }), 2);
    EXPECT_EQ(renders(2, nullptr), 1);
    EXPECT_EQ(renders(2, nullptr), 0);
    // On a box the main camera draws: bound in the same frame, before the target's camera renders.
    Material* material = Material::Create();
    material->SetTexture(target, 0);
    box->SetMaterial(material);
    EXPECT_EQ(renders(3, nullptr), 3);
    // A depth texture takes no colour.
    target->Allocate(32, 32, Texture::Depth);
    EXPECT_EQ(renders(2, nullptr), 0);
    material->Release();
    target->Release();
    camera->Release();
    main->Release();
}

// A camera renders nothing into the window while the window manager reports it minimized (its
// _NET_WM_STATE holds _NET_WM_STATE_HIDDEN), and renders again once the state is gone.
class CameraFrameMinimized : public ContentWindowTest
{
protected:
    Display* display = nullptr;
    Atom state = None, hidden = None;

    void SetUp() override
    {
        // The state atoms exist only once someone made them: made before the engine looks them up.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        state = XInternAtom(display, "_NET_WM_STATE", False);
        hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
        XSync(display, False);
        OpenWindow("Minimized");
    }

    void TearDown() override
    {
        ContentWindowTest::TearDown();
        if (display) XCloseDisplay(display);
    }
};

TEST_F(CameraFrameMinimized, MinimizedWindowIsNotRendered)
{
    Camera* camera = Camera::Create();
    world->Render();
    EXPECT_EQ(camera->frame, 1);
    ::Window handle = ::Window(window->handle);
    XChangeProperty(display, handle, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hidden), 1);
    XSync(display, False);
    // A process whose engine looked the atoms up before anything made them cannot tell.
    if (!window->Minimized()) GTEST_SKIP() << "the window state atoms were looked up before they existed";
    world->Render();
    EXPECT_EQ(camera->frame, 1);
    XDeleteProperty(display, handle, state);
    XSync(display, False);
    world->Render();
    EXPECT_EQ(camera->frame, 2);
    camera->Release();
}

// The editor grid on the ground, seen from above by a camera looking straight down: lines of the
// line colour every cell, the tile edges in the axis colour; from high up with a spacing the view
// cannot tell apart, nothing; nothing either with the grid mode off. Lit and unlit cameras alike;
// an orthographic view adds the line through the world's origin in the editor point colour.
TEST_F(CameraFrame, GridLinesOnTheGround)
{
    box->Hide();
    Camera* camera = Camera::Create();
    camera->SetRotation(90, 0, 0);
    camera->gridcolors[0] = Vec4(0, 1, 0, 1);
    camera->gridcolors[1] = Vec4(1, 0, 0, 1);
    camera->gridcolors[2] = Vec4(0, 0, 1, 1);
    const struct
    {
        bool mode;
        float height, spacing;
        int lighting, projection;
        int green, red, blue;   // the least count of each in the row; -1 for none
    } rows[] = {
        // 64 pixels show 64 / 24 x 5 = 13 cells: a line every 4.8 pixels, one in ten an edge.
        {true, 5, 1, 1, Camera::Perspective, 8, 1, -1},
        {true, 5, 1, 0, Camera::Perspective, 8, 1, -1},
        {false, 5, 1, 1, Camera::Perspective, -1, -1, -1},
        {true, 100, 0.4f, 1, Camera::Perspective, -1, -1, -1},
        // Ten pixels a unit: a line every ten pixels, the origin's line over the edge at x = 0.
        {true, 5, 1, 1, Camera::Orthographic, 4, -1, 1},
    };
    for (const auto& row : rows)
    {
        camera->SetGridMode(row.mode);
        camera->SetGrid(10, row.spacing);
        camera->SetPosition(0, row.height, 0);
        camera->SetLightingMode(row.lighting);
        camera->SetProjectionMode(row.projection);
        camera->SetZoom(row.projection == Camera::Orthographic ? 10 : 1);
        world->Render();
        std::vector<unsigned char> pixels = Pixels();
        int width = context->GetWidth(), height = context->GetHeight();
        int counts[3] = {0, 0, 0};
        // A row just off the screen's middle, where the line z = 0 lies.
        for (int x = 0; x < width; ++x)
        {
            const unsigned char* p = &pixels[size_t(((height / 2 + 2) * width + x) * 4)];
            for (int c = 0; c < 3; ++c)
            {
                if (p[c] > 200 && p[(c + 1) % 3] < 60 && p[(c + 2) % 3] < 60) ++counts[c];
            }
        }
        std::string name = "height " + std::to_string(row.height) + " lighting " + std::to_string(row.lighting) +
                           " projection " + std::to_string(row.projection);
        const int least[3] = {row.red, row.green, row.blue};
        const char* colours[3] = {"red", "green", "blue"};
        for (int c = 0; c < 3; ++c)
        {
            if (least[c] < 0)
                EXPECT_EQ(counts[c], 0) << name << " " << colours[c];
            else
                EXPECT_GE(counts[c], least[c]) << name << " " << colours[c];
        }
    }
    camera->Release();
}

// A lit camera clears its G-buffer's colour only with clear mode bit 1: the next frame in a new
// clear colour shows it with modes 1 and 3, and keeps the last frame's colour with mode 2 (depth
// only). Its normals and material are cleared whatever the mode: the kept colour stays unlit.
TEST_F(CameraFrame, LitCameraClearsAsItsClearModeSays)
{
    box->Hide();
    Camera* camera = Camera::Create();
    const struct
    {
        int mode;
        bool cleared;
    } rows[] = {{3, true}, {1, true}, {2, false}};
    for (const auto& row : rows)
    {
        camera->clearmode = 3;
        camera->SetClearColor(1, 0, 0, 1);
        world->Render();
        camera->clearmode = row.mode;
        camera->SetClearColor(0, 0, 1, 1);
        world->Render();
        std::vector<unsigned char> pixels = Pixels();
        const unsigned char* p = &pixels[0];
        if (row.cleared)
            EXPECT_TRUE(p[0] < 30 && p[2] > 225) << row.mode << ": " << int(p[0]) << " " << int(p[2]);
        else
            EXPECT_TRUE(p[0] > 225 && p[2] < 30) << row.mode << ": " << int(p[0]) << " " << int(p[2]);
    }
    camera->Release();
}
