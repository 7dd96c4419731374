// Fuzzes the WAV reader: from a file through the loader and the upload, and from memory, where a
// read or seek past the end would be fatal.
#include "FuzzFile.h"

#include "audio/Sound.h"
#include "audio/SoundDriver.h"
#include "core/Asset.h"
#include "core/Bank.h"
#include "core/BankStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    // No sound device is needed, nor wanted.
    setenv("ALSOFT_DRIVERS", "null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzScratchPath("sound.wav");
    FuzzWrite(path, data, size);
    if (Sound* sound = Sound::Load(path, Asset::Unmanaged))
    {
        if (sound->data != nullptr && sound->data->GetSize() > int(size)) __builtin_trap();
        sound->Release();
    }

    Bank* bank = Bank::Create(int(size));
    if (size > 0) memcpy(bank->buf, data, size);
    BankStream* memory = BankStream::Create(bank, true);
    Sound* sound = SoundDriver::GetCurrent()->CreateSound();
    sound->Read(memory);
    if (memory->GetPos() > memory->GetSize()) __builtin_trap();
    memory->Release();
    sound->Release();
    return 0;
}
