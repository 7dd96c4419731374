// Sliders: the value follows the pointer while the left button holds the slider.
#include "gui/Slider.h"

#include "core/Held.h"
#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"

#include <climits>
#include <cmath>
#include "render/Context.h"

namespace Morvantis
{
    std::string Slider::GetClassName() { return "Slider"; }

    Slider* Slider::Create(int x, int y, int width, int height, Widget* parent, int)
    {
        // Held until attached and laid out: memory running out on the way leaves nothing behind.
        Held<Slider> slider(new Slider);
        if (GraphicsDriver::current != nullptr)
        {
            slider->texture[0].Adopt(Texture::Load("Materials/GUI/guigradient.tex"));
            slider->texture[1].Adopt(Texture::Load("Materials/GUI/guigradient2.tex"));
        }
        Attach(slider, x, y, width, height, parent);
        return slider.Give();
    }

    int Slider::ValueAt(int x)
    {
        // No width, no position along it.
        if (size.x <= 0) return minimum;
        float v = float(x) / float(size.x) * (float(maximum) - float(minimum)) + float(minimum);
        // A drag far past a wide range stays a number an int can hold.
        if (!(v > float(INT_MIN))) return INT_MIN;
        if (!(v < float(INT_MAX))) return INT_MAX;
        return int(v);
    }

    float Slider::Fraction()
    {
        if (maximum == minimum) return 0.0f;
        float f = (float(value) - float(minimum)) / (float(maximum) - float(minimum));
        if (!(f > 0.0f)) return 0.0f;
        return f < 1.0f ? f : 1.0f;
    }

    void Slider::MouseDown(int x, int, int button)
    {
        if (button != 1) return;
        pressed = true;
        int v = ValueAt(x);
        if (v > maximum) v = maximum;
        if (v < minimum) v = minimum;
        value = v;
    }

    void Slider::MouseMove(int x, int)
    {
        // Beyond the ends while dragging: past the range.
        if (pressed) value = ValueAt(x);
    }

    void Slider::MouseUp(int, int, int button)
    {
        if (button == 1) pressed = false;
    }

    iVec4 Slider::DrawnBounds(Context*) { return Rectangle(); }

    void Slider::Draw(Context* context)
    {
        float gx = float(globalposition.x), gy = float(globalposition.y), w = float(size.x), h = float(size.y);
        BlendBy(context, color[0]);
        context->SetColor(color[0]);
        context->DrawRect(gx, gy, w, h, 0);
        BlendBy(context, color[1]);
        context->SetColor(Hovered() ? color[1] * 1.2f : color[1]);
        float f = Fraction();
        // Horizontal sliders fill from the left, vertical ones from the bottom.
        if (size.x > size.y) context->DrawRect(gx + 1, gy + 1, w * f - 2, h - 2, 0);
        else context->DrawRect(gx + 1, gy + 1 + h * (1 - f), w - 2, h * f - 2, 0);
        DrawChildren(context);
    }
}
