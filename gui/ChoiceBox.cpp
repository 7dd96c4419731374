// Choice boxes: a click on the right half steps to the next item, on the left half to the one
// before, wrapping at both ends.
#include "gui/ChoiceBox.h"

#include "core/EventQueue.h"
#include "graphics/Texture.h"
#include "gui/GUI.h"
#include "render/GraphicsDriver.h"

namespace Morvantis
{
    std::string ChoiceBox::GetClassName() { return "ChoiceBox"; }

    ChoiceBox::~ChoiceBox()
    {
        if (rightarrow != nullptr) rightarrow->Release();
        if (leftarrow != nullptr) leftarrow->Release();
    }

    ChoiceBox* ChoiceBox::Create(int x, int y, int width, int height, Widget* parent, int)
    {
        ChoiceBox* box = new ChoiceBox;
        Attach(box, x, y, width, height, parent);
        if (GraphicsDriver::current != nullptr)
        {
            box->texture[0] = Texture::Load("Materials/GUI/guigradient.tex");
            box->texture[1] = Texture::Load("Materials/GUI/guigradient2.tex");
            box->rightarrow = Texture::Load("Materials/GUI/arrow_right.tex");
            box->leftarrow = Texture::Load("Materials/GUI/arrow_left.tex");
        }
        box->direction = 0;
        box->LayoutTree();
        return box;
    }

    void ChoiceBox::MouseMove(int x, int) { direction = x > size.x / 2 ? 1 : -1; }

    void ChoiceBox::MouseLeave(int, int) { direction = 0; }

    void ChoiceBox::MouseDown(int, int, int button)
    {
        if (button != 1 || items.empty()) return;
        int count = int(items.size());
        int previous = selecteditem;
        if (direction == 1)
        {
            ++selecteditem;
            if (selecteditem > count - 1) selecteditem = 0;
        }
        else
        {
            --selecteditem;
            if (selecteditem < 0) selecteditem = count - 1;
        }
        if (selecteditem == previous) return;
        EventQueue::Emit(Event(Event::WidgetAction, this, selecteditem, 0, 0, 0));
        if (gui != nullptr) gui->PlayClick();
    }
}
