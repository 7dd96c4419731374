// A peer over an ENet peer slot.
#pragma once

#include "network/Peer.h"

struct _ENetPeer;

namespace Morvantis
{
    class ENetPeer : public Peer
    {
    public:
        _ENetPeer* peer;    // null once detached from its slot

        explicit ENetPeer(_ENetPeer* peer = nullptr);
        // Disconnects the slot at once when still attached.
        virtual ~ENetPeer();

        // Lets go of the slot without touching it: ENet may give the slot to another connection.
        void Detach();
    };
}
