// The engine names of the sound and device package.
#pragma once

#include "audio/OpenALSoundDriver.h"
#include "audio/Sound.h"
#include "audio/Source.h"
#include "render/Device.h"

using Morvantis::Device;
using Morvantis::OpenALSoundDriver;
using Morvantis::Sound;
using Morvantis::SoundDriver;
using Morvantis::Source;
