// The player's X11 window and the only source of keyboard and mouse input: the state is polled,
// each query first drains the X event queue. Every window shares one display and one GLX visual.
#pragma once

#include "core/Object.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Context;

    class Window : public Object
    {
    public:
        // Style bits of Create.
        static constexpr int Titlebar = 1;
        static constexpr int Resizable = 2;
        static constexpr int Center = 16;
        static constexpr int Hidden = 32;
        static constexpr int FullScreen = 64;
        static constexpr int Fullscreen = 64;
        static constexpr int VRDisplay = 128;

        // The X display (Display*) and the GLX visual (XVisualInfo*), made by the first Create and
        // kept for the process; contexts and the driver's hidden windows use both.
        static void* display;
        static void* visual;
        static Window* current;

        uint64_t handle;
        std::string title;
        bool closed;
        uint64_t deletewindowatom;
        // x, y: the pointer in window pixels; z: the wheel count.
        Vec3 mouseposition;
        // X button order: left, middle, right.
        bool mousedown[3];
        bool mousehit[3];
        bool keydown[256];
        bool keyhit[256];
        int savedx;
        int savedy;
        // The context made on this window; released with it.
        Context* context;
        bool ownshandle;
        int style;
        // The client size as the server last told it. Frames ask for it several times each, and a
        // geometry request is a round trip: resizes come as configure events instead, and only a
        // layout change of our own, or an event of another window taken by our event pump, makes
        // the next look ask the server again.
        int clientwidth;
        int clientheight;
        bool clientsizeknown;
        uint64_t clientsizeepoch;
        static uint64_t configureepoch;

        Window();
        virtual ~Window();
        virtual std::string GetClassName();
        virtual std::string Debug();

        static Window* Create(const std::string& title = "Morvantis", int x = 0, int y = 0, int width = 1024,
                              int height = 768, int style = Titlebar);
        static Window* GetCurrent();
        // The engine key code of an X keysym (its unshifted symbol); 0 for none.
        static int TranslateKey(unsigned long keysym);

        virtual bool Closed();
        virtual void Show();
        virtual void Hide();
        virtual bool GetHidden();
        virtual void Activate();
        virtual bool Minimized();
        virtual bool Maximized();
        virtual void ProcessEvents();
        virtual int GetX();
        virtual int GetY();
        virtual int GetWidth();
        virtual int GetHeight();
        virtual int GetClientWidth();
        virtual int GetClientHeight();
        // Both at once, from one request to the server.
        void GetClientSize(int& width, int& height);
        virtual void SetLayout(int x, int y, int width, int height);
        virtual void SetMousePosition(float x, float y);
        virtual void SetMousePosition(float x, float y, float z);
        virtual Vec3 GetMousePosition();
        virtual bool MouseDown(int button = 1);
        virtual bool MouseHit(int button = 1);
        virtual bool KeyDown(int key);
        virtual bool KeyHit(int key);
        virtual void Minimize();
        virtual void Maximize();
        virtual void Restore();
        virtual void FlushKeys();
        virtual void HideMouse();
        virtual void ShowMouse();
        virtual int MouseX();
        virtual int MouseY();
        virtual int MouseZ();
        virtual void FlushMouse();
        virtual Vec2 GetTouchPosition(int index);
        virtual bool TouchDown(int index);
        virtual bool TouchHit(int index);
    };
}
