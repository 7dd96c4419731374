// Listeners: made by the current sound driver, which hears through their matrix.
#include "entities/Listener.h"

#include "audio/SoundDriver.h"

namespace Morvantis
{
    Listener::Listener()
    {
        classid = ListenerClass;
        collisiontype = 0;
    }

    std::string Listener::GetClassName() { return "Listener"; }

    Listener* Listener::Create(Entity* parent)
    {
        SoundDriver* sound = SoundDriver::GetCurrent();
        if (sound == nullptr) return nullptr;
        Held<Listener> listener(sound->CreateListener());
        if (listener == nullptr) return nullptr;
        if (parent) listener->SetParent(parent, false);
        listener->classid = ListenerClass;
        // The driver hears from the new listener at once, not at its first move.
        listener->UpdateMatrix();
        listener->UpdateOctreeNode(false);
        return listener.Give();
    }
}
