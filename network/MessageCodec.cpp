// Packing and unpacking of message packets.
#include "network/MessageCodec.h"

#include "core/Bank.h"
#include "network/Message.h"

#include <climits>
#include <cstring>

namespace Morvantis
{
    Bank* MessageCodec::TextPayload(const std::string& text)
    {
        if (text.empty()) return nullptr;
        // Leaves room for the 0 byte here and the 4-byte id in Pack: the longest text accepted
        // gives a payload of INT_MAX - 4, the most Pack takes.
        if (text.size() >= static_cast<size_t>(INT_MAX) - 4) return nullptr;
        int size = static_cast<int>(text.size()) + 1;
        Bank* bank = Bank::Create(size);
        bank->Poke(0, text.c_str(), size);
        return bank;
    }

    Bank* MessageCodec::Pack(int id, Bank* data)
    {
        int datasize = data ? data->GetSize() : 0;
        if (datasize < 0 || datasize > INT_MAX - 4) return nullptr;
        // For example, the text "hello" is a payload of 6 bytes and a packet of 10.
        Bank* packet = Bank::Create(4 + datasize);
        if (datasize > 0) data->CopyTo(0, packet, 4, datasize);
        packet->PokeInt(0, id);
        return packet;
    }

    Message* MessageCodec::Unpack(const void* bytes, size_t length)
    {
        if (!bytes || length < 4) return nullptr;
        // The payload size is checked before its bank is allocated.
        if (length - 4 > static_cast<size_t>(INT_MAX)) return nullptr;
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        int id;
        // Copied bytewise because the buffer may not be aligned for an int; the id is read in this
        // machine's byte order.
        std::memcpy(&id, p, 4);
        Bank* data = nullptr;
        // A packet of exactly 4 bytes is an id alone, and its message has null data.
        if (length > 4)
        {
            data = Bank::Create(static_cast<int>(length - 4));
            data->Poke(0, p + 4, static_cast<int>(length - 4));
        }
        return new Message(id, nullptr, data);
    }
}
