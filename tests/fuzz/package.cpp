// Fuzzes the package reader: listing, mounting and reading every entry, with and without a password.
#include "FuzzFile.h"

#include "core/Package.h"
#include "core/PackageFile.h"
#include "core/Stream.h"
#include "core/System.h"

#include <cstdint>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Loaders report bad archives through Print; the messages would only slow the run down.
    SetPrintEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzScratchPath("package.zip");
    FuzzWrite(path, data, size);
    for (const char* password : {"", "fuzz"})
    {
        Package* package = Package::Load(path, password, password[0] == 0);
        if (package == nullptr) return 0;
        for (int i = 0; i < package->CountFiles(); ++i)
        {
            PackageFile* entry = package->entries[package->GetFileName(i)];
            Stream* stream = entry->Read();
            if (stream == nullptr) continue;
            if (stream->GetSize() != entry->size) __builtin_trap();
            while (!stream->EOF()) stream->ReadLine();
            stream->Release();
        }
        delete package;
    }
    return 0;
}
