// A value between the minimum and the maximum, set by pressing and dragging along the slider.
#pragma once

#include "gui/Widget.h"

namespace Morvantis
{
    class Slider : public Widget
    {
    public:
        virtual std::string GetClassName();
        virtual void MouseMove(int x, int y);
        virtual void MouseDown(int x, int y, int button);
        virtual void MouseUp(int x, int y, int button);

        // The value at x pixels from the slider's left edge; the minimum for a slider without width.
        int ValueAt(int x);
        // How full the bar is, 0 to 1; 0 for an empty range.
        float Fraction();

        virtual void Draw(Context* context);
        virtual iVec4 DrawnBounds(Context* context);

        static Slider* Create(int x, int y, int width, int height, Widget* parent = nullptr, int style = 0);
    };
}
