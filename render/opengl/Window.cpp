// The player's X11 window: creation, the event pump and the polled input state.
#include "render/opengl/Window.h"

#include "core/Debug.h"
#include "core/String.h"
#include "core/System.h"
#include "math/Math.h"
#include "math/iVec2.h"
#include "render/Context.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Morvantis
{
    void* Window::display = nullptr;
    void* Window::visual = nullptr;
    Window* Window::current = nullptr;
    // Counts configure events that one window's pump took from the shared queue on behalf of
    // another. A window whose clientsizeepoch differs from it no longer relies on its cached size:
    // if the cache was filled at 3 and the count is now 4, the next GetClientSize asks the server.
    uint64_t Window::configureepoch = 0;

    namespace
    {
        // Interned only if they exist: on a server without a window manager they are None.
        Atom maximizedhorizontal = None;
        Atom maximizedvertical = None;
        Atom wmstate = None;
        Atom wmhidden = None;
        // One cursor for all windows, made by the first HideMouse and kept from then on.
        Cursor invisiblecursor = None;

        Display* XDisplay() { return static_cast<Display*>(Window::display); }

        // Xlib's own handler ends the process; an X error (a missing atom on a bare server, a
        // window already gone) is a warning here.
        int WarnOfXError(Display* display, XErrorEvent* error)
        {
            char text[256] = {0};
            XGetErrorText(display, error->error_code, text, sizeof(text) - 1);
            // Printing and returning is what keeps the process running. The failed request simply
            // has no effect, so callers see zeroed results rather than an exception.
            System::Print("Warning: X error: " + std::string(text) + " (request " +
                          String::FromInt(error->request_code) + ").");
            return 0;
        }

        // Whether the window's "_NET_WM_STATE" holds both atoms (the second may be the first);
        // false when the property is missing, empty or unreadable.
        bool StateHolds(::Window handle, Atom first, Atom second)
        {
            // A None atom means the server had no such name when the display was opened, so no
            // window could have been seen to hold that state.
            if (wmstate == None || first == None || second == None) return false;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length of 1024 counts 32-bit units, which is room for 1024 atoms. The call
            // succeeds for a missing property too, with format 0 and no items, and the format test
            // below turns that into false.
            if (XGetWindowProperty(XDisplay(), handle, wmstate, 0, 1024, False, AnyPropertyType, &type, &format,
                                   &count, &after, &data) != Success)
                return false;
            bool hasfirst = false, hassecond = false;
            if (data && format == 32)
            {
                // Xlib hands format 32 data over as an array of longs, even where a long has 64
                // bits. Reading it as 32-bit integers would split each atom in two.
                const unsigned long* atoms = reinterpret_cast<const unsigned long*>(data);
                for (unsigned long i = 0; i < count; ++i)
                {
                    hasfirst = hasfirst || atoms[i] == first;
                    hassecond = hassecond || atoms[i] == second;
                }
            }
            // Xlib allocated the data, so it is released here whatever its format or count was.
            if (data) XFree(data);
            return hasfirst && hassecond;
        }
    }

    Window::Window()
        : handle(0), closed(false), deletewindowatom(0), mouseposition(0, 0, 0), savedx(0), savedy(0),
          context(nullptr), ownshandle(false), style(0), clientwidth(0), clientheight(0), clientsizeknown(false),
          clientsizeepoch(0)
    {
        for (int i = 0; i < 3; ++i) mousedown[i] = mousehit[i] = false;
        for (int i = 0; i < 256; ++i) keydown[i] = keyhit[i] = false;
    }

    Window::~Window()
    {
        if (context)
        {
            // A context held elsewhere lives on without its window, drawing nowhere. The window's
            // hold is the context's creation reference, shared with the script that made it.
            Context* attached = context;
            // Both links are cut before the reference is dropped, so neither object can reach the
            // other through them if the release deletes the context.
            context = nullptr;
            attached->window = nullptr;
            attached->ReleaseCreationReference();
        }
        // Only Create sets ownshandle. A handle that came from elsewhere is left for its owner to
        // destroy.
        if (ownshandle && handle && display) XDestroyWindow(XDisplay(), ::Window(handle));
        handle = 0;
        // A deleted window is no longer anyone's current window.
        if (current == this) current = nullptr;
    }

    std::string Window::GetClassName() { return "Window"; }
    std::string Window::Debug() { return ""; }

    Window* Window::GetCurrent() { return current; }

    Window* Window::Create(const std::string& title, int x, int y, int width, int height, int style)
    {
        Window* window = new Window;
        window->ownshandle = true;
        // Show moves the window to this position, so one created hidden still appears where the
        // caller asked.
        window->savedx = x;
        window->savedy = y;
        window->title = title;
        window->style = style;

        // The first Create sets up what every later window shares: the connection, the
        // process-wide error handler, the visual and the state atoms. Later calls skip all of it.
        if (!display)
        {
            Display* opened = XOpenDisplay(nullptr);
            if (!opened) Debug::Error("Failed to open X display.");
            display = opened;
            XSetErrorHandler(WarnOfXError);
            // GLX_RGBA and GLX_DOUBLEBUFFER are flags without a value, while GLX_DEPTH_SIZE is
            // followed by its minimum, here 16 bits. None ends the list.
            int attributes[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, None};
            visual = glXChooseVisual(opened, DefaultScreen(opened), attributes);
            if (!visual) Debug::Error("Failed to find an OpenGL visual.");
            maximizedhorizontal = XInternAtom(opened, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
            maximizedvertical = XInternAtom(opened, "_NET_WM_STATE_MAXIMIZED_VERT", True);
            wmstate = XInternAtom(opened, "_NET_WM_STATE", True);
            wmhidden = XInternAtom(opened, "_NET_WM_STATE_HIDDEN", True);
        }
        Display* d = XDisplay();
        XVisualInfo* info = static_cast<XVisualInfo*>(visual);
        ::Window root = RootWindow(d, info->screen);

        XSetWindowAttributes attributes = {};
        // The GLX visual may differ from the root window's in kind or depth. The window then needs
        // a colormap of its own visual and an explicit border pixel, because the defaults are
        // copied from the parent and the server would refuse the window with a BadMatch error.
        attributes.colormap = XCreateColormap(d, root, info->visual, AllocNone);
        attributes.border_pixel = 0;
        // Only the events selected here reach the queue. StructureNotifyMask brings the configure
        // events that the cached client size depends on, and the key, button and motion masks feed
        // the polled input state.
        attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | ButtonMotionMask | ExposureMask | StructureNotifyMask |
                                FocusChangeMask;
        unsigned long mask = CWBorderPixel | CWEventMask | CWColormap;
        if (style & FullScreen)
        {
            // With override_redirect the window manager neither places, decorates nor resizes the
            // window, so it can cover the screen exactly as requested.
            attributes.override_redirect = True;
            mask |= CWOverrideRedirect;
        }
        ::Window handle = XCreateWindow(d, root, x, y, unsigned(width), unsigned(height), 0, info->depth,
                                        InputOutput, info->visual, mask, &attributes);
        window->handle = handle;

        // Registering this protocol makes the window manager send a message when the user closes
        // the window, instead of cutting the connection. ProcessEvents recognises the message by
        // the atom kept here.
        Atom deletewindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        window->deletewindowatom = deletewindow;
        XSetWMProtocols(d, handle, &deletewindow, 1);

        XSizeHints hints = {};
        if (!(style & Resizable))
        {
            // Equal minimum and maximum sizes ask the window manager not to let the user resize
            // the window.
            hints.flags = PMinSize | PMaxSize;
            hints.min_width = hints.max_width = width;
            hints.min_height = hints.max_height = height;
        }
        XSetStandardProperties(d, handle, title.c_str(), title.c_str(), None, nullptr, 0,
                               (style & Resizable) ? nullptr : &hints);

        if (!(style & Hidden))
        {
            XMapWindow(d, handle);
            // The position is asked for again after mapping, since a window manager may choose its
            // own place for a window when it is mapped.
            XMoveWindow(d, handle, x, y);
            current = window;
        }
        if (style & FullScreen)
        {
            // A window manager does not give focus to an override-redirect window, so the keyboard
            // and pointer are grabbed to bring their input here.
            XGrabKeyboard(d, handle, True, GrabModeAsync, GrabModeAsync, CurrentTime);
            XGrabPointer(d, handle, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
            XAllowEvents(d, SyncKeyboard, CurrentTime);
            XAllowEvents(d, SyncPointer, CurrentTime);
        }
        window->Activate();
        return window;
    }

    // Works mostly on the low byte of the keysym. For function keys this is the part after 0xFF,
    // for plain characters it is the character code. Keysyms whose low byte would be taken for a
    // letter must be caught before the ranges below.
    int Window::TranslateKey(unsigned long keysym)
    {
        if (keysym == NoSymbol) return 0;
        // Without this early test Print, 0xFF61, would have the low byte 0x61 and come out as 65,
        // the code of the letter A. Insert and Menu would likewise turn into C and G.
        if (keysym == 0xFF61) return 42;    // Print
        if (keysym == 0xFF63) return 45;    // Insert
        if (keysym == 0xFF67) return 93;    // Menu
        int low = int(keysym & 0xFF);
        // Lower-case letters become their upper-case codes: 0x61, the letter a, is 97 and gives
        // 65. Callers pass the unshifted symbol, so capitals, which would collide with cases such
        // as 0x50 below, are not expected.
        if (low >= 0x61 && low <= 0x7E) return low - 32;
        // F1 to F12 are 0xFFBE to 0xFFC9 and give 112 to 123. F5, for example, has the low byte
        // 0xC2, and 112 + 0xC2 - 0xBE is 116.
        if (low >= 0xBE && low <= 0xC9) return 112 + low - 0xBE;
        switch (low)
        {
        case 0x51: return 37;
        case 0x52: return 38;
        case 0x53: return 39;
        case 0x54: return 40;
        case 0x50: return 36;
        case 0x55: return 33;
        case 0x56: return 34;
        case 0x57: return 35;
        case 0xFF: return 46;
        case 0x14: return 145;
        case 0x7F: return 144;
        case 0x8D: return 13;
        // The keypad's unshifted symbols are its navigation names, not its digits. KP_Insert,
        // 0xFF9E, therefore stands for keypad 0 and gives 96, and KP_End, 0xFF9C, gives 97 for
        // keypad 1.
        case 0x9E: return 96;
        case 0x9C: return 97;
        case 0x99: return 98;
        case 0x9B: return 99;
        case 0x96: return 100;
        case 0x9D: return 101;
        case 0x98: return 102;
        case 0x95: return 103;
        case 0x97: return 104;
        case 0x9A: return 105;
        case 0x9F: return 110;
        case 0xAA: return 106;
        case 0xAB: return 107;
        case 0xAD: return 109;
        case 0xAF: return 111;
        // Both shift keys share one code, whereas the left and right control and alt keys below
        // have one each.
        case 0xE1:
        case 0xE2: return 16;
        case 0xE3: return 162;
        case 0xE4: return 163;
        case 0xE9: return 164;
        case 0xEA: return 165;
        case 0xEB: return 91;
        case 0xEC: return 92;
        case 0x27: return 222;
        case 0x2C: return 188;
        case 0x2D: return 189;
        case 0x2E: return 190;
        case 0x2F: return 191;
        case 0x3B: return 186;
        case 0x3D: return 187;
        case 0x5B: return 219;
        case 0x5C: return 226;
        case 0x5D: return 221;
        case 0x60: return 192;
        // Digits, space, Return, Escape, Tab and BackSpace already have the wanted code in their
        // low byte: Escape is 0xFF1B and gives 27.
        default: return low;
        }
    }

    void Window::ProcessEvents()
    {
        Display* d = XDisplay();
        if (!d) return;
        // XPending does not wait for input, so the loop ends as soon as the queue is empty. Other
        // queries call this first, which is why it must never block.
        while (XPending(d))
        {
            XEvent event;
            XNextEvent(d, &event);
            switch (event.type)
            {
            case KeyPress:
            case KeyRelease:
            {
                int code = TranslateKey(XLookupKeysym(&event.xkey, 0));
                // Code 0 means no key. The test also keeps the index inside the 256 entries; the
                // break leaves only the switch, and the loop goes on with the next event.
                if (code < 1 || code > 255) break;
                if (event.type == KeyPress)
                {
                    // keydown follows the key, while keyhit stays set until KeyHit reads it or
                    // FlushKeys clears it. A key pressed and released between two polls is thus
                    // still seen as a hit.
                    keydown[code] = true;
                    keyhit[code] = true;
                }
                else
                    keydown[code] = false;
                break;
            }
            case ButtonPress:
                if (event.xbutton.button >= 1 && event.xbutton.button <= 3)
                {
                    mousedown[event.xbutton.button - 1] = true;
                    mousehit[event.xbutton.button - 1] = true;
                }
                break;
            // X reports a wheel notch as a press and a release of button 4 or 5. Counting only the
            // release moves z by one per notch, not two.
            case ButtonRelease:
                if (event.xbutton.button >= 1 && event.xbutton.button <= 3)
                    mousedown[event.xbutton.button - 1] = false;
                else if (event.xbutton.button == 4)
                    mouseposition.z += 1.0f;
                else if (event.xbutton.button == 5)
                    mouseposition.z -= 1.0f;
                break;
            case MotionNotify:
                mouseposition.x = float(event.xmotion.x);
                mouseposition.y = float(event.xmotion.y);
                break;
            case ConfigureNotify:
                if (event.xconfigure.window == ::Window(handle))
                {
                    // This refreshes the cached size without marking it known, so the first
                    // GetClientSize still asks the server once.
                    clientwidth = event.xconfigure.width;
                    clientheight = event.xconfigure.height;
                }
                else
                    ++configureepoch;   // another window's resize: its cached size must be read again
                break;
            case FocusIn: current = this; break;
            case ClientMessage:
                // The first long of the message holds the protocol's atom. Only a flag is set; the
                // window stays alive until its owner deletes it, and nothing in this class clears
                // the flag again.
                if (Atom(event.xclient.data.l[0]) == Atom(deletewindowatom)) closed = true;
                break;
            default: break;
            }
        }
    }

    namespace
    {
        // The engine's button numbers (1 left, 2 right, 3 middle) as X button order; -1 for others.
        int ButtonSlot(int button)
        {
            // ProcessEvents stores X button n in slot n - 1, and X numbers the middle button 2 and
            // the right one 3. Engine button 2, the right one, is therefore found in slot 2.
            switch (button)
            {
            case 1: return 0;
            case 2: return 2;
            case 3: return 1;
            default: return -1;
            }
        }
    }

    bool Window::Closed()
    {
        ProcessEvents();
        return closed;
    }

    bool Window::KeyDown(int key)
    {
        ProcessEvents();
        if (key < 0 || key > 255) return false;
        return keydown[key];
    }

    bool Window::KeyHit(int key)
    {
        ProcessEvents();
        if (key < 0 || key > 255) return false;
        bool hit = keyhit[key];
        // A hit is reported once: reading it clears it, so a second caller asking for the same key
        // gets false until the next press.
        keyhit[key] = false;
        return hit;
    }

    bool Window::MouseDown(int button)
    {
        ProcessEvents();
        int slot = ButtonSlot(button);
        return slot >= 0 && mousedown[slot];
    }

    bool Window::MouseHit(int button)
    {
        ProcessEvents();
        int slot = ButtonSlot(button);
        // MouseHit must write to the slot as well as read it, so an unknown button leaves before
        // the array is touched.
        if (slot < 0) return false;
        bool hit = mousehit[slot];
        mousehit[slot] = false;
        return hit;
    }

    Vec3 Window::GetMousePosition()
    {
        ProcessEvents();
        return mouseposition;
    }

    void Window::FlushKeys()
    {
        // Only state already recorded is cleared; events still queued are applied by the next
        // query. A key held through the flush reads as up until another KeyPress arrives.
        for (int i = 0; i < 256; ++i) keydown[i] = keyhit[i] = false;
    }

    void Window::FlushMouse()
    {
        for (int i = 0; i < 3; ++i) mousedown[i] = mousehit[i] = false;
    }

    void Window::SetMousePosition(float x, float y)
    {
        // The rounded values are kept, so the stored position matches the whole pixels the pointer
        // is sent to. The warp counts from this window's origin.
        float rx = Math::Round(x), ry = Math::Round(y);
        // A script's position: one beyond the ints is wrapped, not converted out of range.
        XWarpPointer(XDisplay(), None, ::Window(handle), 0, 0, 0, 0, int(Math::WrapInteger(rx, 32)),
                     int(Math::WrapInteger(ry, 32)));
        // Motion queued before the warp, or by it, would otherwise move the stored position back
        // to where an earlier pointer was: once the server has done the warp, its motion events are
        // all in the queue, and the warp's own position is the one to keep.
        XSync(XDisplay(), False);
        XEvent motion;
        // Only this window's motion events are thrown away. Key and button events stay queued for
        // ProcessEvents.
        while (XCheckTypedWindowEvent(XDisplay(), ::Window(handle), MotionNotify, &motion)) {}
        mouseposition.x = rx;
        mouseposition.y = ry;
    }

    // The third value is ignored, so the wheel count in z stays as it was.
    void Window::SetMousePosition(float x, float y, float) { SetMousePosition(x, y); }

    void Window::HideMouse()
    {
        Display* d = XDisplay();
        if (invisiblecursor == None)
        {
            static const char zeros[8] = {0};
            // The same empty bitmap serves as shape and mask. A mask without set bits draws no
            // pixel, which makes the cursor invisible, and the pixmap can be freed once the cursor
            // exists.
            Pixmap bitmap = XCreateBitmapFromData(d, ::Window(handle), zeros, 8, 8);
            XColor black = {};
            invisiblecursor = XCreatePixmapCursor(d, bitmap, bitmap, &black, &black, 0, 0);
            XFreePixmap(d, bitmap);
        }
        XDefineCursor(d, ::Window(handle), invisiblecursor);
    }

    void Window::ShowMouse() { XUndefineCursor(XDisplay(), ::Window(handle)); }

    void Window::Show()
    {
        XMapWindow(XDisplay(), ::Window(handle));
        XMoveWindow(XDisplay(), ::Window(handle), savedx, savedy);
    }

    void Window::Hide()
    {
        // The position is read while the window is still mapped, and Show returns the window to
        // it.
        savedx = GetX();
        savedy = GetY();
        XUnmapWindow(XDisplay(), ::Window(handle));
    }

    bool Window::GetHidden() { return (style & Hidden) != 0; }

    int Window::GetX()
    {
        XWindowAttributes attributes = {};
        XGetWindowAttributes(XDisplay(), ::Window(handle), &attributes);
        return attributes.x;
    }

    int Window::GetY()
    {
        XWindowAttributes attributes = {};
        XGetWindowAttributes(XDisplay(), ::Window(handle), &attributes);
        return attributes.y;
    }

    int Window::GetWidth()
    {
        // Unlike GetClientWidth this bypasses the cache and makes a round trip on every call. The
        // zeroed structure makes a failed request give 0.
        XWindowAttributes attributes = {};
        XGetWindowAttributes(XDisplay(), ::Window(handle), &attributes);
        return attributes.width;
    }

    int Window::GetHeight()
    {
        XWindowAttributes attributes = {};
        XGetWindowAttributes(XDisplay(), ::Window(handle), &attributes);
        return attributes.height;
    }

    int Window::GetClientWidth()
    {
        int width = 0, height = 0;
        GetClientSize(width, height);
        return width;
    }

    int Window::GetClientHeight()
    {
        int width = 0, height = 0;
        GetClientSize(width, height);
        return height;
    }

    void Window::GetClientSize(int& width, int& height)
    {
        Display* d = XDisplay();
        // Resizes announced since the last look, oldest first: the newest holds.
        XEvent event;
        // The check takes only this window's configure events out of the queue and does not wait.
        // All other events are left for ProcessEvents.
        while (XCheckTypedWindowEvent(d, ::Window(handle), ConfigureNotify, &event))
        {
            clientwidth = event.xconfigure.width;
            clientheight = event.xconfigure.height;
        }
        // The server is asked on the first look, after SetLayout, and when another window's pump
        // may have swallowed a resize of this one. Storing the current epoch afterwards makes the
        // cache hold until the next such event.
        if (!clientsizeknown || clientsizeepoch != configureepoch)
        {
            ::Window root;
            int x = 0, y = 0;
            unsigned int w = 0, h = 0, border = 0, depth = 0;
            XGetGeometry(d, ::Window(handle), &root, &x, &y, &w, &h, &border, &depth);
            clientwidth = int(w);
            clientheight = int(h);
            clientsizeknown = true;
            clientsizeepoch = configureepoch;
        }
        width = clientwidth;
        height = clientheight;
    }

    void Window::SetLayout(int x, int y, int width, int height)
    {
        XMoveResizeWindow(XDisplay(), ::Window(handle), x, y, unsigned(width), unsigned(height));
        // The server handles requests in order, so the geometry request of the next look is
        // answered after this one has been processed.
        clientsizeknown = false;
    }

    void Window::Minimize()
    {
        XIconifyWindow(XDisplay(), ::Window(handle), 0);
    }

    void Window::Maximize()
    {
        // Without a window manager the state atoms do not exist and there is nothing to ask for.
        if (wmstate == None || maximizedhorizontal == None || maximizedvertical == None) return;
        Atom atoms[2] = {maximizedhorizontal, maximizedvertical};
        XChangeProperty(XDisplay(), ::Window(handle), wmstate, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms), 2);
    }

    bool Window::Maximized() { return StateHolds(::Window(handle), maximizedhorizontal, maximizedvertical); }

    // The window manager sets this state, so without one the atom is None and the answer is false.
    bool Window::Minimized() { return StateHolds(::Window(handle), wmhidden, wmhidden); }

    void Window::Activate() {}
    void Window::Restore() {}

    int Window::MouseX() { return 0; }
    int Window::MouseY() { return 0; }
    int Window::MouseZ() { return 0; }
    Vec2 Window::GetTouchPosition(int) { return Vec2(0); }
    bool Window::TouchDown(int) { return false; }
    bool Window::TouchHit(int) { return false; }

    // The desktop size is the window system's answer, so it is given here rather than in core/.
    iVec2 System::GetGraphicsMode(int index)
    {
        // Only mode 0 exists, the current desktop; (0, 0) tells the caller there is no such mode,
        // or no display.
        if (index != 0) return iVec2(0, 0);
        // A connection of its own, closed again below, lets this work before the first Create has
        // opened the shared one.
        Display* display = XOpenDisplay(nullptr);
        if (!display) return iVec2(0, 0);
        XWindowAttributes attributes;
        iVec2 size(0, 0);
        if (XGetWindowAttributes(display, DefaultRootWindow(display), &attributes))
            size = iVec2(attributes.width, attributes.height);
        XCloseDisplay(display);
        return size;
    }
}
