// Brings the vegetation layer into the binding's scope, where classes carry no namespace, with the
// script form of its world-coordinate visibility setter.
#pragma once

#include "entities/Model.h"
#include "terrain/VegetationLayer.h"

using Morvantis::VegetationLayer;

// Scripts give the point first and the flag last.
inline void VegetationSetVisibility(VegetationLayer* layer, float x, float z, bool visible)
{
    layer->SetVisibility(visible, x, z);
}
