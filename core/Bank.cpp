// Bank memory blocks: every position is checked, a bad one is fatal.
#include "core/Bank.h"

#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Morvantis
{
    namespace
    {
        // The largest expansion a deflate stream allows, used to reject a forged size before allocating.
        const int64_t MaxInflateRatio = 1032;
    }

    Bank::Bank() {}

    Bank::~Bank()
    {
        // The block comes from malloc or realloc, so it must go back through free, which accepts
        // the null of an empty bank.
        free(buf);
        buf = nullptr;
        size = 0;
    }

    // The new block is not zeroed, so a caller that does not fill all of it has to call Clear. A
    // negative size or a failed allocation ends the process; TryCreate returns null for both
    // instead.
    Bank* Bank::Create(int size)
    {
        Bank* bank = new Bank;
        if (size < 0) Debug::Error("Illegal bank size.");
        bank->size = bank->capacity = size;
        // An empty bank keeps buf null, which is why the methods that copy whole ranges skip a
        // length of zero.
        if (size == 0) return bank;
        bank->buf = static_cast<char*>(malloc(size));
        if (bank->buf == nullptr) Debug::Error("Failed to allocate memory block of size " + String::FromInt(size));
        return bank;
    }

    Bank* Bank::TryCreate(int size)
    {
        if (size < 0) return nullptr;
        // The block is taken before the object, so a refused size costs no Bank, and a refused
        // Bank has only the block to free.
        void* block = size > 0 ? malloc(size_t(size)) : nullptr;
        if (size > 0 && block == nullptr) return nullptr;
        Bank* bank = new (std::nothrow) Bank;
        if (bank == nullptr)
        {
            free(block);
            return nullptr;
        }
        bank->buf = static_cast<char*>(block);
        bank->size = bank->capacity = size;
        return bank;
    }

    // Returns null when the file cannot be opened or is longer than an int can count; an empty
    // file still gives a bank, of size 0.
    Bank* Bank::Load(const std::string& path, uint64_t source)
    {
        Held<Stream> stream(FileSystem::OpenAsset(path, source));
        if (stream == nullptr) return nullptr;
        int64_t length = stream->GetSize();
        if (length > INT32_MAX)
        {
            System::Print("Error: File \"" + path + "\" is too large for a bank.");
            return nullptr;
        }
        Bank* bank = Create(int(length));
        stream->Read(bank->buf, bank->size);
        return bank;
    }

    std::string Bank::GetClassName() { return "Bank"; }

    int Bank::GetSize() { return size; }

    void Bank::Clear()
    {
        // Clears the bytes in use only, not the spare room after them.
        if (size > 0) memset(buf, 0, size);
    }

    // Keeps the bytes that fit both sizes but may move the block, so pointers into buf taken
    // earlier must not be used afterwards. Bytes gained by growing are not cleared.
    bool Bank::Resize(int newsize)
    {
        // Handled apart from realloc, whose result for zero bytes varies, so that buf is surely
        // null while size is 0.
        if (newsize == 0)
        {
            free(buf);
            buf = nullptr;
            size = capacity = 0;
            return true;
        }
        if (newsize < 0) Debug::Error("Bank resize error.");
        // A bank that grows from a filled size grows by half as much again, so that adding an item at a
        // time costs no copy per item; a first size, or a shrink to under half, is allocated exactly.
        int64_t wanted = newsize;
        // A full bank of 100 bytes asked for 104 gets max(104, 150) = 150, and the next appends up
        // to 150 move nothing. From there a shrink to 76 keeps the block, while one to 75
        // reallocates to exactly 75.
        if (newsize > capacity && size > 0) wanted = std::max<int64_t>(newsize, int64_t(capacity) + capacity / 2);
        else if (newsize > capacity / 2 && newsize <= capacity) wanted = capacity;
        // Half as much again can pass the int range for a large bank; the cap keeps capacity an
        // int and still covers newsize.
        wanted = std::min<int64_t>(wanted, INT32_MAX);
        if (wanted != capacity)
        {
            char* grown = static_cast<char*>(realloc(buf, size_t(wanted)));
            if (grown == nullptr) Debug::Error("Bank resize error.");
            buf = grown;
            capacity = int(wanted);
        }
        size = newsize;
        return true;
    }

    void Bank::CheckRange(int64_t pos, int64_t length)
    {
        // In a bank of 16 bytes an int at 12 passes and one at 13 is fatal, as 13 + 4 = 17. A
        // length of zero is allowed at pos == size.
        if (pos < 0 || length < 0 || pos + length > int64_t(size)) Debug::Error("Illegal bank offset.");
    }

    void Bank::PokeByte(int pos, unsigned char value)
    {
        CheckRange(pos, 1);
        buf[pos] = char(value);
    }

    void Bank::PokeShort(int pos, unsigned short value)
    {
        CheckRange(pos, 2);
        // Copied with memcpy because pos need not be aligned for the type; the bytes lie in the
        // machine's own order.
        memcpy(buf + pos, &value, 2);
    }

    void Bank::PokeInt(int pos, int value)
    {
        CheckRange(pos, 4);
        memcpy(buf + pos, &value, 4);
    }

    void Bank::PokeFloat(int pos, float value)
    {
        CheckRange(pos, 4);
        memcpy(buf + pos, &value, 4);
    }

    void Bank::PokeString(int pos, const std::string& text)
    {
        // The closing zero is stored too, so "abc" needs 4 bytes. PeekString stops at the first
        // zero, so a text with a zero inside reads back shorter.
        CheckRange(pos, int64_t(text.size()) + 1);
        memcpy(buf + pos, text.c_str(), text.size() + 1);
    }

    unsigned char Bank::PeekByte(int pos)
    {
        CheckRange(pos, 1);
        return static_cast<unsigned char>(buf[pos]);
    }

    unsigned short Bank::PeekShort(int pos)
    {
        CheckRange(pos, 2);
        unsigned short value;
        memcpy(&value, buf + pos, 2);
        return value;
    }

    int Bank::PeekInt(int pos)
    {
        CheckRange(pos, 4);
        int value;
        memcpy(&value, buf + pos, 4);
        return value;
    }

    float Bank::PeekFloat(int pos)
    {
        CheckRange(pos, 4);
        float value;
        memcpy(&value, buf + pos, 4);
        return value;
    }

    // Milder than the other peeks: a position at or past the end gives an empty string, and text
    // without a closing zero runs to the end of the bank.
    std::string Bank::PeekString(int pos)
    {
        if (pos < 0) Debug::Error("Illegal bank offset.");
        if (pos >= size) return std::string();
        const char* start = buf + pos;
        const void* zero = memchr(start, 0, size - pos);
        size_t length = zero ? static_cast<const char*>(zero) - start : size_t(size - pos);
        return std::string(start, length);
    }

    // The appenders grow to the exact new size; a bank can't pass 2 GiB.
    static int GrownSize(int size, int64_t extra)
    {
        // With size 2147483640, 16 more bytes make 2147483656, which is past INT32_MAX and would
        // overflow an int sum.
        int64_t grown = int64_t(size) + extra;
        if (grown > INT32_MAX) Debug::Error("Bank resize error.");
        return int(grown);
    }

    void Bank::AddInt(int value)
    {
        // The old size is where the value goes, so it is kept before Resize changes it; the poke
        // follows because its range check needs the new size.
        int pos = size;
        Resize(GrownSize(size, 4));
        PokeInt(pos, value);
    }

    void Bank::AddFloat(float value)
    {
        int pos = size;
        Resize(GrownSize(size, 4));
        PokeFloat(pos, value);
    }

    void Bank::AddString(const std::string& text)
    {
        int pos = size;
        Resize(GrownSize(size, int64_t(text.size()) + 1));
        PokeString(pos, text);
    }

    // The source must not overlap the target range, since memcpy copies it; CopyTo serves moves
    // inside one bank.
    void Bank::Poke(int pos, const void* source, int length)
    {
        CheckRange(pos, length);
        if (length > 0) memcpy(buf + pos, source, length);
    }

    void Bank::Peek(int pos, void* destination, int length)
    {
        CheckRange(pos, length);
        if (length > 0) memcpy(destination, buf + pos, length);
    }

    void Bank::CopyTo(int sourcepos, Bank* destination, int destinationpos, int length)
    {
        // Both ranges are checked before a byte moves, and the destination is never grown. With
        // memmove the destination may be this bank, even with overlapping ranges.
        CheckRange(sourcepos, length);
        destination->CheckRange(destinationpos, length);
        if (length > 0) memmove(destination->buf + destinationpos, buf + sourcepos, length);
    }

    Bank* Bank::Copy()
    {
        Bank* copy = Create(size);
        CopyTo(0, copy, 0, size);
        return copy;
    }

    // The result is the original size in 4 bytes, lowest first, then the zlib stream: 1000 bytes
    // start with 232, 3, 0, 0.
    Bank* Bank::Compress()
    {
        int n = size;
        uLong capacity = compressBound(uLong(n));
        Bank* result = Create(GrownSize(4, int64_t(capacity)));
        result->PokeByte(0, n & 255);
        result->PokeByte(1, (n >> 8) & 255);
        result->PokeByte(2, (n >> 16) & 255);
        result->PokeByte(3, (n >> 24) & 255);
        // On entry this is the room after the size prefix, on return the bytes compress used;
        // Resize then cuts the result to the prefix and those bytes.
        uLongf written = capacity;
        if (compress(reinterpret_cast<Bytef*>(result->buf + 4), &written, reinterpret_cast<const Bytef*>(buf), uLong(n)) != Z_OK)
        {
            Debug::Error("Failed to compress bank.");
        }
        result->Resize(int(4 + written));
        return result;
    }

    Bank* Bank::Uncompress()
    {
        // Joined as unsigned so that the top byte can reach the sign bit; a size that comes out
        // negative is fatal, as is a bank of under 4 bytes.
        int n = int(uint32_t(PeekByte(0)) | uint32_t(PeekByte(1)) << 8 | uint32_t(PeekByte(2)) << 16 | uint32_t(PeekByte(3)) << 24);
        if (n < 0) Debug::Error("Illegal bank size.");
        int64_t datasize = int64_t(size) - 4;
        // zlib's own header and checksum take 6 bytes; the rest can at most inflate by the deflate ratio.
        if (int64_t(n) > datasize * MaxInflateRatio + 64)
        {
            System::Print("Warning: Compressed bank claims " + String::FromInt(n) + " bytes, more than its data can hold.");
            return Create(0);
        }
        // Cleared first, so whatever a failed inflation did not produce stays zero.
        Bank* result = Create(n);
        result->Clear();
        uLongf produced = uLongf(n);
        int status = uncompress(reinterpret_cast<Bytef*>(result->buf), &produced, reinterpret_cast<const Bytef*>(buf + 4), uLong(datasize));
        // A damaged stream only warns: the caller still gets a bank of n bytes.
        if (status != Z_OK || produced != uLongf(n))
        {
            System::Print("Warning: Failed to uncompress bank data (" + String::FromInt(int(produced)) + " of " + String::FromInt(n) + " bytes).");
        }
        return result;
    }

    void Bank::Serialize(Stream* stream)
    {
        // The size goes first because Deserialize needs it to make room; an empty bank writes
        // nothing more.
        stream->WriteInt(size);
        if (size != 0) stream->Write(buf, size);
    }

    void Bank::Deserialize(Stream* stream)
    {
        int n = stream->ReadInt();
        // Taken after the size was read, so it counts only what can belong to the block. A refused
        // size leaves this bank empty, its old bytes gone.
        int64_t left = stream->GetSize() - stream->GetPos();
        // A forged size must not allocate more than the stream can fill.
        if (n < 0 || int64_t(n) > left)
        {
            System::Print("Error: Bank size " + String::FromInt(n) + " in stream exceeds its data.");
            Resize(0);
            return;
        }
        Resize(n);
        if (n != 0) stream->Read(buf, n);
    }
}
