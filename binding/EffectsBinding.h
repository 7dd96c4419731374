// The engine names of the effect entities (sprites, lens flares, emitters, attractors), and the
// wrappers that differ from a plain forward.
#pragma once

#include "entities/Attractor.h"
#include "entities/Emitter.h"
#include "entities/LensFlare.h"
#include "entities/Sprite.h"

using Morvantis::Attractor;
using Morvantis::Emitter;
using Morvantis::LensFlare;
using Morvantis::Sprite;

// LensFlare:CopyTo takes its target by reference, so that nil is a script error.
void LensFlareCopyTo(LensFlare* flare, Morvantis::Entity& target, int mode);
