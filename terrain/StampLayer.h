// One of a terrain's 64 stamp lists, with three object slots.
#pragma once

#include "core/Held.h"

#include <list>

namespace Morvantis
{
    class Object;
    class Stamp;

    class StampLayer
    {
    public:
        static constexpr int ObjectCount = 3;

        Held<Object> objects[ObjectCount];
        std::list<Stamp*> stamps;       // owned: a layer frees its stamps

        StampLayer();
        virtual ~StampLayer();
        StampLayer(const StampLayer&) = delete;
        StampLayer& operator=(const StampLayer&) = delete;
    };
}
