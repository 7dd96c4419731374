// Sliders: the value follows the pointer while the left button holds the slider.
#include "gui/Slider.h"

#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"

#include <climits>
#include <cmath>

namespace Morvantis
{
    std::string Slider::GetClassName() { return "Slider"; }

    Slider* Slider::Create(int x, int y, int width, int height, Widget* parent, int)
    {
        Slider* slider = new Slider;
        Attach(slider, x, y, width, height, parent);
        if (GraphicsDriver::current != nullptr)
        {
            slider->texture[0] = Texture::Load("Materials/GUI/guigradient.tex");
            slider->texture[1] = Texture::Load("Materials/GUI/guigradient2.tex");
        }
        slider->LayoutTree();
        return slider;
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
}
