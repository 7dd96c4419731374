// The engine names of the physics and network drivers, and their SetCurrent as scripts reach it.
#pragma once

#include "network/NetworkDriver.h"
#include "physics/NewtonDynamicsPhysicsDriver.h"
#include "physics/PhysicsDriver.h"

using Morvantis::NetworkDriver;
using Morvantis::NewtonDynamicsPhysicsDriver;
using Morvantis::PhysicsDriver;

struct lua_State;

// The network and physics drivers' SetCurrent: nil leaves the current driver (binding/DriverBinding.cpp).
#define TOLUA_DISABLE_tolua_binding_NetworkDriver_SetCurrent00
#define TOLUA_DISABLE_tolua_binding_PhysicsDriver_SetCurrent00
int tolua_binding_NetworkDriver_SetCurrent00(lua_State* L);
int tolua_binding_PhysicsDriver_SetCurrent00(lua_State* L);
