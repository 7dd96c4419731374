// Stamp layers free their stamps; their objects go with the held slots.
#include "terrain/StampLayer.h"

#include "core/Object.h"
#include "terrain/Stamp.h"

namespace Morvantis
{
    StampLayer::StampLayer() = default;

    StampLayer::~StampLayer()
    {
        for (Stamp* stamp : stamps) delete stamp;
        stamps.clear();
    }
}
