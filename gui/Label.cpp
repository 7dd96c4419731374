// Labels.
#include "gui/Label.h"

namespace Morvantis
{
    // Scripts know the kind as Label; its class name keeps the engine's own.
    std::string Label::GetClassName() { return "GUILabel"; }

    Label* Label::Create(const std::string& text, int x, int y, int width, int height, Widget* parent, int)
    {
        Label* label = new Label;
        Attach(label, x, y, width, height, parent);
        label->text = text;
        label->LayoutTree();
        return label;
    }

    void Label::MouseEnter(int, int) {}
}
