// A host that many clients connect to, polled for their messages.
#pragma once

#include <string>

namespace Morvantis
{
    class Bank;
    class Message;
    class NetworkDriver;
    class Peer;

    class Server
    {
    public:
        NetworkDriver* driver;

        Server();
        virtual ~Server();
        Server(const Server&) = delete;
        Server& operator=(const Server&) = delete;

        // The next message within timeout milliseconds, owned by the caller; null when none.
        // The peers of connect (-1) and disconnect (-2) messages belong to the caller.
        virtual Message* Update(int timeout) = 0;
        virtual void Disconnect(Peer* peer, bool force) = 0;
        // Flags: bit 1 (2) reliable; bit 0 (1) clear makes the packet unsequenced.
        virtual bool Send(Peer* peer, int id, Bank* data, int channel = 0, int flags = 0) = 0;
        virtual bool Send(Peer* peer, int id, const std::string& text, int channel = 0, int flags = 0) = 0;
        virtual bool Broadcast(int id, const std::string& text, int channel = 0, int flags = 0) = 0;
        virtual bool Broadcast(int id, Bank* data, int channel = 0, int flags = 0) = 0;

        // Null when the port cannot be bound.
        static Server* Create(int port);
    };
}
