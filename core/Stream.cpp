// File streams over C library files; the typed reads and writes shared with the memory stream.
#include "core/Stream.h"

#include "core/Debug.h"

#include <algorithm>
#include <cstring>

namespace Morvantis
{
    // Reads and writes typed values at a tracked position over a C library FILE. The position and
    // size are fields kept beside the FILE, so code that moves one must move the other in step.
    // Typed calls go through the virtual GetPos, GetSize, Read and Write, which lets a subclass
    // replace the storage and keep the typed layer. Values travel as their bytes lie in memory, in
    // the machine's own byte order. The fault methods run the checks of a call beforehand and hand
    // back its message.
    Stream::Stream() {}

    Stream::~Stream()
    {
        if (file != nullptr)
        {
            // The field is cleared first, so it does not name a closed file while the error is
            // reported.
            FILE* closing = file;
            file = nullptr;
            if (fclose(closing) != 0) Debug::Error("Error closing file.");
        }
    }

    int64_t Stream::GetPos() { return position; }

    int64_t Stream::GetSize() { return size; }

    bool Stream::EOF()
    {
        // An empty stream is at its end from the start; the flag covers a read that left the
        // position where it was.
        if (GetPos() >= GetSize()) return true;
        return endflag;
    }

    void Stream::Seek(int pos)
    {
        if (pos < 0 || file == nullptr) return;
        if (fseek(file, pos, SEEK_SET) == 0)
        {
            position = pos;
            endflag = false;
        }
        else
        {
            // After a failed seek the position is taken from the C library again, so the two still
            // agree.
            long actual = ftell(file);
            if (actual >= 0 && actual <= INT32_MAX) position = int(actual);
        }
    }

    void Stream::Read(void* buffer, int n)
    {
        if (n < 0) Debug::Error("Illegal stream read size.");
        if (n == 0) return;
        int64_t pos = GetPos();
        int64_t count = n;
        // A read across the end is cut short but moves the full distance: with size 10, position 8
        // and n 4, two bytes are fetched, the rest of the buffer is untouched and the position
        // becomes 12. A further read finds count at -2 and is an error.
        if (pos + count > GetSize()) count = GetSize() - pos;
        if (count < 0) Debug::Error("Stream read error.");
        // The position can't pass what 32 bits address.
        if (int64_t(position) + n > INT32_MAX) Debug::Error("Stream read error.");
        if (count > 0 && (file == nullptr || fread(buffer, 1, size_t(count), file) != size_t(count)))
        {
            Debug::Error("Stream read error.");
        }
        position += n;
    }

    void Stream::Write(const void* bytes, int n)
    {
        if (n < 0) Debug::Error("Illegal stream write size.");
        if (n == 0) return;
        if (int64_t(position) + n > INT32_MAX) Debug::Error("Stream write error.");
        // With no file open nothing counts as written, which ends in the mismatch error below.
        size_t written = file != nullptr ? fwrite(bytes, 1, size_t(n), file) : 0;
        position += n;
        // Overwriting inside the file leaves the size alone; only passing the end raises it.
        if (position > size) size = position;
        if (written != size_t(n)) Debug::Error("Stream write error.");
    }

    const char* Stream::ReadFault(int64_t n)
    {
        if (n < 0) return "Illegal stream read size.";
        if (n == 0) return nullptr;
        int64_t count = std::min(n, GetSize() - GetPos());
        // A missing file matters only when bytes would really be fetched.
        if (count < 0 || int64_t(position) + n > INT32_MAX || (count > 0 && file == nullptr))
            return "Stream read error.";
        return nullptr;
    }

    const char* Stream::WriteFault(int64_t n)
    {
        if (n < 0) return "Illegal stream write size.";
        if (n == 0) return nullptr;
        // A file opened for reading refuses every write.
        if (int64_t(position) + n > INT32_MAX || file == nullptr || !(mode & WriteMode)) return "Stream write error.";
        return nullptr;
    }

    const char* Stream::SeekFault(int) { return nullptr; }

    template <typename T> T Stream::ReadValue()
    {
        T value = 0;
        const int width = int(sizeof(T));
        // The whole value must remain: with size 10 and width 4, position 6 reads, while position
        // 7 gives 0 and moves nothing.
        if (!(GetPos() < GetSize() - (width - 1))) return value;
        int64_t before = GetPos();
        Read(&value, width);
        if (GetPos() == before) endflag = true;
        return value;
    }

