// Peer records over ENet's peer slots.
#include "network/ENetPeer.h"

#include <enet/enet.h>

namespace Morvantis
{
    ENetPeer::ENetPeer(_ENetPeer* peer) : peer(peer) {}

    ENetPeer::~ENetPeer()
    {
        if (!peer) return;
        // A server keeps its record in the slot's user data: leave no dangling pointer there.
        if (peer->data == this) peer->data = nullptr;
        enet_peer_disconnect_now(peer, 0);
    }

    void ENetPeer::Detach()
    {
        if (peer && peer->data == this) peer->data = nullptr;
        peer = nullptr;
    }
}
