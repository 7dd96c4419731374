// Text buttons: act on the press.
#include "gui/TextButton.h"

#include "core/EventQueue.h"
#include "graphics/Texture.h"
#include "gui/GUI.h"
#include "render/GraphicsDriver.h"

namespace Morvantis
{
    std::string TextButton::GetClassName() { return "TextButton"; }

    TextButton* TextButton::Create(const std::string& text, int x, int y, int width, int height, Widget* parent, int style)
    {
        TextButton* button = new TextButton;
        Attach(button, x, y, width, height, parent);
        button->text = text;
        // Held for the widget's life; nothing draws them.
        if (GraphicsDriver::current != nullptr)
        {
            button->texture[0] = Texture::Load("Materials/GUI/guigradient.tex");
            button->texture[1] = Texture::Load("Materials/GUI/guigradient2.tex");
        }
        button->style = style;
        button->LayoutTree();
        return button;
    }

    void TextButton::MouseDown(int x, int y, int)
    {
        if (!Hovered()) return;
        gui->PlayClick();
        EventQueue::Emit(Event(Event::WidgetAction, this, 0, float(x), float(y), 0));
    }

    void TextButton::MouseUp(int, int, int) {}
}
