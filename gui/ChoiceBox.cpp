// Choice boxes: a click on the right half steps to the next item, on the left half to the one
// before, wrapping at both ends.
#include "gui/ChoiceBox.h"

#include "core/EventQueue.h"
#include "core/Held.h"
#include "graphics/Texture.h"
#include "gui/GUI.h"
#include "render/GraphicsDriver.h"
#include "graphics/Font.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/Context.h"

namespace Morvantis
{
    std::string ChoiceBox::GetClassName() { return "ChoiceBox"; }

    ChoiceBox* ChoiceBox::Create(int x, int y, int width, int height, Widget* parent, int)
    {
        // Held until attached and laid out: memory running out on the way leaves nothing behind.
        Held<ChoiceBox> box(new ChoiceBox);
        // Without a driver the textures are not loaded, and drawing and bounds then leave the
        // arrows out.
        if (GraphicsDriver::current != nullptr)
        {
            box->texture[0].Adopt(Texture::Load("Materials/GUI/guigradient.tex"));
            box->texture[1].Adopt(Texture::Load("Materials/GUI/guigradient2.tex"));
            box->rightarrow.Adopt(Texture::Load("Materials/GUI/arrow_right.tex"));
            box->leftarrow.Adopt(Texture::Load("Materials/GUI/arrow_left.tex"));
        }
        box->direction = 0;
        Attach(box, x, y, width, height, parent);
        return box.Give();
    }

    // x is relative to the box. The halving is in whole numbers: at width 101 the middle is 50, so
    // x = 50 counts as left and 51 as right.
    void ChoiceBox::MouseMove(int x, int) { direction = x > size.x / 2 ? 1 : -1; }

    void ChoiceBox::MouseLeave(int, int) { direction = 0; }

    void ChoiceBox::MouseDown(int, int, int button)
    {
        // The empty list has to leave here, since the wrapping below relies on at least one item.
        if (button != 1 || items.empty()) return;
        int count = int(items.size());
        int previous = selecteditem;
        if (direction == 1)
        {
            ++selecteditem;
            // With 3 items, stepping on from 2 gives 3, which wraps to 0. From -1, no selection,
            // the step lands on item 0.
            if (selecteditem > count - 1) selecteditem = 0;
        }
        else
        {
            // Also taken when direction is 0, so a press with no earlier move steps back. From 0
            // or from -1 the result is negative and wraps to the last item.
            --selecteditem;
            if (selecteditem < 0) selecteditem = count - 1;
        }
        // With a single item the step wraps onto itself, so there is neither an event nor a click
        // sound.
        if (selecteditem == previous) return;
        // Sent after selecteditem is updated, so a handler that reads the box sees the same index
        // as the event carries.
        EventQueue::Emit(Event(Event::WidgetAction, this, selecteditem, 0, 0, 0));
        if (gui != nullptr) gui->PlayClick();
    }

    iVec4 ChoiceBox::DrawnBounds(Context* context)
    {
        // Starts from the box and grows by whatever Draw may put outside it. The positions below
        // repeat Draw's arithmetic, so a change to one must be made in both.
        iVec4 b = Rectangle();
        float gx = float(globalposition.x), gy = float(globalposition.y);
        if (selecteditem >= 0 && selecteditem < int(items.size()))
        {
            Font* f = TextFont(context);
            const std::string& shown = items[size_t(selecteditem)].text;
            int tw = f != nullptr ? f->GetTextWidth(shown) : 0;
            int th = f != nullptr ? f->GetHeight() : 0;
            // Text wider than the box starts left of it: width 100 and text 140 give an offset of
            // -20.
            b = Union(b, TextBounds(f, shown, gx + Math::Round(float(int64_t(size.x) - tw) * 0.5f),
                                    gy + Math::Round(float(int64_t(size.y) - th) * 0.5f)));
        }
        // Centres an arrow taken to be 16 high: a box 30 high puts it 7 down. The sums are done in
        // 64 bits and clamped, so a far-off position cannot overflow an int.
        int64_t left = Math::ClampToInt(double(gx)), arrowy = Math::ClampToInt(double(gy + Math::Round(float(int64_t(size.y) - 16) * 0.5f)));
        auto arrow = [&](int64_t x, Texture* image) {
            // The extent uses the image's real size, which may differ from the 16 assumed for its
            // position.
            return iVec4(Math::ClampToInt(x), int(arrowy), Math::ClampToInt(x + image->width), Math::ClampToInt(arrowy + image->height));
        };
        if (leftarrow != nullptr) b = Union(b, arrow(left + 2, leftarrow));
        // 18 is the 16 of the arrow and a margin of 2, matching the left side: at width 200 it
        // starts at 182.
        if (rightarrow != nullptr) b = Union(b, arrow(left + size.x - 18, rightarrow));
        return b;
    }

    void ChoiceBox::Draw(Context* context)
    {
        if (!Hovered()) pressed = false;
        float gx = float(globalposition.x), gy = float(globalposition.y);
        BlendBy(context, color[0]);
        context->SetColor(color[0]);
        context->DrawRect(gx, gy, float(size.x), float(size.y), 0);
        Font* f = TextFont(context);
        context->SetFont(f);
        context->SetBlendMode(Blend::Alpha);
        // An index outside the list, such as -1, shows no text.
        if (selecteditem >= 0 && selecteditem < int(items.size()))
        {
            const std::string& shown = items[size_t(selecteditem)].text;
            // The text brightens over either half, while each arrow below brightens only over its
            // own.
            context->SetColor(direction != 0 ? color[1] * 1.2f : color[1]);
            int tw = f != nullptr ? f->GetTextWidth(shown) : 0;
            int th = f != nullptr ? f->GetHeight() : 0;
            context->DrawText(shown, gx + Math::Round(float(int64_t(size.x) - tw) * 0.5f), gy + Math::Round(float(int64_t(size.y) - th) * 0.5f), 1);
        }
        context->SetBlendMode(Blend::Alpha);
        float arrowy = gy + Math::Round(float(int64_t(size.y) - 16) * 0.5f);
        // An arrow that failed to load is left out.
        if (leftarrow != nullptr)
        {
            context->SetColor(direction == -1 ? color[1] * 1.2f : color[1]);
            context->DrawImage(leftarrow, gx + 2, arrowy);
        }
        if (rightarrow != nullptr)
        {
            context->SetColor(direction == 1 ? color[1] * 1.2f : color[1]);
            context->DrawImage(rightarrow, gx + float(size.x) - 18, arrowy);
        }
        // Children come last so that they appear on top of the box, its text and its arrows.
        DrawChildren(context);
    }
}
