// A received network message: its id, the peer of a connect or disconnect, and the payload.
#pragma once

namespace Morvantis
{
    class Bank;
    class Peer;

    class Message
    {
    public:
        static constexpr int Connected = -1;
        static constexpr int Disconnected = -2;

        int id;
        Peer* peer;     // set for connect and disconnect messages only; not owned
        Bank* data;     // the bytes after the id, or null; owned

        Message(int id, Peer* peer = nullptr, Bank* data = nullptr);
        virtual ~Message();
        Message(const Message&) = delete;
        Message& operator=(const Message&) = delete;
    };
}
