// Received messages own their payload.
#include "network/Message.h"

#include "core/Bank.h"

namespace Morvantis
{
    Message::Message(int id, Peer* peer, Bank* data) : id(id), peer(peer), data(data) {}

    Message::~Message()
    {
        if (data) data->Release();
    }
}
