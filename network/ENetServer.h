// A server over an ENet host listening on a port of every address.
#pragma once

#include "network/Server.h"

struct _ENetHost;

namespace Morvantis
{
    class ENetServer : public Server
    {
    public:
        _ENetHost* host;    // null when the port could not be bound

        explicit ENetServer(int port);
        virtual ~ENetServer();

        virtual Message* Update(int timeout);
        virtual void Disconnect(Peer* peer, bool force);
        virtual bool Send(Peer* peer, int id, Bank* data, int channel = 0, int flags = 0);
        virtual bool Send(Peer* peer, int id, const std::string& text, int channel = 0, int flags = 0);
        virtual bool Broadcast(int id, const std::string& text, int channel = 0, int flags = 0);
        virtual bool Broadcast(int id, Bank* data, int channel = 0, int flags = 0);
    };
}
