// The window's input state, fed real key and button events through XTest on Xvfb, and the
// window-manager requests on a server without a window manager.
#include "math/Vec3.h"
#include "render/opengl/Window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <utility>

using Morvantis::Vec3;
// X11 has its own Window.
using EngineWindow = Morvantis::Window;

namespace
{
    // Each test gets a fresh 160 by 120 window that holds the keyboard and pointer grabs, with the
    // pointer inside it. Key and Button put fake events into the X server, and the tests then ask
    // the window for its state. They mostly call no ProcessEvents in between, so queries such as
    // KeyDown and MouseHit have to take in pending events themselves.
    class WindowInput : public ::testing::Test
    {
    protected:
        EngineWindow* window = nullptr;
        // Borrowed from the engine, which shares one connection between its windows; the fixture
        // never closes it.
        Display* display = nullptr;

        void SetUp() override
        {
            window = EngineWindow::Create("input", 0, 0, 160, 120);
            // The grabs below must come from this connection: X reports grabbed input to the
            // client that made the grab, so a second connection would take the events away from
            // the window under test.
            display = static_cast<Display*>(EngineWindow::display);
            // Keys reach the focused window and buttons the one under the pointer: wait until it
            // is viewable, then give it both.
            for (int i = 0; i < 200; ++i)
            {
                XWindowAttributes attributes;
                XGetWindowAttributes(display, ::Window(window->handle), &attributes);
                // Focusing a window that is not viewable is an X error, and grabbing on one is
                // refused. The wait gives up after 200 looks 5 ms apart, about a second.
                if (attributes.map_state == IsViewable) break;
                usleep(5000);
            }
            XSetInputFocus(display, ::Window(window->handle), RevertToParent, CurrentTime);
            // Test programs run side by side on one server: holding both grabs keeps the other
            // programs' fake events out until this test ends.
            bool grabbed = false;
            // At most 2000 tries with 5 ms pauses, so about ten seconds of waiting for another
            // program to let go before the test fails.
            for (int i = 0; i < 2000 && !grabbed; ++i)
            {
                grabbed = XGrabKeyboard(display, ::Window(window->handle), False, GrabModeAsync, GrabModeAsync,
                                        CurrentTime) == GrabSuccess;
                if (grabbed &&
                    XGrabPointer(display, ::Window(window->handle), False,
                                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                                 None, None, CurrentTime) != GrabSuccess)
                {
                    // Both grabs or neither: keeping the keyboard while waiting for the pointer
                    // could block a program that holds the pointer and waits for the keyboard.
                    XUngrabKeyboard(display, CurrentTime);
                    grabbed = false;
                }
                if (!grabbed) usleep(5000);
            }
            // A fatal failure here skips the test body, but TearDown still runs; ungrabbing what
            // is not held does nothing.
            ASSERT_TRUE(grabbed);
            // With no source window the move is relative to the target's corner, so the pointer
            // lands at (20, 20), the position ButtonsAndWheel later expects.
            XWarpPointer(display, None, ::Window(window->handle), 0, 0, 0, 0, 20, 20);
            XSync(display, False);
            // Events first, flushes second: input still queued from the set-up would otherwise be
            // read after the flush and show up as a key or button in the test.
            window->ProcessEvents();
            window->FlushKeys();
            window->FlushMouse();
        }

        void TearDown() override
        {
            XUngrabPointer(display, CurrentTime);
            XUngrabKeyboard(display, CurrentTime);
            // Makes the server carry out both ungrabs now, so a program waiting for them can go
            // on.
            XSync(display, False);
            window->Release();
        }

        // Presses or releases the physical key that carries the keysym. The XSync returns once the
        // server has handled the request, so the event is waiting when the test asks. The
        // assertion leaves only this helper; the calling test goes on.
        void Key(KeySym symbol, bool press)
        {
            KeyCode code = XKeysymToKeycode(display, symbol);
            ASSERT_NE(code, 0) << "no key for keysym " << symbol;
            XTestFakeKeyEvent(display, code, press, CurrentTime);
            XSync(display, False);
        }

        // Takes X's button numbers, not the engine's; 4 and 5 are the wheel's steps up and down.
        void Button(unsigned int button, bool press)
        {
            XTestFakeButtonEvent(display, button, press, CurrentTime);
            XSync(display, False);
        }
    };
}

