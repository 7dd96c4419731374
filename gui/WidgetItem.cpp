// A widget's item.
#include "gui/WidgetItem.h"

namespace Morvantis
{
    std::string WidgetItem::GetClassName() { return "WidgetItem"; }
}
