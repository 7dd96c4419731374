// A connection to one server: connect, send and poll for messages.
#pragma once

#include <string>

namespace Morvantis
{
    class Address;
    class Bank;
    class Message;
    class NetworkDriver;
    class Peer;

    class Client
    {
    public:
        NetworkDriver* driver;
        Peer* peer;     // the server, or null; owned

        Client();
        virtual ~Client();
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;

        // Drops any current connection first; the new peer is connected once Update returns -1.
        virtual Peer* Connect(Address& address) = 0;
        virtual void Disconnect(bool force) = 0;
        // The channel and flags are not used: every packet goes reliably on channel 0.
        virtual bool Send(int id, const std::string& text, int channel = 0, int flags = 0) = 0;
        virtual bool Send(int id, Bank* data, int channel = 0, int flags = 0) = 0;
        // The next message within timeout milliseconds, owned by the caller; null when none.
        virtual Message* Update(int timeout) = 0;

        static Client* Create();
    };
}