// Letters give their upper-case ASCII code, so XK_a is 65. The two Shift keys share 16 while the
// Control keys differ, 162 and 163, and Insert on the keypad is 96 rather than 45.
TEST_F(WindowInput, KeysGiveTheEngineCodes)
{
    struct Case
    {
        KeySym symbol;
        int code;
    } cases[] = {
        {XK_a, 65},         {XK_F1, 112},       {XK_F12, 123},         {XK_Delete, 46},   {XK_Insert, 45},
        {XK_Print, 42},     {XK_KP_Insert, 96}, {XK_KP_Enter, 13},     {XK_Shift_L, 16},  {XK_Shift_R, 16},
        {XK_Control_L, 162}, {XK_Control_R, 163}, {XK_Alt_L, 164},     {XK_backslash, 226}, {XK_minus, 189},
        {XK_Escape, 27},    {XK_space, 32},     {XK_5, 53},            {XK_Left, 37},     {XK_Caps_Lock, 229},
    };
    for (const Case& c : cases)
    {
        Key(c.symbol, true);
        EXPECT_TRUE(window->KeyDown(c.code)) << c.symbol;
        EXPECT_TRUE(window->KeyHit(c.code)) << c.symbol;
        // Once per press.
        EXPECT_FALSE(window->KeyHit(c.code)) << c.symbol;
        // Released before the next row, so that no modifier such as Shift stays held on the server
        // for the keys that follow.
        Key(c.symbol, false);
        EXPECT_FALSE(window->KeyDown(c.code)) << c.symbol;
    }
    // Caps Lock a second time, so that the server's lock is off again.
    Key(XK_Caps_Lock, true);
    Key(XK_Caps_Lock, false);
    // A second press is a second hit.
    Key(XK_a, true);
    Key(XK_a, false);
    Key(XK_a, true);
    Key(XK_a, false);
    // Two presses with no query between them leave one hit: it is a flag that KeyHit clears, not a
    // count.
    EXPECT_TRUE(window->KeyHit(65));
    EXPECT_FALSE(window->KeyHit(65));
}

TEST_F(WindowInput, RightAltGivesItsOwnCode)
{
    // Kept out of the table above because a keymap may lack this key, which would fail Key's
    // assertion.
    if (XKeysymToKeycode(display, XK_Alt_R) == 0) GTEST_SKIP() << "the server's keymap has no Alt_R";
    Key(XK_Alt_R, true);
    EXPECT_TRUE(window->KeyHit(165));
    Key(XK_Alt_R, false);
}

// Key codes run from 0 to 255 and buttons from 1 to 3; these values lie just outside and must be
// answered without reading the tables.
TEST_F(WindowInput, CodesOutsideTheTablesAreFalse)
{
    EXPECT_FALSE(window->KeyDown(-1));
    EXPECT_FALSE(window->KeyDown(256));
    EXPECT_FALSE(window->KeyHit(-1));
    EXPECT_FALSE(window->MouseDown(0));
    EXPECT_FALSE(window->MouseHit(4));
    EXPECT_FALSE(window->MouseDown(4));
}

TEST_F(WindowInput, ButtonsAndWheel)
{
    // X buttons 1, 2, 3 are left, middle, right: the engine's 1, 3, 2.
    struct Case
    {
        unsigned int xbutton;
        int button;
    } cases[] = {{1, 1}, {2, 3}, {3, 2}};
    for (const Case& c : cases)
    {
        Button(c.xbutton, true);
        EXPECT_TRUE(window->MouseDown(c.button)) << c.xbutton;
        // Catches an X number passed on unchanged: X button 2 must set the engine's 3 and leave
        // its 2 up.
        for (int other = 1; other <= 3; ++other)
        {
            if (other == c.button) continue;
            EXPECT_FALSE(window->MouseDown(other)) << c.xbutton << " " << other;
        }
        EXPECT_TRUE(window->MouseHit(c.button)) << c.xbutton;
        EXPECT_FALSE(window->MouseHit(c.button)) << c.xbutton;
        Button(c.xbutton, false);
        EXPECT_FALSE(window->MouseDown(c.button)) << c.xbutton;
    }

    // Three steps up and one down.
    for (int i = 0; i < 3; ++i)
    {
        // A wheel step arrives as a press and a release but counts once, so three up and one down
        // leave z at 2.
        Button(4, true);
        Button(4, false);
    }
    Button(5, true);
    Button(5, false);
    Vec3 position = window->GetMousePosition();
    EXPECT_EQ(position.z, 2.0f);
    EXPECT_EQ(position.x, 20.0f);
    EXPECT_EQ(position.y, 20.0f);

    Button(1, true);
    // Takes the press in before the flush, which then has something to clear. The button is still
    // physically held, yet reads as up, and the wheel's total survives.
    window->ProcessEvents();
    window->FlushMouse();
    EXPECT_FALSE(window->MouseDown(1));
    EXPECT_FALSE(window->MouseHit(1));
    EXPECT_EQ(window->GetMousePosition().z, 2.0f);
    // The server keeps the button down until this release, beyond the life of the window.
    Button(1, false);
}

