// The typed, positioned read and write interface of files, package entries and memory.
#pragma once

#include "core/Object.h"

#include <cstdint>
#include <cstdio>
#include <string>

// stdio's EOF macro would swallow the method of the same name; engine code uses the method.
#undef EOF

namespace Morvantis
{
    class Stream : public Object
    {
    public:
        // Open modes set by the file factory.
        static const int ReadMode = 1;
        static const int WriteMode = 2;
        static const int ReadWriteMode = 3;

        bool endflag = false;
        FILE* file = nullptr;
        int position = 0;
        int mode = 0;
        int64_t size = 0;

        Stream();
        virtual ~Stream();

        virtual int64_t GetPos();
        virtual void Seek(int pos);
        virtual int64_t GetSize();
        virtual bool EOF();
        virtual unsigned char ReadUChar();
        virtual int ReadInt();
        virtual short ReadShort();
        virtual unsigned short ReadUShort();
        virtual unsigned int ReadUInt();
        virtual uint64_t ReadULong();
        virtual int64_t ReadLong();
        virtual float ReadFloat();
        virtual double ReadDouble();
        virtual std::string ReadString(int length = 0);
        virtual std::string ReadLine();
        virtual void Read(void* buffer, int size);
        virtual void Write(const void* bytes, int size);
        virtual void WriteUChar(unsigned char value);
        virtual void WriteInt(int value);
        virtual void WriteFloat(float value);
        virtual void WriteDouble(double value);
        virtual void WriteString(const std::string& text);
        virtual void WriteLine(const std::string& text);
        virtual void WriteUShort(unsigned short value);
        // The fatal message that Read or Write of n bytes at the position, or Seek to pos, would end
        // in; null when the call is sound. The binding checks a script's calls with them first.
        virtual const char* ReadFault(int64_t n);
        virtual const char* WriteFault(int64_t n);
        virtual const char* SeekFault(int pos);

    private:
        // Reads a value when its bytes remain, else 0; sets the end flag when the position stays.
        template <typename T> T ReadValue();
        void WriteValue(const void* value, int width);
    };
}
