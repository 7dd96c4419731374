// The window, the driver and the 2D constant tables as a game's script sees them, through the
// player under Xvfb.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

using namespace MorvantisTest;

namespace
{
    const std::string DriverLines = "Initializing OpenGL4 graphics driver...\nOpenGL version 450\nGLSL version 450\n"
                                    "Device: llvmpipe";
}

TEST(WindowScript, CreateCurrentAndQueries)
{
    GameRun run;
    run.Script(R"(
local w = Window:Create()
print("default", Window:GetCurrent() == w, w:GetClientWidth(), w:GetClientHeight(), w:GetX(), w:GetY(), w:GetHidden())
local h, title = Window:Create("Other", 5, 6, 64, 48, Window.Hidden)
print("hidden", title, h:GetHidden(), Window:GetCurrent() == w)
print("outside", w:KeyDown(-1), w:KeyDown(256), w:KeyHit(300), w:MouseDown(0), w:MouseHit(4), w:MouseHit(), w:MouseDown())
w:SetMousePosition(10.5, 20.4)
local p = w:GetMousePosition()
p.x = 99
local q = w:GetMousePosition()
print("pointer", q.x, q.y, q.z)
w:SetMousePosition(3.4, 4.6, 7)
q = w:GetMousePosition()
print("pointer3", q.x, q.y, q.z)
w:Maximize()
w:Minimize()
w:Restore()
h:Show()
print("shown", h:GetHidden())
print("manager", w:Maximized(), w:Minimized(), w:Closed())
print("platform", w:MouseX(), w:MouseY(), w:MouseZ(), w:TouchDown(0), w:TouchHit(0), w:GetTouchPosition(0).x)
w:HideMouse() w:ShowMouse() w:FlushKeys() w:FlushMouse()
w:SetLayout(0, 0, 160, 120)
print("constants", Window.Titlebar, Window.Resizable, Window.Center, Window.Hidden, Window.FullScreen, Window.Fullscreen, Window.VRDisplay)
print("blend", Blend.Solid, Blend.Alpha, Blend.Shade, Blend.Light, Blend.Mod2X, Blend.Invisible, Color.Diffuse, Color.Specular)
print("wrong", pcall(Window.Create, Window, {}))
)");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\ndefault\ttrue\t1024\t768\t0\t0\tfalse\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nhidden\tOther\ttrue\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nshown\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\noutside\tfalse\tfalse\tfalse\tfalse\tfalse\tfalse\tfalse\n")) << r.output;
    EXPECT_TRUE(Has(r, "\npointer\t11\t20\t0\n")) << r.output;
    EXPECT_TRUE(Has(r, "\npointer3\t3\t5\t0\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nmanager\tfalse\tfalse\tfalse\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nplatform\t0\t0\t0\tfalse\tfalse\t0\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nconstants\t1\t2\t16\t32\t64\t64\t128\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nblend\t0\t1\t2\t3\t4\t5\t0\t1\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nwrong\tfalse\terror in function 'Create'.")) << r.output;
    // Windows alone do not start the driver.
    EXPECT_FALSE(Has(r, "Initializing OpenGL4")) << r.output;
}

TEST(WindowScript, DriverStartsOnceOnFirstUse)
{
    GameRun run;
    run.Script(R"(
local d = GraphicsDriver:GetCurrent()
print("name", d:GetName(), tolua.type(d), GraphicsDriver:GetCurrent() == d)
d:SetBlendMode(Blend.Alpha)
print("es2", type(OpenGLES2GraphicsDriver), getmetatable(OpenGLES2GraphicsDriver) == GraphicsDriver)
print("current", Window:GetCurrent())
)");
    RunResult r = run.Run();
    EXPECT_EQ(r.status, 0) << r.output;
    size_t at = r.output.find(DriverLines);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Initializing OpenGL4", at + 1), std::string::npos) << r.output;
    EXPECT_TRUE(Has(r, ")\nname\tOpenGL4\tGraphicsDriver\ttrue\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nes2\ttable\ttrue\n")) << r.output;
    // The driver's hidden windows never become the current window.
    EXPECT_TRUE(Has(r, "\ncurrent\tnil\n")) << r.output;
}

TEST(WindowScript, DriverRefusalsEndThePlayer)
{
    struct Case
    {
        std::map<std::string, std::string> env;
        std::vector<std::string> lines;
    } cases[] = {
        {{{"MESA_GL_VERSION_OVERRIDE", "3.3COMPAT"}, {"MESA_GLSL_VERSION_OVERRIDE", "330"}},
         {"\nInitializing OpenGL4 graphics driver...\nOpenGL version 330\nGLSL version 330\nDevice: llvmpipe",
          ")\nstarted\n"}},
        {{{"MESA_GL_VERSION_OVERRIDE", "3.3COMPAT"}, {"MESA_GLSL_VERSION_OVERRIDE", "130"}},
         {"\nOpenGL version 330\nGLSL version 130\nDevice: llvmpipe",
          ")\nWarning: Running in experimental OpenGL 3.0 fallback for Intel graphics.\n"
          "Error: OpenGL4 graphics driver is not supported.\n"
          "Error: Failed to initialize graphics.  Please ensure your graphics hardware is compatible and install "
          "new graphics drivers.\n"}},
        {{{"DISPLAY", ""}}, {"\nInitializing OpenGL4 graphics driver...\nError: Failed to open X display.\n"}},
    };
    for (const Case& c : cases)
    {
        GameRun run;
        run.Script("GraphicsDriver:GetCurrent() print('started')\n");
        RunResult r = run.Run({}, "", 60, c.env);
        bool started = c.lines.back() == ")\nstarted\n";
        EXPECT_EQ(r.status, started ? 0 : 1) << r.output;
        for (const std::string& line : c.lines) EXPECT_TRUE(Has(r, line)) << line << "\n" << r.output;
        EXPECT_EQ(Has(r, "\nstarted\n"), started) << r.output;
    }
}

