// Text buttons: act on the press.
#include "gui/TextButton.h"

#include "core/EventQueue.h"
#include "core/Held.h"
#include "graphics/Texture.h"
#include "gui/GUI.h"
#include "render/GraphicsDriver.h"
#include "graphics/Font.h"
#include "render/Blend.h"
#include "render/Context.h"

namespace Morvantis
{
    std::string TextButton::GetClassName() { return "TextButton"; }

    TextButton* TextButton::Create(const std::string& text, int x, int y, int width, int height, Widget* parent, int style)
    {
        // Held until attached and laid out: memory running out on the way leaves nothing behind.
        Held<TextButton> button(new TextButton);
        button->text = text;
        // Held for the widget's life; nothing draws them.
        if (GraphicsDriver::current != nullptr)
        {
            button->texture[0].Adopt(Texture::Load("Materials/GUI/guigradient.tex"));
            button->texture[1].Adopt(Texture::Load("Materials/GUI/guigradient2.tex"));
        }
        button->style = style;
        Attach(button, x, y, width, height, parent);
        return button.Give();
    }

    void TextButton::MouseDown(int x, int y, int)
    {
        if (!Hovered()) return;
        gui->PlayClick();
        EventQueue::Emit(Event(Event::WidgetAction, this, 0, float(x), float(y), 0));
    }

    void TextButton::MouseUp(int, int, int) {}

    // Its drawing never leaves its clip, which lies within its parent's.
    iVec4 TextButton::DrawnBounds(Context*) { return iVec4(0, 0, 0, 0); }

    void TextButton::Draw(Context* context)
    {
        bool hovered = Hovered();
        if (!hovered) pressed = false;
        // Cut to its own rectangle within its parent's (its clip), not beyond the parent; a text
        // button without area shows nothing (an empty scissor would switch the test off).
        if (!text.empty() && clip.z > clip.x && clip.w > clip.y)
        {
            Font* f = TextFont(context);
            iVec4 b = TextBounds(f, text, float(globalposition.x), float(globalposition.y));
            if (b.x >= clip.x && b.y >= clip.y && b.z <= clip.z && b.w <= clip.w) SetScissor(0, 0, 0, 0);
            else ScissorTo(clip);
            context->SetFont(f);
            context->SetBlendMode(Blend::Alpha);
            Vec4 c = color[1];
            if (hovered) c.w *= 0.8f;
            context->SetColor(c);
            context->DrawText(text, float(globalposition.x), float(globalposition.y), 1);
            SetScissor(0, 0, 0, 0);
        }
        DrawChildren(context);
    }
}
