// The server over ENet: up to 1024 peers on 64 channels, sends on channel 0.
#include "network/ENetServer.h"

#include "core/Bank.h"
#include "core/System.h"
#include "network/ENetNetworkDriver.h"
#include "network/ENetPeer.h"
#include "network/Message.h"
#include "network/MessageCodec.h"

#include <enet/enet.h>

namespace Morvantis
{
    namespace
    {
        // Translates the flags of Send and Broadcast to ENet's: 0 gives an unsequenced packet, 1 a
        // sequenced unreliable one, and 3 a reliable one without the unsequenced mark.
        enet_uint32 PacketFlags(int flags)
        {
            enet_uint32 enetflags = 0;
            if (flags & 2) enetflags |= ENET_PACKET_FLAG_RELIABLE;
            if (!(flags & 1)) enetflags |= ENET_PACKET_FLAG_UNSEQUENCED;
            return enetflags;
        }
    }

    ENetServer::ENetServer(int port) : host(nullptr)
    {
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = static_cast<enet_uint16>(port);
        ENetNetworkDriver::Start();
        // The two zeros leave bandwidth unlimited. A failure leaves host null, which CreateServer
        // checks to delete the server and return null.
        host = enet_host_create(&address, 1024, 64, 0, 0);
    }

    ENetServer::~ENetServer()
    {
        if (!host) return;
        // Records still held by callers must not reach into the host once it is gone.
        for (size_t i = 0; i < host->peerCount; ++i)
        {
            // A slot without a record has null here. Records are detached, not deleted, since
            // callers own them; deleting one later then finds no slot to disconnect.
            ENetPeer* record = static_cast<ENetPeer*>(host->peers[i].data);
            if (record) record->Detach();
        }
        enet_host_destroy(host);
    }

    // Handles at most one event per call. Null can also mean an event that gave no message, so it
    // does not prove that nothing more is waiting.
    Message* ENetServer::Update(int timeout)
    {
        ENetEvent event;
        // ENet takes the timeout unsigned, so a negative one is made 0 rather than a very long
        // wait.
        if (enet_host_service(host, &event, timeout > 0 ? timeout : 0) <= 0) return nullptr;
        switch (event.type)
        {
            case ENET_EVENT_TYPE_CONNECT:
            {
                // A record left in the slot belongs to an earlier connection: let it go first.
                if (event.peer->data) static_cast<ENetPeer*>(event.peer->data)->Detach();
                // The slot's user data and the message share this one record; the slot keeps it so
                // that the disconnect event can find it again.
                ENetPeer* record = new ENetPeer(event.peer);
                event.peer->data = record;
                return new Message(Message::Connected, record);
            }
            case ENET_EVENT_TYPE_DISCONNECT:
            {
                System::Print("Disconnected...");
                ENetPeer* record = static_cast<ENetPeer*>(event.peer->data);
                // A record that was deleted or detached has cleared the slot's pointer, so there
                // is no one to report.
                if (!record) return nullptr;
                // ENet reuses the slot for the next client: the old record must never touch it again.
                record->Detach();
                return new Message(Message::Disconnected, record);
            }
            case ENET_EVENT_TYPE_RECEIVE:
            {
                if (!event.packet)
                {
                    System::Print("Empty packet received?");
                    return nullptr;
                }
                // Unpack copies the payload, so the packet can be destroyed right after. The
                // message's peer stays null, and a packet under 4 bytes gives no message.
                Message* message = MessageCodec::Unpack(event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
                return message;
            }
            default:
                return nullptr;
        }
    }

    void ENetServer::Disconnect(Peer* peer, bool force)
    {
        ENetPeer* record = static_cast<ENetPeer*>(peer);
        if (!record || !record->peer) return;
        // ENet drops what is still queued for a peer when it disconnects it, so queued packets go
        // out first.
        enet_host_flush(host);
        if (force)
        {
            // No disconnect event follows an immediate disconnect, so the record lets go now.
            ::ENetPeer* slot = record->peer;
            record->Detach();
            enet_peer_disconnect_now(slot, 0);
        }
        else
        {
            // The record stays attached until Update receives the disconnect event, so the server
            // must still be polled.
            enet_peer_disconnect(record->peer, 0);
        }
    }

    bool ENetServer::Send(Peer* peer, int id, Bank* data, int, int flags)
    {
        ENetPeer* record = static_cast<ENetPeer*>(peer);
        if (!record || !record->peer) return false;
        Bank* bytes = MessageCodec::Pack(id, data);
        if (!bytes) return false;
        System::Print("data size: " + std::to_string(bytes->GetSize()));
        ENetPacket* packet = enet_packet_create(bytes->buf, bytes->GetSize(), PacketFlags(flags));
        // ENet made its own copy of the bytes, so the bank can go whether or not the packet was
        // created.
        bytes->Release();
        if (!packet) return false;
        // ENet owns the packet once it is queued; a refused one must be destroyed here or it
        // leaks.
        if (enet_peer_send(record->peer, 0, packet) < 0)
        {
            enet_packet_destroy(packet);
            return false;
        }
        return true;
    }

    bool ENetServer::Send(Peer* peer, int id, const std::string& text, int channel, int flags)
    {
        Bank* payload = MessageCodec::TextPayload(text);
        // A null payload is right for empty text, which sends the id alone; for other text it
        // means too long.
        if (!payload && !text.empty()) return false;
        bool sent = Send(peer, id, payload, channel, flags);
        if (payload) payload->Release();
        return sent;
    }

    bool ENetServer::Broadcast(int id, const std::string& text, int channel, int flags)
    {
        Bank* payload = MessageCodec::TextPayload(text);
        if (!payload && !text.empty()) return false;
        bool sent = Broadcast(id, payload, channel, flags);
        if (payload) payload->Release();
        return sent;
    }

    bool ENetServer::Broadcast(int id, Bank* data, int, int flags)
    {
        Bank* bytes = MessageCodec::Pack(id, data);
        if (!bytes) return false;
        ENetPacket* packet = enet_packet_create(bytes->buf, bytes->GetSize(), PacketFlags(flags));
        bytes->Release();
        if (!packet) return false;
        // ENet takes the packet over and frees it itself when no peer is connected, so true does
        // not mean that anyone was sent it.
        enet_host_broadcast(host, 0, packet);
        return true;
    }
}
