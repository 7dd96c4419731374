// The particle-system entity. Its particles come with the effects; the world already updates it.
#pragma once

#include "scene/Entity.h"

#include <list>

namespace Morvantis
{
    class Emitter : public Entity
    {
    public:
        std::list<Emitter*>::iterator emitterentry;

        Emitter();
        virtual ~Emitter();
        std::string GetClassName() override;
        int GetClass() override;

        // Advances the particles by one world update.
        virtual void Update();
    };
}
