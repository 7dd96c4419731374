// The plainest entity kind: an empty transform node (a group, an attachment point).
#pragma once

#include "scene/Entity.h"

namespace Morvantis
{
    class Pivot : public Entity
    {
    public:
        Pivot();
        std::string GetClassName() override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // A new pivot in the current world, parented (keeping its local placement) when a parent is given.
        static Pivot* Create(Entity* parent = nullptr);
    };
}
