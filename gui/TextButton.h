// A button of text alone: posts Event.WidgetAction as soon as it is pressed.
#pragma once

#include "gui/Widget.h"

namespace Morvantis
{
    class TextButton : public Widget
    {
    public:
        virtual std::string GetClassName();
        virtual void MouseDown(int x, int y, int button);
        virtual void MouseUp(int x, int y, int button);

        virtual void Draw(Context* context);
        virtual iVec4 DrawnBounds(Context* context);

        static TextButton* Create(const std::string& text, int x, int y, int width, int height,
                                  Widget* parent = nullptr, int style = 0);
    };
}