    // Has no size test of its own: exactly at the end, Read fetches nothing, 0 comes back and the
    // position steps one past the end.
    unsigned char Stream::ReadUChar()
    {
        unsigned char value = 0;
        int64_t before = GetPos();
        Read(&value, 1);
        if (GetPos() == before) endflag = true;
        return value;
    }

    short Stream::ReadShort() { return ReadValue<short>(); }
    unsigned short Stream::ReadUShort() { return ReadValue<unsigned short>(); }
    int Stream::ReadInt() { return ReadValue<int>(); }
    unsigned int Stream::ReadUInt() { return ReadValue<unsigned int>(); }
    float Stream::ReadFloat() { return ReadValue<float>(); }
    int64_t Stream::ReadLong() { return ReadValue<int64_t>(); }
    uint64_t Stream::ReadULong() { return ReadValue<uint64_t>(); }
    double Stream::ReadDouble() { return ReadValue<double>(); }

    std::string Stream::ReadString(int length)
    {
        std::string text;
        if (EOF()) return text;
        int64_t before = GetPos();
        while (!EOF())
        {
            unsigned char c = ReadUChar();
            if (c == 0) break;
            text += char(c);
            // A length below 1 means no limit. When the limit is met first, a zero byte that
            // follows stays unread.
            if (length >= 1 && int(text.size()) >= length) break;
        }
        if (GetPos() == before) endflag = true;
        return text;
    }

    std::string Stream::ReadLine()
    {
        std::string text;
        if (EOF()) return text;
        // A file is scanned through the C library's buffer: a line of megabytes costs milliseconds.
        if (file != nullptr && GetSize() <= INT32_MAX)
        {
            int end = int(GetSize());
            while (position < end)
            {
                // Takes no lock on the file, so no other thread may use it during this loop.
                int c = getc_unlocked(file);
                if (c < 0) Debug::Error("Stream read error.");
                // getc bypasses Read, so the position is counted by hand.
                ++position;
                if (c == 10 || c == 0) break;
                if (c == 13)
                {
                    if (position >= end) return text;
                    int next = getc_unlocked(file);
                    if (next < 0) Debug::Error("Stream read error.");
                    // CR LF is one line end. Another byte after CR goes back with ungetc and is
                    // not counted, so it opens the next line.
                    if (next == 10) ++position;
                    else ungetc(next, file);
                    break;
                }
                text += char(c);
            }
            return text;
        }
        while (!EOF())
        {
            unsigned char c = ReadUChar();
            if (c == 10 || c == 0) break;
            if (c == 13)
            {
                if (EOF()) return text;
                int64_t mark = GetPos();
                // The byte after CR was only a look ahead; seeking back to the mark returns it.
                if (ReadUChar() != 10) Seek(int(mark));
                break;
            }
            text += char(c);
        }
        return text;
    }

    void Stream::WriteValue(const void* value, int width)
    {
        Write(value, width);
        // Goes through the virtual getters, so size also follows a Write override that moves only
        // the position.
        if (GetPos() > GetSize()) size = GetPos();
    }

    void Stream::WriteUChar(unsigned char value) { WriteValue(&value, 1); }

    void Stream::WriteUShort(unsigned short value) { WriteValue(&value, 2); }

    void Stream::WriteInt(int value) { WriteValue(&value, 4); }

    void Stream::WriteFloat(float value) { WriteValue(&value, 4); }

    void Stream::WriteDouble(double value) { WriteValue(&value, 8); }

    // The closing zero is where ReadString stops, so a zero byte inside the text would cut it
    // short on reading.
    void Stream::WriteString(const std::string& text)
    {
        if (!text.empty()) Write(text.data(), int(text.size()));
        WriteUChar(0);
    }

    // Ends the line with CR LF, which ReadLine takes as a single end.
    void Stream::WriteLine(const std::string& text)
    {
        if (!text.empty()) Write(text.data(), int(text.size()));
        static const unsigned char lineend[2] = {13, 10};
        Write(lineend, 2);
    }
}
