// The GUI's input step and its interface sounds.
#include "gui/GUI.h"

#include "audio/Sound.h"
#include "core/SetBack.h"
#include "gui/Widget.h"
#include "math/Math.h"
#include "render/Context.h"
#include "render/opengl/Window.h"

namespace Morvantis
{
    namespace
    {
        // The size of the current context; false when there is none.
        bool CurrentContextSize(int& width, int& height)
        {
            Context* context = Context::GetCurrent();
            if (context == nullptr) return false;
            width = context->GetWidth();
            height = context->GetHeight();
            return true;
        }

        // A pointer coordinate relative to a widget's: both may lie anywhere in the ints.
        int Relative(int pointer, int origin) { return Math::ClampToInt(int64_t(pointer) - origin); }

        void PlayLoaded(Held<Sound>& sound, const char* path)
        {
            if (sound == nullptr) sound.Adopt(Sound::Load(path));
            if (sound != nullptr) sound->Play();
        }
    }

    GUI::GUI()
    {
        root = new Widget(false);
        root->gui = this;
    }

    GUI::~GUI()
    {
        // A root held elsewhere (an event) lives on, its tree naming no GUI.
        root->Detach();
        root->Release();
        root = nullptr;
        hovered = nullptr;
        pressed = nullptr;
    }

    std::string GUI::GetClassName() { return "GUI"; }

    void GUI::Show() { hidden = false; }

    void GUI::Hide() { hidden = true; }

    GUI* GUI::Create() { return new GUI; }

    GUI* GUI::GetDefault()
    {
        static GUI* defaultgui = new GUI;
        return defaultgui;
    }

    Widget* GUI::GetRoot() { return root; }

    bool GUI::LaidOut()
    {
        return !reparented && root->position.x == layoutposition.x && root->position.y == layoutposition.y &&
               root->size.x == layoutsize.x && root->size.y == layoutsize.y;
    }

    void GUI::Update()
    {
        Window* window = Window::GetCurrent();
        if (window == nullptr) return;
        Vec3 mouse = window->GetMousePosition();
        bool right = window->MouseDown(2);
        bool left = window->MouseDown(1);
        left = window->MouseDown(1);
        // A position a script set may lie beyond the ints.
        Update(Math::ClampToInt(double(mouse.x)), Math::ClampToInt(double(mouse.y)), left, left, right);
    }

    void GUI::Update(int x, int y, int button1, int, int)
    {
        // The root takes the context's size: without a context there is nothing to lay the GUI on.
        int width = 0, height = 0;
        if (hidden || !CurrentContextSize(width, height)) return;
        root->size = iVec2(width, height);
        Input(x, y, button1);
    }

    void GUI::Draw(Context* context)
    {
        if (context == nullptr || hidden) return;
        Widget::ForgetScissor();
        const Widget::DrawState saved = Widget::Save(context);
        // The context's colour, font and blend mode come back however the drawing ends.
        SetBack restore([context, &saved] {
            Widget::drawfont = nullptr;
            Widget::Restore(context, saved);
            Widget::SetScissor(0, 0, 0, 0);
        });
        Widget::drawfont = saved.font;
        root->Draw(context);
    }

    void GUI::Input(int x, int y, int button1)
    {
        ++updatecounter;
        if (x != pointer.x || y != pointer.y || hovertest)
        {
            hovertest = false;
            pointer = iVec2(x, y);
            if (pressed != nullptr && buttonstate == 1)
            {
                // A drag: the pressed widget follows the pointer wherever it goes.
                pressed->MouseMove(Relative(x, pressed->globalposition.x), Relative(y, pressed->globalposition.y));
                // Leaving it drops the hover, so that a release outside cancels; coming back restores it.
                if (pressed != nullptr)
                {
                    Widget* under = root->GetWidgetAt(x, y);
                    if (under != pressed && hovered == pressed)
                    {
                        hovered = nullptr;
                        pressed->MouseLeave(Relative(x, pressed->globalposition.x), Relative(y, pressed->globalposition.y));
                    }
                    else if (under == pressed && hovered != pressed)
                    {
                        hovered = pressed;
                        pressed->MouseEnter(Relative(x, pressed->globalposition.x), Relative(y, pressed->globalposition.y));
                    }
                }
            }
            else
            {
                Widget* under = root->GetWidgetAt(x, y);
                if (under != hovered)
                {
                    if (hovered != nullptr) hovered->MouseLeave(Relative(x, hovered->globalposition.x), Relative(y, hovered->globalposition.y));
                    hovered = under;
                    if (under != nullptr) under->MouseEnter(Relative(x, under->globalposition.x), Relative(y, under->globalposition.y));
                }
                else if (under != nullptr)
                {
                    under->MouseMove(Relative(x, under->globalposition.x), Relative(y, under->globalposition.y));
                }
            }
        }
        if (button1 == buttonstate) return;
        buttonstate = button1;
        if (button1 != 0)
        {
            if (hovered == nullptr) return;
            pressed = hovered;
            pressed->MouseDown(Relative(x, pressed->globalposition.x), Relative(y, pressed->globalposition.y), 1);
        }
        else
        {
            // The pressed widget stays pressed-last until the next press.
            if (pressed != nullptr) pressed->MouseUp(Relative(x, pressed->globalposition.x), Relative(y, pressed->globalposition.y), 1);
            Widget* under = root->GetWidgetAt(x, y);
            if (under != pressed)
            {
                hovered = under;
                if (under != nullptr) under->MouseEnter(Relative(x, under->globalposition.x), Relative(y, under->globalposition.y));
            }
        }
    }

    void GUI::PlayRollover()
    {
        // At most one rollover sound per input step.
        if (rollovercounter == updatecounter) return;
        rollovercounter = updatecounter;
        PlayLoaded(rolloversound, "Sound/UI/rollover.wav");
    }

    void GUI::PlayClick() { PlayLoaded(clicksound, "Sound/UI/click.wav"); }
}
