// Buttons: pressed by the left button, acting on the release over them.
#include "gui/Button.h"

#include "core/EventQueue.h"
#include "core/Held.h"
#include "gui/GUI.h"
#include "graphics/Font.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/Context.h"

namespace Morvantis
{
    std::string Button::GetClassName() { return "Button"; }

    Button* Button::Create(const std::string& text, int x, int y, int width, int height, Widget* parent, int style)
    {
        // Held until attached and laid out: memory running out on the way leaves nothing behind.
        Held<Button> button(new Button);
        button->text = text;
        button->style = style;
        Attach(button, x, y, width, height, parent);
        return button.Give();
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

    void Button::TextAt(Font* f, float& x, float& y)
    {
        int tw = f != nullptr ? f->GetTextWidth(text) : 0;
        int th = f != nullptr ? f->GetHeight() : 0;
        x = float(globalposition.x);
        y = float(globalposition.y);
        // Left alignment is tested first: style 3 is left-aligned, at the top.
        if (style & AlignLeft) return;
        if (style & AlignRight)
        {
            x += Math::Round(float(int64_t(size.x) - tw));
            y += Math::Round(float(int64_t(size.y) - th) * 0.5f);
            return;
        }
        x += Math::Round(float(int64_t(size.x) - tw) * 0.5f);
        y += Math::Round(float(int64_t(size.y) - th) * 0.5f);
    }

    iVec4 Button::DrawnBounds(Context* context)
    {
        if (text.empty()) return Rectangle();
        Font* f = TextFont(context);
        float x = 0, y = 0;
        TextAt(f, x, y);
        return Union(Rectangle(), TextBounds(f, text, x, y));
    }

    void Button::Draw(Context* context)
    {
        bool hovered = Hovered();
        if (!hovered) pressed = false;
        BlendBy(context, color[0]);
        context->SetColor(pressed ? color[0] * 0.8f : hovered ? color[0] * 1.2f : color[0]);
        context->DrawRect(float(globalposition.x), float(globalposition.y), float(size.x), float(size.y), 0);
        if (!text.empty())
        {
            Font* f = TextFont(context);
            context->SetFont(f);
            context->SetBlendMode(Blend::Alpha);
            context->SetColor(color[1]);
            float x = 0, y = 0;
            TextAt(f, x, y);
            context->DrawText(text, x, y, 1);
        }
        DrawChildren(context);
    }
}
