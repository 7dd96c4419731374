// Panels.
#include "gui/Panel.h"

namespace Morvantis
{
    std::string Panel::GetClassName() { return "Panel"; }

    Panel* Panel::Create(int x, int y, int width, int height, Widget* parent, int)
    {
        Panel* panel = new Panel;
        Attach(panel, x, y, width, height, parent);
        panel->color[0] = Vec4(0.0f, 0.0f, 0.0f, 0.7f);
        panel->LayoutTree();
        return panel;
    }

    void Panel::MouseEnter(int, int) {}
}
