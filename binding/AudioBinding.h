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