TEST_F(WindowInput, SetMousePositionRoundsAndStoresAtOnce)
{
    window->SetMousePosition(10.5f, 20.4f);
    // Reads the field itself, so no event can have been taken in yet: 10.5 is already 11 and 20.4
    // is 20.
    Vec3 position = window->mouseposition;
    EXPECT_EQ(position.x, 11.0f);
    EXPECT_EQ(position.y, 20.0f);
    // The pointer went there: the motion event agrees.
    position = window->GetMousePosition();
    EXPECT_EQ(position.x, 11.0f);
    EXPECT_EQ(position.y, 20.0f);
}

TEST_F(WindowInput, CloseRequestStays)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = ::Window(window->handle);
    // The message a window manager sends when the user closes a window: type WM_PROTOCOLS, with
    // the delete atom as its first value.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(window->deletewindowatom);
    XSendEvent(display, ::Window(window->handle), False, NoEventMask, &event);
    XSync(display, False);
    EXPECT_TRUE(window->Closed());
    // Unlike KeyHit, asking does not use the request up.
    EXPECT_TRUE(window->Closed());
}

TEST(Window, CreateAndCurrent)
{
    EngineWindow* visible = EngineWindow::Create("visible", 0, 0, 64, 48);
    EXPECT_EQ(EngineWindow::GetCurrent(), visible);
    EXPECT_FALSE(visible->GetHidden());
    EngineWindow* hidden = EngineWindow::Create("hidden", 10, 10, 64, 48, EngineWindow::Hidden);
    // A window created hidden does not take over as the current one.
    EXPECT_EQ(EngineWindow::GetCurrent(), visible);
    EXPECT_TRUE(hidden->GetHidden());
    hidden->Show();
    // Show leaves a window created with the Hidden style hidden.
    EXPECT_TRUE(hidden->GetHidden());
    EXPECT_EQ(hidden->GetClientWidth(), 64);
    EXPECT_EQ(hidden->GetClientHeight(), 48);
    EXPECT_EQ(hidden->GetClassName(), "Window");
    EXPECT_EQ(hidden->Debug(), "");
    hidden->Release();
    EXPECT_EQ(EngineWindow::GetCurrent(), visible);
    // Deleting the current window leaves no dangling current window.
    visible->Release();
    EXPECT_EQ(EngineWindow::GetCurrent(), nullptr);
}

// The client size is kept between looks: our own layout changes, resizes announced by the server
// and resizes whose events another window's pump took all show in the next look.
TEST(Window, ClientSizeFollowsResizes)
{
    EngineWindow* window = EngineWindow::Create("sized", 0, 0, 64, 48, EngineWindow::Resizable);
    EngineWindow* other = EngineWindow::Create("other", 0, 0, 32, 24);
    Display* display = static_cast<Display*>(EngineWindow::display);
    auto size = [&] {
        int width = 0, height = 0;
        window->GetClientSize(width, height);
        return std::make_pair(width, height);
    };
    EXPECT_EQ(size(), std::make_pair(64, 48));

    window->SetLayout(0, 0, 100, 80);
    // No XSync before this look: the window's own layout change has to show at once.
    EXPECT_EQ(size(), std::make_pair(100, 80));
    EXPECT_EQ(window->GetClientWidth(), 100);
    EXPECT_EQ(window->GetClientHeight(), 80);

    // Behind the window's back, as a window manager or the user would.
    XResizeWindow(display, ::Window(window->handle), 90, 70);
    XSync(display, False);
    EXPECT_EQ(size(), std::make_pair(90, 70));

    XResizeWindow(display, ::Window(window->handle), 72, 56);
    XSync(display, False);
    // All windows share one connection, so this pump may take the resize event meant for the first
    // window, whose next look must still give 72 by 56.
    other->ProcessEvents();
    EXPECT_EQ(size(), std::make_pair(72, 56));
    // The other window must not take the foreign size for its own.
    EXPECT_EQ(other->GetClientWidth(), 32);
    other->Release();
    window->Release();
}

