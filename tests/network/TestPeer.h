// A network peer written straight against ENet, for checking the engine's side of the wire.
#pragma once

#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <time.h>
#include <vector>

namespace MorvantisTest
{
    // One packet as it arrived: its bytes, channel and ENet flags.
    struct Packet
    {
        std::string bytes;
        int channel = -1;
        uint32_t flags = 0;
    };

    class TestPeer
    {
    public:
        ENetHost* host = nullptr;
        std::vector<ENetPeer*> connected;       // connect events, in order
        std::vector<ENetPeer*> disconnected;    // disconnect events, in order
        std::vector<Packet> received;

        // listen: a server on 127.0.0.1 and a free port; otherwise a client with one slot.
        explicit TestPeer(bool listen)
        {
            enet_initialize();
            if (listen)
            {
                ENetAddress address;
                enet_address_set_host_ip(&address, "127.0.0.1");
                address.port = 0;
                host = enet_host_create(&address, 8, 2, 0, 0);
            }
            else
            {
                host = enet_host_create(nullptr, 1, 2, 0, 0);
            }
        }
        ~TestPeer()
        {
            if (host) enet_host_destroy(host);
        }
        TestPeer(const TestPeer&) = delete;
        TestPeer& operator=(const TestPeer&) = delete;

        int Port() const
        {
            ENetAddress address;
            enet_socket_get_address(host->socket, &address);
            return address.port;
        }

        ENetPeer* Connect(int port)
        {
            ENetAddress address;
            enet_address_set_host_ip(&address, "127.0.0.1");
            address.port = static_cast<enet_uint16>(port);
            return enet_host_connect(host, &address, 2, 0);
        }

        // Serves every waiting event without blocking.
        void Pump()
        {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_CONNECT) connected.push_back(event.peer);
                if (event.type == ENET_EVENT_TYPE_DISCONNECT) disconnected.push_back(event.peer);
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    Packet p;
                    p.bytes.assign(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
                    p.channel = event.channelID;
                    p.flags = event.packet->flags;
                    received.push_back(p);
                    enet_packet_destroy(event.packet);
                }
            }
        }

        bool Send(ENetPeer* peer, const std::string& bytes, uint32_t flags = ENET_PACKET_FLAG_RELIABLE)
        {
            ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
            if (enet_peer_send(peer, 0, packet) < 0)
            {
                enet_packet_destroy(packet);
                return false;
            }
            enet_host_flush(host);
            return true;
        }
    };

    // The bytes of a message: the id in little-endian order, then the payload.
    inline std::string Wire(int32_t id, const std::string& payload = "")
    {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((static_cast<uint32_t>(id) >> (8 * i)) & 0xff);
        return bytes + payload;
    }

    // Runs step until done is true or the time runs out; every network wait in the tests is bounded.
    inline bool WaitFor(const std::function<bool()>& done, const std::function<void()>& step, int milliseconds = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end) return false;
            step();
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        return true;
    }
}
