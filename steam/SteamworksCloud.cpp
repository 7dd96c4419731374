// Cloud files: existence, deletion, reading into memory and chunked writes with a quota check.
#include "steam/Steamworks.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/String.h"
#include "core/System.h"
#include "steam/Platform.h"

namespace Morvantis
{
    namespace
    {
        // Piece sizes in bytes for the writers below. A memory write with a progress callback uses
        // the small piece, so the callback runs often; without one it uses the large piece.
        const int ProgressChunk = 10240;
        const int MemoryChunk = 94371840;
        const int StreamChunk = 1048576;

        // Kept word for word, spelling included: scripts and tools match this text.
        bool QuotaAllows(uint64_t total, uint64_t available, int64_t size)
        {
            // An exact fit passes. The cast keeps the comparison signed on both sides.
            if (int64_t(available) >= size) return true;
            System::Print("Warning: File quata exceeded (" + String::FromULong(available) + " / " + String::FromULong(total) +
                          " bytes available)");
            return false;
        }
    }

    bool Steamworks::CloudFileExists(const std::string& name)
    {
        if (!CloudAvailable()) return false;
        return Platform::RemoteStorage()->FileExists(name);
    }

    bool Steamworks::DeleteCloudFile(const std::string& name)
    {
        // The existence test already includes the readiness check, so an unavailable cloud and a
        // missing file both return false here.
        if (!CloudFileExists(name)) return false;
        return Platform::RemoteStorage()->FileDelete(name);
    }

    BankStream* Steamworks::ReadCloudFile(const std::string& name)
    {
        if (!CloudFileExists(name)) return nullptr;
        int size = Platform::RemoteStorage()->GetFileSize(name);
        BankStream* stream = BankStream::Create(new Bank, true);
        // An empty file skips the read and still returns a stream, so callers can tell it from a
        // missing file, which gives null.
        if (size > 0)
        {
            stream->bank->Resize(size);
            Platform::RemoteStorage()->FileRead(name, stream->bank->buf, size);
        }
        return stream;
    }

    bool Steamworks::WriteCloudFile(const std::string& name, const void* data, int size, Progress progress)
    {
        if (!CloudAvailable()) return false;
        // Null data is accepted only together with size 0.
        if (size < 0 || (size > 0 && data == nullptr)) return false;
        PlatformRemoteStorage* storage = Platform::RemoteStorage();
        uint64_t total = 0, available = 0;
        if (!storage->GetQuota(total, available)) return false;
        // The quota is settled before a write stream is opened, so a refusal leaves no handle to
        // close.
        if (!QuotaAllows(total, available, size)) return false;
        uint64_t handle = storage->FileWriteStreamOpen(name);
        if (handle == 0) return false;
        int chunksize = progress ? ProgressChunk : MemoryChunk;
        // Rounds up, in 64 bits because size plus chunksize can pass the int range. With progress,
        // 25000 bytes give (25000 + 10239) / 10240 = 3 chunks.
        int count = int((int64_t(size) + chunksize - 1) / chunksize);
        // Size 0 gives no chunks: the stream is opened and closed at once, and progress is not
        // called.
        if (count < 1) return storage->FileWriteStreamClose(handle);
        const char* bytes = static_cast<const char*>(data);
        for (int i = 0; i < count; ++i)
        {
            // The last chunk carries the remainder: 25000 - 2 * 10240 = 4520 bytes.
            int chunk = i == count - 1 ? size - (count - 1) * chunksize : chunksize;
            bool written = storage->FileWriteStreamWriteChunk(handle, bytes + int64_t(i) * chunksize, chunk);
            // Progress runs after a successful chunk and gets i / count, so three chunks report 0,
            // 1/3 and 2/3, never 1. A false return cancels the write.
            if (!written || (progress && !progress(float(i) / float(count))))
            {
                // Failure and cancellation end alike: the handle is closed first, then the partial
                // file is deleted.
                storage->FileWriteStreamClose(handle);
                DeleteCloudFile(name);
                return false;
            }
        }
        return storage->FileWriteStreamClose(handle);
    }

    bool Steamworks::WriteCloudFile(Stream* stream, const std::string& name, Progress progress)
    {
        if (!CloudAvailable() || stream == nullptr) return false;
        PlatformRemoteStorage* storage = Platform::RemoteStorage();
        // The whole stream is sent from its start, wherever it stood. The old position is kept so
        // that a successful write can restore it.
        int64_t position = stream->GetPos();
        stream->Seek(0);
        int64_t size = stream->GetSize();
        // The old copy goes before the quota is read, so the figures below are taken without it. A
        // failed delete is only logged and the write goes on.
        if (storage->FileExists(name) && !storage->FileDelete(name))
        {
            System::Print("Error: Failed to delete existing file " + name + ".");
        }
        uint64_t total = 0, available = 0;
        if (!storage->GetQuota(total, available))
        {
            System::Print("Error: Failed to retrieve account quota.");
            return false;
        }
        if (!QuotaAllows(total, available, size)) return false;
        uint64_t handle = storage->FileWriteStreamOpen(name);
        // A stream that cannot open would swallow every chunk: fail as a failed chunk does.
        if (handle == 0)
        {
            System::Print("Error: File write chunk failed.");
            return false;
        }
        // One buffer serves every chunk, and each exit from here on has to release it.
        Bank* buffer = Bank::Create(StreamChunk);
        // Rounds up: 2621440 bytes make 3 chunks, the last of 524288. An empty stream makes none
        // and goes straight to the close.
        int64_t count = (size + StreamChunk - 1) / StreamChunk;
        for (int64_t i = 0; i < count; ++i)
        {
            int chunk = i == count - 1 ? int(size - (count - 1) * StreamChunk) : StreamChunk;
            stream->Read(buffer->buf, chunk);
            if (!storage->FileWriteStreamWriteChunk(handle, buffer->buf, chunk))
            {
                storage->FileWriteStreamClose(handle);
                DeleteCloudFile(name);
                buffer->Release();
                System::Print("Error: File write chunk failed.");
                return false;
            }
            // Cancelling cleans up as a failed chunk does but prints nothing, since the caller
            // asked for it.
            if (progress && !progress(float(i) / float(count)))
            {
                storage->FileWriteStreamClose(handle);
                DeleteCloudFile(name);
                buffer->Release();
                return false;
            }
        }
        buffer->Release();
        // The write counts as done only once the close succeeds.
        if (!storage->FileWriteStreamClose(handle))
        {
            System::Print("Error: Failed to close remote stream.");
            return false;
        }
        stream->Seek(int(position));
        return true;
    }

    int Steamworks::GetCloudFileSize(const std::string& name)
    {
        // No readiness check, but nothing to ask while the platform is down.
        if (!initialized) return 0;
        return Platform::RemoteStorage()->GetFileSize(name);
    }

    std::vector<std::string> Steamworks::ListCloudFiles()
    {
        CloudAvailable();
        return {};
    }
}
