// Hand-written pieces of the GUI package.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/GUIBinding.h"

void WidgetSetColor(Widget* widget, float r, float g, float b, float a, int index) { widget->SetColor(index, r, g, b, a); }
