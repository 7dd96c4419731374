// One entry of a widget's item list (a choice box's choices): only its text.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    class WidgetItem : public Object
    {
    public:
        std::string text;

        WidgetItem() {}
        explicit WidgetItem(const std::string& text) : text(text) {}
        virtual std::string GetClassName();
    };
}
