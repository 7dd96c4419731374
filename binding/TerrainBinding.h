// Brings the terrain into the binding's scope, where classes carry no namespace.
#pragma once

#include "graphics/Texture.h"
#include "terrain/Terrain.h"

using Morvantis::Terrain;
using Morvantis::Texture;
using Morvantis::VegetationLayer;

struct lua_State;

// Terrain:AddVegetationLayer hands out a layer that the terrain holds: one that Lua cannot take is
// let go again (binding/TerrainBinding.cpp), so a failed call leaves no layer in the world.
int tolua_binding_Terrain_AddVegetationLayer00(lua_State* L);
int tolua_binding_Terrain_AddVegetationLayer01(lua_State* L);
#define TOLUA_DISABLE_tolua_binding_Terrain_AddVegetationLayer00
#define TOLUA_DISABLE_tolua_binding_Terrain_AddVegetationLayer01
// VegetationLayer:Create hands out a layer that the terrain holds too: one that Lua cannot take lets
// go of both references, which takes it out of the terrain again.
int tolua_binding_VegetationLayer_Create00(lua_State* L);
#define TOLUA_DISABLE_tolua_binding_VegetationLayer_Create00
