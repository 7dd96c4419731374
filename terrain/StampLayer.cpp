// Stamp layers release their objects and free their stamps.
#include "terrain/StampLayer.h"

#include "core/Object.h"
#include "terrain/Stamp.h"

namespace Morvantis
{
    StampLayer::~StampLayer()
    {
        for (Object*& object : objects)
        {
            if (object) object->Release();
            object = nullptr;
        }
        for (Stamp* stamp : stamps) delete stamp;
        stamps.clear();
    }
}
