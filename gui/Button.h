// A push button: posts Event.WidgetAction when the left button is released over it.
#pragma once

#include "gui/Widget.h"

namespace Morvantis
{
    class Button : public Widget
    {
    public:
        static const int AlignLeft = 1;
        static const int AlignRight = 2;

        virtual std::string GetClassName();
        virtual void MouseDown(int x, int y, int button);
        virtual void MouseUp(int x, int y, int button);

        virtual void Draw(Context* context);
        virtual iVec4 DrawnBounds(Context* context);
        // Where the text goes, by the alignment bits of the style.
        void TextAt(Font* font, float& x, float& y);

        static Button* Create(const std::string& text, int x, int y, int width, int height, Widget* parent = nullptr,
                              int style = 0);
    };
}
