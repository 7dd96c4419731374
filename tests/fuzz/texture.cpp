// Fuzzes the TEX header and level-table reader: no input may read past the data, allocate by a
// count it did not check, or end the process.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "graphics/TextureFile.h"

#include <cstdint>
#include <string>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    Bank* bank = Bank::Create(int(size));
    if (size > 0) bank->Poke(0, data, int(size));
    BankStream* stream = BankStream::Create(bank, true);
    TextureFile file;
    std::string error;
    if (file.ReadHeader(stream, 16384, error) && file.ReadLevels(stream, error))
    {
        // A table that passed lies inside the data.
        if (file.mipmapcount > 0 && file.LevelOffset(file.mipmapcount - 1) > int64_t(size)) __builtin_trap();
    }
    else if (error.compare(0, 7, "Error: ") != 0)
        __builtin_trap();
    stream->Release();
    return 0;
}