TEST(Window, DefaultsAndTitle)
{
    EngineWindow* window = EngineWindow::Create();
    Display* display = static_cast<Display*>(EngineWindow::display);
    char* name = nullptr;
    XFetchName(display, ::Window(window->handle), &name);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Morvantis");
    // The string from XFetchName belongs to the caller.
    XFree(name);
    EXPECT_EQ(window->GetClientWidth(), 1024);
    EXPECT_EQ(window->GetClientHeight(), 768);
    EXPECT_EQ(window->GetX(), 0);
    EXPECT_EQ(window->GetY(), 0);
    EXPECT_EQ(window->style, EngineWindow::Titlebar);
    EXPECT_EQ(EngineWindow::GetCurrent(), window);
    // Not resizable: the size hints hold the size.
    XSizeHints hints = {};
    long supplied = 0;
    XGetWMNormalHints(display, ::Window(window->handle), &hints, &supplied);
    EXPECT_TRUE(hints.flags & PMinSize);
    // The maximum equals the created width, which keeps a window manager from offering a resize.
    EXPECT_EQ(hints.max_width, 1024);
    // Hide then Show puts it back where Hide found it.
    window->SetLayout(30, 40, 1024, 768);
    // Lets the server finish the move, so that Hide finds the window at (30, 40).
    XSync(display, False);
    window->Hide();
    window->Show();
    XSync(display, False);
    EXPECT_EQ(window->GetX(), 30);
    EXPECT_EQ(window->GetY(), 40);
    window->Release();
}

TEST(Window, ManagerRequestsWithoutAManager)
{
    // Xvfb runs no window manager: the state atoms are missing, nothing is asked, nothing dies.
    EngineWindow* window = EngineWindow::Create("bare", 0, 0, 64, 48);
    window->Maximize();
    window->Minimize();
    EXPECT_FALSE(window->Maximized());
    EXPECT_FALSE(window->Minimized());
    window->Restore();
    window->HideMouse();
    window->ShowMouse();
    EXPECT_EQ(window->MouseX(), 0);
    EXPECT_FALSE(window->TouchDown(0));
    window->Release();
}

// TranslateKey is static and needs neither window nor server, so keysyms a keymap may lack, such
// as XK_Alt_R, are covered here too. The keypad's navigation keysyms give the codes of their
// digits, 96 to 105: XK_KP_End, on the 1 key, is 97 and XK_KP_Home, on the 7, is 103. Keysym 0
// gives 0.
TEST(WindowKeys, TranslationTable)
{
    struct Case
    {
        unsigned long keysym;
        int code;
    } cases[] = {
        {0, 0},          {XK_a, 65},        {XK_z, 90},          {XK_asciitilde, 94}, {XK_BackSpace, 8},
        {XK_Tab, 9},     {XK_Return, 13},   {XK_Pause, 19},      {XK_Escape, 27},     {XK_0, 48},
        {XK_9, 57},      {XK_Up, 38},       {XK_Down, 40},       {XK_Home, 36},       {XK_Prior, 33},
        {XK_Next, 34},   {XK_End, 35},      {XK_Scroll_Lock, 145}, {XK_Num_Lock, 144}, {XK_KP_End, 97},
        {XK_KP_Down, 98}, {XK_KP_Next, 99}, {XK_KP_Left, 100},   {XK_KP_Begin, 101},  {XK_KP_Right, 102},
        {XK_KP_Home, 103}, {XK_KP_Up, 104}, {XK_KP_Prior, 105},  {XK_KP_Delete, 110}, {XK_KP_Multiply, 106},
        {XK_KP_Add, 107}, {XK_KP_Subtract, 109}, {XK_KP_Divide, 111}, {XK_Super_L, 91}, {XK_Super_R, 92},
        {XK_Menu, 93},   {XK_apostrophe, 222}, {XK_comma, 188},  {XK_period, 190},    {XK_slash, 191},
        {XK_semicolon, 186}, {XK_equal, 187}, {XK_bracketleft, 219}, {XK_bracketright, 221}, {XK_grave, 192},
        {XK_Alt_R, 165}, {XK_Caps_Lock, 229}, {XK_Insert, 45},   {XK_KP_Insert, 96},
    };
    for (const Case& c : cases) EXPECT_EQ(EngineWindow::TranslateKey(c.keysym), c.code) << std::hex << c.keysym;
}
