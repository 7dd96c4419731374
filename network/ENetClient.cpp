// The client over ENet: one outgoing connection on two channels, every packet reliable on channel 0.
#include "network/ENetClient.h"

#include "core/Bank.h"
#include "core/System.h"
#include "network/Address.h"
#include "network/ENetNetworkDriver.h"
#include "network/ENetPeer.h"
#include "network/Message.h"
#include "network/MessageCodec.h"
#include "network/NetworkDriver.h"

#include <enet/enet.h>

#include <memory>

namespace Morvantis
{
    // Every interpreter has a client, for the debugger; its host comes with its first connection.
    ENetClient::ENetClient() : host(nullptr)
    {
    }

    ENetClient::~ENetClient()
    {
        Disconnect(true);
        if (host) enet_host_destroy(host);
    }

    Peer* ENetClient::Connect(Address& address)
    {
        Disconnect(true);
        // Host 0 is no place to connect to (an unresolved name leaves it so).
        if (address.host == 0) return nullptr;
        if (!host)
        {
            ENetNetworkDriver::Start();
            host = enet_host_create(nullptr, 1, 2, 0, 0);
            // Without a socket or the memory for a host, ENet refuses the connection: the script
            // sees it fail, and its next connection tries again.
            if (!host)
            {
                System::Print("Error: Failed to create client.");
                return nullptr;
            }
        }
        ENetAddress target;
        target.host = address.host;
        target.port = address.port;
        // The record first: running out of memory for it must not leave ENet's one peer slot
        // connecting with no record to reset it, refusing every later connection.
        std::unique_ptr<Peer> record((driver ? driver : NetworkDriver::GetCurrent())->CreatePeer());
        ::ENetPeer* enetpeer = enet_host_connect(host, &target, 2, 0);
        if (!enetpeer) return nullptr;
        static_cast<ENetPeer*>(record.get())->peer = enetpeer;
        peer = record.release();
        return peer;
    }

    void ENetClient::Disconnect(bool force)
    {
        if (!peer) return;    // no peer without a host
        enet_host_flush(host);
        ENetPeer* record = static_cast<ENetPeer*>(peer);
        if (!force)
        {
            if (record->peer) enet_peer_disconnect(record->peer, 0);
            return;
        }
        delete peer;    // disconnects the slot at once
        peer = nullptr;
    }

    bool ENetClient::Send(int id, const std::string& text, int channel, int flags)
    {
        Bank* payload = MessageCodec::TextPayload(text);
        if (!payload && !text.empty()) return false;
        bool sent = Send(id, payload, channel, flags);
        if (payload) payload->Release();
        return sent;
    }

    bool ENetClient::Send(int id, Bank* data, int, int)
    {
        if (!peer || !static_cast<ENetPeer*>(peer)->peer) return false;
        Bank* bytes = MessageCodec::Pack(id, data);
        if (!bytes) return false;
        ENetPacket* packet = enet_packet_create(bytes->buf, bytes->GetSize(), ENET_PACKET_FLAG_RELIABLE);
        bytes->Release();
        if (!packet) return false;
        if (enet_peer_send(static_cast<ENetPeer*>(peer)->peer, 0, packet) < 0)
        {
            enet_packet_destroy(packet);    // a refused packet stays ours
            return false;
        }
        return true;
    }

    Message* ENetClient::Update(int timeout)
    {
        if (!host) return nullptr;
        ENetEvent event;
        if (enet_host_service(host, &event, timeout > 0 ? timeout : 0) <= 0) return nullptr;
        ::ENetPeer* own = peer ? static_cast<ENetPeer*>(peer)->peer : nullptr;
        switch (event.type)
        {
            case ENET_EVENT_TYPE_CONNECT:
                if (event.peer == own) return new Message(Message::Connected, peer);
                return nullptr;
            case ENET_EVENT_TYPE_DISCONNECT:
                if (event.peer != own) return nullptr;
                enet_host_flush(host);
                return new Message(Message::Disconnected);
            case ENET_EVENT_TYPE_RECEIVE:
            {
                Message* message = nullptr;
                if (event.peer == own) message = MessageCodec::Unpack(event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                return message;
            }
            default:
                return nullptr;
        }
    }
}
