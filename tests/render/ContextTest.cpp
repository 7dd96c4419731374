// Contexts from C++: the 2D projection of a window's context and of a host's custom context, and
// the device module's stored values.
#include "render/Context.h"
#include "render/Device.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/CustomContext.h"
#include "render/opengl/Window.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

using namespace Morvantis;

namespace
{
    // Checks that the matrix takes pixels to clip space with y pointing down: x becomes 2x / width
    // - 1 and y becomes 1 - 2y / height. At 64 x 48, pixel (0, 0) goes to (-1, 1), (32, 24) to (0,
    // 0) and (64, 48) to (1, -1).
    void ExpectPixelProjection(const Mat4& m, int width, int height)
    {
        EXPECT_FLOAT_EQ(m.i.x, 2.0f / width);
        EXPECT_FLOAT_EQ(m.j.y, -2.0f / height);
        EXPECT_FLOAT_EQ(m.k.z, 1.0f);
        EXPECT_FLOAT_EQ(m.t.x, -1.0f);
        EXPECT_FLOAT_EQ(m.t.y, 1.0f);
        EXPECT_FLOAT_EQ(m.t.z, 0.0f);
    }

    void ExpectViewport(int width, int height)
    {
        // Starts at -1 so that a query that writes nothing fails the checks instead of passing on
        // leftover values.
        GLint viewport[4] = {-1, -1, -1, -1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], width);
        EXPECT_EQ(viewport[3], height);
    }

    // What the custom context's callbacks record, reached through the data pointer they are
    // handed.
    struct Host
    {
        int enabled = 0;
        int synced = 0;
        int cleared = -1;
    };
}

TEST(Context, ProjectionFollowsTheWindowAtTheNextSync)
{
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    Window* window = Window::Create("Context", 0, 0, 64, 48, Window::Titlebar | Window::Resizable);
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Context::GetCurrent(), context);
    EXPECT_EQ(window->context, context);
    EXPECT_EQ(context->GetClass(), ContextClass);
    EXPECT_EQ(driver->color, Vec4(1, 1, 1, 1));
    ExpectPixelProjection(driver->projectionmatrix, 64, 48);
    ExpectViewport(64, 48);

    window->SetLayout(0, 0, 100, 80);
    // The new size is checked only after Sync, the point at which projection and viewport must
    // have caught up with the window.
    context->Sync();
    ExpectPixelProjection(driver->projectionmatrix, window->GetClientWidth(), window->GetClientHeight());
    EXPECT_EQ(window->GetClientWidth(), 100);
    ExpectViewport(100, 80);
    window->Release();
    // The test never releases the context itself: releasing the window must leave none current.
    EXPECT_EQ(Context::GetCurrent(), nullptr);
}

TEST(Context, CustomContextDrawsThroughTheHostsCallbacks)
{
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    // The host's GL context is the test's own window's.
    Window* window = Window::Create("Host", 0, 0, 64, 48);
    // The callbacks below only count and make no GL context current, so this one has to be there
    // for the GL calls that follow.
    Context* own = Context::Create(window);
    ASSERT_NE(own, nullptr);
    Host host;
    CustomContext* custom = CustomContext::Create(
        &host, [](void*) { return 800; }, [](void*) { return 600; },
        [](void* data) { static_cast<Host*>(data)->enabled++; },
        [](void* data, bool) { static_cast<Host*>(data)->synced++; },
        [](void* data, int mask) { static_cast<Host*>(data)->cleared = mask; });
    // Create has already called the enable callback once, which goes with the custom context being
    // current straight away.
    EXPECT_EQ(host.enabled, 1);
    EXPECT_EQ(Context::GetCurrent(), custom);
    EXPECT_EQ(Buffer::GetCurrent(), custom);
    EXPECT_TRUE(custom->backbuffer);
    // The size comes from the host's callbacks, not from the 64 x 48 window underneath.
    ExpectPixelProjection(driver->projectionmatrix, 800, 600);
    ExpectViewport(800, 600);
    EXPECT_EQ(custom->GetWidth(), 800);
    custom->Clear(Buffer::Color);
    EXPECT_EQ(host.cleared, Buffer::Color);
    custom->Sync();
    EXPECT_EQ(host.synced, 1);
    EXPECT_FALSE(custom->Screenshot(""));
    custom->Release();
    window->Release();
}

TEST(Context, DeviceKeepsItsStoredValues)
{
    EXPECT_EQ(Device::GetOrientation(), Device::Landscape);
    Device::SetOrientation(1);
    EXPECT_EQ(Device::GetOrientation(), 1);
    EXPECT_EQ(Device::GetAcceleration(), Vec3(0, 0, 0));
    // The orientation outlives the test, so it is put back for others in the same process. The
    // checks above are EXPECTs, which let a failing run still get here.
    Device::SetOrientation(Device::Landscape);
}
