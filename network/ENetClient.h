// A client over an ENet host with one peer slot.
#pragma once

#include "network/Client.h"

// A client begins with no host: the first Connect to a nonzero address creates it, later ones
// reuse it, and until then Update returns null and Send returns false.
struct _ENetHost;

namespace Morvantis
{
    class ENetClient : public Client
    {
    public:
        _ENetHost* host;

        ENetClient();
        virtual ~ENetClient();

        virtual Peer* Connect(Address& address);
        virtual void Disconnect(bool force);
        virtual bool Send(int id, const std::string& text, int channel = 0, int flags = 0);
        virtual bool Send(int id, Bank* data, int channel = 0, int flags = 0);
        virtual Message* Update(int timeout);
    };
}