namespace
{
    // A window of the display by its title, 0 when none has it.
    ::Window FindWindow(Display* display, const std::string& title)
    {
        ::Window root, parent, *children = nullptr, found = 0;
        unsigned int count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count && !found; ++i)
        {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name)
            {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    // The X errors of the test's own calls (a window gone with a game that died), so that they fail
    // the test rather than end the whole test program, as Xlib's default handlers do.
    std::string xerrors;
    int KeepXError(Display* display, XErrorEvent* error)
    {
        char text[256] = "";
        XGetErrorText(display, error->error_code, text, sizeof(text));
        xerrors += std::string("X error: ") + text + "\n";
        return 0;
    }
    bool xlost = false;
    int KeepXIOError(Display*)
    {
        xlost = true;
        return 0;
    }
    void GoOnAfterXIOError(Display*, void*) {}

    // Pointer events sent to a window, as an input tool sends them.
    void SendPointer(Display* display, ::Window window, int type, int x, int y)
    {
        XEvent event{};
        event.type = type;
        if (type == MotionNotify)
        {
            event.xmotion.window = window;
            event.xmotion.root = DefaultRootWindow(display);
            event.xmotion.x = x;
            event.xmotion.y = y;
            event.xmotion.same_screen = True;
            XSendEvent(display, window, True, PointerMotionMask, &event);
        }
        else
        {
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow(display);
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.button = Button1;
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.same_screen = True;
            XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
    }
}

// The guide's click from outside the game (docs/scripting.md, Without a screen): the player reads its
// window's input once a frame, so a press held past a frame reaches the default GUI's button, a
// press and release within one frame never do, and two clicks within one frame are one hit. The game
// and the test take turns: the game waits between two frames until the test has sent its events.
TEST(WindowScript, AClickHeldPastAFrameReachesTheDefaultGUI)
{
    TempFolder flags;
    const std::string title = "Click " + flags.Path();
    GameRun run;
    run.Script(R"(local flags = ')" + flags.Path() + R"(/'
local function flag(name) io.open(flags .. name, 'w'):close() end
local function waitfor(name) while FileSystem:GetFileType(flags .. name) == 0 do Time:Delay(5) end end
local window = Window:Create(')" + title + R"(', 0, 0, 320, 240)
local context = Context:Create(window)
local save = Button:Create('Save', 20, 20, 100, 30)
local function frames(n)
    local actions = 0
    for _ = 1, n do
        context:Sync(false)
        while EventQueue:Peek() do
            local event = EventQueue:Wait()
            if event.id == Event.WidgetAction and event.source == save then actions = actions + 1 end
        end
    end
    return actions
end
frames(1)
flag('ready')
waitfor('moved')
local held = frames(1)
flag('seen moved')
waitfor('pressed')
held = held + frames(1)
flag('seen pressed')
waitfor('released')
print('held ' .. held + frames(3))
flag('still')
waitfor('sent')
print('within one frame ' .. frames(3))
window:FlushMouse()
flag('still again')
waitfor('sent twice')
print('hits ' .. tostring(window:MouseHit(1)) .. ' ' .. tostring(window:MouseHit(1)))
)");
    // The GUI's button plays its click: into OpenAL's null output where nothing chose a device, as
    // tools/sound.sh sets it on a machine without one.
    std::map<std::string, std::string> env;
    if (!std::getenv("ALSOFT_DRIVERS")) env["ALSOFT_DRIVERS"] = "null";
    std::atomic<bool> ended{false};
    RunResult r;
    std::thread player([&] {
        r = run.Run({}, "", 60, env);
        ended = true;
    });
    auto waitfor = [&](const std::string& name) {
        for (int i = 0; i < 6000 && !ended && !FileExists(flags / name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FileExists(flags / name);
    };
    xerrors.clear();
    xlost = false;
    XErrorHandler formererror = XSetErrorHandler(KeepXError);
    XIOErrorHandler formerio = XSetIOErrorHandler(KeepXIOError);
    Display* display = XOpenDisplay(nullptr);
    if (display) XSetIOErrorExitHandler(display, GoOnAfterXIOError, nullptr);
    ::Window window = 0;
    if (display && waitfor("ready"))
    {
        window = FindWindow(display, title);
        // Another program's window closed during the search is no error of the test's.
        XSync(display, False);
        xerrors.clear();
    }
    // Each step: the events, then the flag that lets the game take its next frames. After an error
    // the display is left alone.
    auto send = [&](const std::vector<int>& types, const std::string& name) {
        if (window && xerrors.empty() && !xlost)
        {
            for (int type : types) SendPointer(display, window, type, 60, 35);
            XSync(display, False);
        }
        WriteFile(flags / name, "");
    };
    send({MotionNotify}, "moved");
    waitfor("seen moved");
    send({ButtonPress}, "pressed");
    waitfor("seen pressed");
    send({ButtonRelease}, "released");
    waitfor("still");
    send({ButtonPress, ButtonRelease}, "sent");
    waitfor("still again");
    send({ButtonPress, ButtonRelease, ButtonPress, ButtonRelease}, "sent twice");
    player.join();
    // A connection lost is not closed again.
    if (display && !xlost) XCloseDisplay(display);
    XSetErrorHandler(formererror);
    XSetIOErrorHandler(formerio);
    EXPECT_EQ(xerrors, "") << r.output;
    EXPECT_FALSE(xlost) << r.output;
    ASSERT_NE(window, 0u) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "\nheld 1\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nwithin one frame 0\n")) << r.output;
    EXPECT_TRUE(Has(r, "\nhits true false\n")) << r.output;
}
