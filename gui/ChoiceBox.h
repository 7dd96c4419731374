// One of a list of items, stepped forward or back by clicks on its right or left half.
#pragma once

#include "gui/Widget.h"

namespace Morvantis
{
    class ChoiceBox : public Widget
    {
    public:
        Held<Texture> rightarrow;
        Held<Texture> leftarrow;
        // -1 over the left half, 1 over the right half, 0 when the pointer is elsewhere.
        int direction = 0;

        virtual std::string GetClassName();
        virtual void MouseMove(int x, int y);
        virtual void MouseDown(int x, int y, int button);
        virtual void MouseLeave(int x, int y);

        virtual void Draw(Context* context);
        virtual iVec4 DrawnBounds(Context* context);

        static ChoiceBox* Create(int x, int y, int width, int height, Widget* parent = nullptr, int style = 0);
    };
}
