// A physics body: what every entity of a world gets from the physics driver.
#pragma once

#include "core/Object.h"

namespace Morvantis
{
    class Entity;

    class Body : public Object
    {
    public:
        Entity* entity = nullptr;   // the entity the body moves; not counted

        virtual ~Body() {}
        virtual std::string GetClassName() { return "Body"; }
    };
}
