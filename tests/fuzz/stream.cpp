// Fuzzes the typed reads of file and bank streams, and the bank forms read from data.
#include "FuzzFile.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/Stream.h"

#include <cstdint>
#include <cstring>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    return 0;
}

namespace
{
    // The first half of the input chooses the reads, the second half is the data; the stream must
    // never pass what it may reach.
    void ReadAll(Stream* stream, const uint8_t* ops, size_t count)
    {
        char buffer[64];
        for (size_t i = 0; i < count; ++i)
        {
            int64_t size = stream->GetSize();
            int64_t left = size - stream->GetPos();
            switch (ops[i] % 14)
            {
            case 0: if (!stream->EOF()) stream->ReadUChar(); break;
            case 1: stream->ReadShort(); break;
            case 2: stream->ReadUShort(); break;
            case 3: stream->ReadInt(); break;
            case 4: stream->ReadUInt(); break;
            case 5: stream->ReadLong(); break;
            case 6: stream->ReadULong(); break;
            case 7: stream->ReadFloat(); break;
            case 8: stream->ReadDouble(); break;
            case 9: stream->ReadString(ops[i] / 14); break;
            case 10: stream->ReadLine(); break;
            case 11: stream->Seek(size > 0 ? int(ops[i] % (size + 1)) : 0); break;
            case 12:
                if (left > 0) stream->Read(buffer, int(left < int64_t(sizeof(buffer)) ? left : int64_t(sizeof(buffer))));
                break;
            case 13:
                if (left >= 4)
                {
                    Bank* bank = Bank::Create(0);
                    bank->Deserialize(stream);
                    bank->Release();
                }
                break;
            }
            if (stream->GetPos() > stream->GetSize() + 1) __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzScratchPath("stream.bin");
    size_t half = size / 2;
    const uint8_t* bytes = data + half;
    size_t length = size - half;

    Bank* bank = Bank::Create(int(length));
    if (length > 0) memcpy(bank->buf, bytes, length);
    BankStream* memory = BankStream::Create(bank, true);
    ReadAll(memory, data, half);
    memory->Release();

    FuzzWrite(path, bytes, length);
    if (Stream* file = FileSystem::ReadFile(path))
    {
        ReadAll(file, data, half);
        file->Release();
    }

    // The compressed form: a header with a negative size is fatal by design, so it is left out.
    if (length >= 4 && (bytes[3] & 0x80) == 0)
    {
        Bank* packed = Bank::Create(int(length));
        memcpy(packed->buf, bytes, length);
        Bank* unpacked = packed->Uncompress();
        unpacked->Release();
        packed->Release();
    }
    return 0;
}
