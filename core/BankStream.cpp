// The memory stream: reads and writes the block of a bank at its own position.
#include "core/BankStream.h"

#include "core/Bank.h"
#include "core/Debug.h"

#include <cstring>

namespace Morvantis
{
    // Without ownsbank the bank must outlive the stream, which uses it in nearly every call.
    BankStream::BankStream(Bank* bank, bool ownsbank) : bank(bank), ownsbank(ownsbank) {}

    BankStream::~BankStream()
    {
        // The owning stream deletes the bank outright, whatever other references it has.
        if (ownsbank && bank != nullptr) delete bank;
        bank = nullptr;
    }

    BankStream* BankStream::Create(Bank* bank, bool ownsbank) { return new BankStream(bank, ownsbank); }

    int64_t BankStream::GetPos() { return position; }

    int64_t BankStream::GetSize() { return bank->GetSize(); }

    // The bank may be shrunk from outside while the stream is open, so position can lie past the
    // end, not just at it.
    bool BankStream::EOF() { return position >= bank->GetSize(); }

    void BankStream::Seek(int pos)
    {
        // The end itself is a valid position: a write there appends.
        if (pos < 0 || pos > bank->GetSize()) Debug::Error("Bankstream overrun error.");
        position = pos;
    }

    void BankStream::Read(void* buffer, int n)
    {
        if (n < 0) Debug::Error("Illegal stream read size.");
        if (int64_t(position) + n > int64_t(bank->GetSize())) Debug::Error("Bankstream overrun error.");
        if (n > 0) memcpy(buffer, bank->buf + position, n);
        // Moves only after the copy; a read that does not fit is fatal and never returns part of
        // the data.
        position += n;
    }

    // Makes the same tests as Read but hands back the message instead of ending the process; null
    // means that the read would pass. Nothing is moved.
    const char* BankStream::ReadFault(int64_t n)
    {
        if (n < 0) return "Illegal stream read size.";
        if (int64_t(position) + n > int64_t(bank->GetSize())) return "Bankstream overrun error.";
        return nullptr;
    }

    const char* BankStream::WriteFault(int64_t n)
    {
        if (n < 0) return "Illegal stream write size.";
        // Only the 2 GiB limit counts here, as Write grows the bank for the rest.
        if (n > 0 && int64_t(position) + n > INT32_MAX) return "Bankstream overrun error.";
        return nullptr;
    }

    const char* BankStream::SeekFault(int pos)
    {
        return pos < 0 || pos > bank->GetSize() ? "Bankstream overrun error." : nullptr;
    }

    // At position 6 of an 8-byte bank ReadInt gives 0 and stays at 6, and ReadShort can still take
    // the last 2 bytes. A caller cannot tell this 0 from a stored one.
    template <typename T> T BankStream::ReadBankValue()
    {
        T value = 0;
        if (int64_t(position) + int64_t(sizeof(T)) > int64_t(bank->size)) return value;
        memcpy(&value, bank->buf + position, sizeof(T));
        position += int(sizeof(T));
        return value;
    }

    int BankStream::ReadInt() { return ReadBankValue<int>(); }
    unsigned int BankStream::ReadUInt() { return ReadBankValue<unsigned int>(); }
    short BankStream::ReadShort() { return ReadBankValue<short>(); }
    unsigned short BankStream::ReadUShort() { return ReadBankValue<unsigned short>(); }
    float BankStream::ReadFloat() { return ReadBankValue<float>(); }
    int64_t BankStream::ReadLong() { return ReadBankValue<int64_t>(); }
    uint64_t BankStream::ReadULong() { return ReadBankValue<uint64_t>(); }
    double BankStream::ReadDouble() { return ReadBankValue<double>(); }

    void BankStream::Write(const void* bytes, int n)
    {
        if (n < 0) Debug::Error("Illegal stream write size.");
        if (n == 0) return;
        int64_t end = int64_t(position) + n;
        if (end > INT32_MAX) Debug::Error("Bankstream overrun error.");
        // Four bytes written at position 8 of a 10-byte bank replace two and grow it to 12. Resize
        // may move the block, so buf is read after it, and bytes must not point into this bank.
        if (end > bank->GetSize()) bank->Resize(int(end));
        memcpy(bank->buf + position, bytes, n);
        position = int(end);
    }
}
