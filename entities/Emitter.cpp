// The particle-system entity and its place in the world's emitter list.
#include "entities/Emitter.h"

#include "scene/World.h"

namespace Morvantis
{
    Emitter::Emitter()
    {
        classid = EmitterClass;
        collisiontype = 0;
        occlusioncullingmode = true;
        if (world)
        {
            world->emitters.push_front(this);
            emitterentry = world->emitters.begin();
        }
    }

    Emitter::~Emitter()
    {
        if (world) world->emitters.erase(emitterentry);
    }

    std::string Emitter::GetClassName() { return "Emitter"; }

    int Emitter::GetClass() { return EmitterClass; }

    void Emitter::Update() {}
}
