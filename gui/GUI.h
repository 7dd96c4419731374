// A retained tree of widgets: updated from the pointer and the left button, one input step at a
// time, and drawn with a context's 2D calls. The default GUI is updated and drawn by every frame
// sync; scripts may make and drive their own.
#pragma once

#include "core/Held.h"
#include "core/Object.h"
#include "math/iVec2.h"

namespace Morvantis
{
    class Context;
    class Sound;
    class Widget;

    class GUI : public Object
    {
    public:
        Widget* root = nullptr;
        // Not referenced: a widget that goes away is forgotten here.
        Widget* hovered = nullptr;
        Widget* pressed = nullptr;
        iVec2 pointer;
        int buttonstate = 0;
        // Forces the next step to test the hover even if the pointer has not moved.
        bool hovertest = true;
        int updatecounter = 1;
        // The step in which the rollover sound last played.
        int rollovercounter = 0;
        Held<Sound> clicksound;
        Held<Sound> rolloversound;
        bool hidden = false;
        // The root's place and size at the last layout of the whole tree (Widget::UpdateLayout on
        // the root). While the root still has them, every widget of the tree is laid out as a whole
        // layout would lay it out, so a new widget needs only its own.
        iVec2 layoutposition;
        iVec2 layoutsize;
        // Set for good once a widget of this GUI changes parents after its creation (Widget::SetParent):
        // a tree and the GUI its widgets name may then differ, and each new widget lays out the whole tree.
        bool reparented = false;

        GUI();
        virtual ~GUI();

        virtual std::string GetClassName();

        virtual void Show();
        virtual void Hide();
        // One input step from the current window.
        virtual void Update();
        // One input step at (x, y) in context pixels; nothing without a current context.
        virtual void Update(int x, int y, int button1, int button2, int button3);
        // Draws the tree into the context; a hidden GUI draws nothing.
        virtual void Draw(Context* context);

        static GUI* Create();
        // The GUI that widgets without a parent join; never destroyed.
        static GUI* GetDefault();
        Widget* GetRoot();

        // Whether every widget of the tree is as a layout of the whole tree would leave it.
        bool LaidOut();
        // The input step itself, on the root's current size.
        void Input(int x, int y, int button1);
        // The two interface sounds, loaded on first need; a failed load is tried again next time.
        void PlayRollover();
        void PlayClick();
    };
}
