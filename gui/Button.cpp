// Buttons: pressed by the left button, acting on the release over them.
#include "gui/Button.h"

#include "core/EventQueue.h"
#include "gui/GUI.h"

namespace Morvantis
{
    std::string Button::GetClassName() { return "Button"; }

    Button* Button::Create(const std::string& text, int x, int y, int width, int height, Widget* parent, int style)
    {
        Button* button = new Button;
        Attach(button, x, y, width, height, parent);
        button->text = text;
        button->style = style;
        button->LayoutTree();
        return button;
    }

    void Button::MouseDown(int, int, int) { pressed = true; }

    void Button::MouseUp(int x, int y, int)
    {
        pressed = false;
        // A release away from the button (a drag off it) does not act.
        if (!Hovered()) return;
        gui->PlayClick();
        EventQueue::Emit(Event(Event::WidgetAction, this, 0, float(x), float(y), 0));
    }
}
