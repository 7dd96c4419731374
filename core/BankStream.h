// A stream over the bytes of a bank; writing grows the bank.
#pragma once

#include "core/Stream.h"

namespace Morvantis
{
    class Bank;

    class BankStream : public Stream
    {
    public:
        int position = 0;
        Bank* bank = nullptr;
        bool ownsbank = false;

        BankStream(Bank* bank, bool ownsbank);
        virtual ~BankStream();

        static BankStream* Create(Bank* bank, bool ownsbank = false);

        virtual int64_t GetPos();
        virtual void Seek(int pos);
        virtual int64_t GetSize();
        virtual bool EOF();
        virtual void Read(void* buffer, int size);
        virtual void Write(const void* bytes, int size);
        virtual const char* ReadFault(int64_t n);
        virtual const char* WriteFault(int64_t n);
        virtual const char* SeekFault(int pos);
        // The typed reads straight from the block: a map or model reads millions of values one by one.
        virtual int ReadInt();
        virtual unsigned int ReadUInt();
        virtual short ReadShort();
        virtual unsigned short ReadUShort();
        virtual float ReadFloat();
        virtual int64_t ReadLong();
        virtual uint64_t ReadULong();
        virtual double ReadDouble();

    private:
        // As the stream's own: a value whose bytes do not all remain reads 0 and leaves the position.
        template <typename T> T ReadBankValue();
    };
}
