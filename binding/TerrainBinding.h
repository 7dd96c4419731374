// Brings the terrain into the binding's scope, where classes carry no namespace.
#pragma once

#include "graphics/Texture.h"
#include "terrain/Terrain.h"

using Morvantis::Terrain;
using Morvantis::Texture;
using Morvantis::VegetationLayer;
