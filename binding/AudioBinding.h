// The engine names of the sound, driver and device package.
#pragma once

#include "audio/OpenALSoundDriver.h"
#include "audio/Sound.h"
#include "audio/Source.h"
#include "network/NetworkDriver.h"
#include "physics/NewtonDynamicsPhysicsDriver.h"
#include "physics/PhysicsDriver.h"
#include "render/Device.h"

using Morvantis::Device;
using Morvantis::NetworkDriver;
using Morvantis::NewtonDynamicsPhysicsDriver;
using Morvantis::OpenALSoundDriver;
using Morvantis::PhysicsDriver;
using Morvantis::Sound;
using Morvantis::SoundDriver;
using Morvantis::Source;

struct lua_State;

// The network and physics drivers' SetCurrent: nil leaves the current driver (binding/DriverBinding.cpp).
#define TOLUA_DISABLE_tolua_binding_NetworkDriver_SetCurrent00
#define TOLUA_DISABLE_tolua_binding_PhysicsDriver_SetCurrent00
int tolua_binding_NetworkDriver_SetCurrent00(lua_State* L);
int tolua_binding_PhysicsDriver_SetCurrent00(lua_State* L);
