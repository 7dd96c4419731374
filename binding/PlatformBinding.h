// The engine names of the platform package: leaderboards, the HTML renderer and the platform's
// static class.
#pragma once

#include "graphics/Texture.h"
#include "steam/HTMLRenderer.h"
#include "steam/Leaderboard.h"
#include "steam/Steamworks.h"

using Morvantis::HTMLRenderer;
using Morvantis::Leaderboard;
using Morvantis::Steamworks;
using Morvantis::Texture;

struct lua_State;

// Leaderboard.Time: tolua++ takes the bare name for the Time class, so its getter is ours.
int tolua_get_Leaderboard_Time(lua_State* L);
#define TOLUA_DISABLE_tolua_get_Leaderboard_Time
