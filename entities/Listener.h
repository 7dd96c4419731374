// The entity that carries the ears of the 3D sound system: the player hears from where it stands.
#pragma once

#include "scene/Entity.h"

namespace Morvantis
{
    class SoundDriver;

    class Listener : public Entity
    {
    public:
        SoundDriver* driver = nullptr;      // the driver that made it; not counted

        Listener();
        std::string GetClassName() override;

        // A listener of the current sound driver (made on first use) in the current world, parented
        // when a parent is given; null without a driver.
        static Listener* Create(Entity* parent = nullptr);
    };
}
