// A resizable block of raw memory with checked typed access, a compressed form and serialisation.
#pragma once

#include "core/Object.h"

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Stream;

    class Bank : public Object
    {
    public:
        int size = 0;
        // At least size bytes from the C allocator, no header; null while size is 0. Only a bank that
        // grows again and again (a surface getting vertex after vertex) keeps spare room after size.
        char* buf = nullptr;

        Bank();
        virtual ~Bank();

        static Bank* Create(int size);
        // As Create, but null when the memory cannot be had: for sizes that outside data chose.
        static Bank* TryCreate(int size);
        static Bank* Load(const std::string& path, uint64_t source = 0);

        virtual void Clear();
        virtual int GetSize();
        virtual bool Resize(int size);
        virtual void PokeByte(int pos, unsigned char value);
        virtual void PokeShort(int pos, unsigned short value);
        virtual void PokeInt(int pos, int value);
        virtual void PokeFloat(int pos, float value);
        virtual void PokeString(int pos, const std::string& text);
        virtual void AddInt(int value);
        virtual void AddFloat(float value);
        virtual void AddString(const std::string& text);
        virtual unsigned char PeekByte(int pos);
        virtual unsigned short PeekShort(int pos);
        virtual int PeekInt(int pos);
        virtual float PeekFloat(int pos);
        virtual std::string PeekString(int pos);
        virtual Bank* Compress();
        virtual Bank* Uncompress();
        virtual void CopyTo(int sourcepos, Bank* destination, int destinationpos, int length);
        virtual Bank* Copy();
        virtual void Poke(int pos, const void* source, int length);
        virtual void Peek(int pos, void* destination, int length);

        virtual std::string GetClassName();
        virtual void Serialize(Stream* stream);
        virtual void Deserialize(Stream* stream);

    private:
        // The bytes allocated at buf.
        int capacity = 0;

        // Fatal unless [pos, pos + length) lies inside the block; computed in 64 bits.
        void CheckRange(int64_t pos, int64_t length);
    };
}
