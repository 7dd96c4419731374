// Labels.
#include "gui/Label.h"
#include "core/Held.h"
#include "render/Blend.h"
#include "render/Context.h"

namespace Morvantis
{
    // Scripts know the kind as Label; its class name keeps the engine's own.
    std::string Label::GetClassName() { return "GUILabel"; }

    Label* Label::Create(const std::string& text, int x, int y, int width, int height, Widget* parent, int)
    {
        // Held until attached and laid out: memory running out on the way leaves nothing behind.
        Held<Label> label(new Label);
        label->text = text;
        Attach(label, x, y, width, height, parent);
        return label.Give();
    }

    void Label::MouseEnter(int, int) {}

    iVec4 Label::DrawnBounds(Context* context)
    {
        return TextBounds(TextFont(context), text, float(globalposition.x), float(globalposition.y));
    }

    void Label::Draw(Context* context)
    {
        if (!text.empty())
        {
            context->SetFont(TextFont(context));
            context->SetBlendMode(Blend::Alpha);
            context->SetColor(color[1]);
            context->DrawText(text, float(globalposition.x), float(globalposition.y), 1);
        }
        DrawChildren(context);
    }
}
