// The wire form of a message, shared by clients and servers: a 4-byte id, then the payload.
#pragma once

#include <cstddef>
#include <string>

namespace Morvantis
{
    class Bank;
    class Message;

    class MessageCodec
    {
    public:
        // The text's bytes and one 0 byte; null for empty text, which sends the id alone.
        static Bank* TextPayload(const std::string& text);
        // The packet bytes: the id, then a copy of the data (none for null); null when too large.
        static Bank* Pack(int id, Bank* data);
        // A message from received bytes; null for fewer than 4 bytes or a payload too large.
        static Message* Unpack(const void* bytes, size_t length);
    };
}
