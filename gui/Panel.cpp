// Panels.
#include "gui/Panel.h"
#include "core/Held.h"
#include "render/Context.h"

namespace Morvantis
{
    std::string Panel::GetClassName() { return "Panel"; }

    Panel* Panel::Create(int x, int y, int width, int height, Widget* parent, int)
    {
        // Held until attached and laid out: memory running out on the way leaves nothing behind.
        Held<Panel> panel(new Panel);
        panel->color[0] = Vec4(0.0f, 0.0f, 0.0f, 0.7f);
        Attach(panel, x, y, width, height, parent);
        return panel.Give();
    }

    void Panel::MouseEnter(int, int) {}

    iVec4 Panel::DrawnBounds(Context*) { return Rectangle(); }

    void Panel::Draw(Context* context)
    {
        BlendBy(context, color[0]);
        context->SetColor(color[0]);
        context->DrawRect(float(globalposition.x), float(globalposition.y), float(size.x), float(size.y), 0);
        DrawChildren(context);
    }
}
