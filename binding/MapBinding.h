// Brings the map and prefab loaders into the binding's scope, where classes carry no namespace.
#pragma once

#include "scene/Map.h"
#include "scene/Prefab.h"

using Morvantis::Map;
using Morvantis::Prefab;

struct lua_State;

// Map:Load's two forms (binding/MapBinding.cpp).
int tolua_binding_Map_Load00(lua_State* L);
int tolua_binding_Map_Load01(lua_State* L);
#define TOLUA_DISABLE_tolua_binding_Map_Load00
#define TOLUA_DISABLE_tolua_binding_Map_Load01
