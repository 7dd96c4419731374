// The engine names of the GUI package, and the wrappers that differ from a plain forward.
#pragma once

#include "gui/Button.h"
#include "gui/ChoiceBox.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/Panel.h"
#include "gui/Slider.h"
#include "gui/TextButton.h"
#include "gui/Widget.h"

using Morvantis::Button;
using Morvantis::ChoiceBox;
using Morvantis::GUI;
using Morvantis::Label;
using Morvantis::Panel;
using Morvantis::Slider;
using Morvantis::TextButton;
using Morvantis::Widget;

struct lua_State;

// GUI:Draw refuses nil where the context is.
int tolua_binding_GUI_Draw00(lua_State* L);
#define TOLUA_DISABLE_tolua_binding_GUI_Draw00

// Widget:SetColor takes the colour first and the index last (0, the background, when missing).
void WidgetSetColor(Widget* widget, float r, float g, float b, float a, int index);
