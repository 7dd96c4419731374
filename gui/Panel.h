// A filled rectangle that groups other widgets; silent under the pointer.
#pragma once

#include "gui/Widget.h"

namespace Morvantis
{
    class Panel : public Widget
    {
    public:
        virtual std::string GetClassName();
        virtual void MouseEnter(int x, int y);

        virtual void Draw(Context* context);
        virtual iVec4 DrawnBounds(Context* context);

        static Panel* Create(int x, int y, int width, int height, Widget* parent = nullptr, int style = 0);
    };
}
