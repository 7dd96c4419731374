// Fuzzes the local platform store's file readers (config, leaderboard and Workshop item records)
// and the reader of downloaded add-on install lists. The first byte picks the reader.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/System.h"
#include "steam/LocalPlatform.h"
#include "steam/Steamworks.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4)
    {
    case 0:
    {
        // A board that reads must survive its own writing whole.
        LocalPlatform::Board board;
        if (!LocalPlatform::ReadBoard(text, board)) break;
        LocalPlatform::Board again;
        if (!LocalPlatform::ReadBoard(LocalPlatform::WriteBoard(board), again)) __builtin_trap();
        if (again.sort != board.sort || again.display != board.display || again.scores != board.scores) __builtin_trap();
        break;
    }
    case 1:
    {
        LocalPlatform::Item item;
        if (!LocalPlatform::ReadItem(text, item)) break;
        LocalPlatform::Item again;
        if (!LocalPlatform::ReadItem(LocalPlatform::WriteItem(item), again)) __builtin_trap();
        if (again.values.size() != item.values.size()) __builtin_trap();
        item.Number("owner");
        break;
    }
    case 2:
    {
        std::map<std::string, std::string> values;
        LocalPlatform::ReadConfig(text, values);
        for (const auto& pair : values)
        {
            if (pair.first.empty() || pair.first.find('=') != std::string::npos) __builtin_trap();
        }
        LocalPlatform::BoardFileName(text);
        break;
    }
    default:
    {
        Bank* bank = Bank::Create(int(text.size()));
        if (!text.empty()) std::memcpy(bank->buf, text.data(), text.size());
        BankStream* stream = BankStream::Create(bank, true);
        for (const std::string& entry : Steamworks::ReadInstallList(stream))
        {
            // What passes may name nothing outside the add-on folder, read as a path.
            if (!Steamworks::SafeInstallEntry(entry)) continue;
            std::string resolved = FileSystem::RealPath("/addon/" + entry);
            bool inside = resolved == "/addon" || resolved.compare(0, 7, "/addon/") == 0;
            if (!inside || entry.find('\\') != std::string::npos) __builtin_trap();
        }
        Steamworks::SafeTitle(text);
        stream->Release();
        break;
    }
    }
    return 0;
}
