// Fuzzes the sectioned shader reader and the define injection.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "graphics/ShaderFile.h"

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
    for (int version : {400, 330})
    {
        Bank* bank = Bank::Create(int(size));
        if (size > 0) memcpy(bank->buf, data, size);
        BankStream* stream = BankStream::Create(bank, true);
        std::string sources[ShaderFile::StageCount];
        ShaderFile::Read(stream, "OpenGL4", version, sources);
        if (!stream->EOF()) __builtin_trap();
        stream->Release();
        for (const std::string& source : sources)
        {
            // Lines end at CR, LF and NUL, so no source holds one except as the joining LF.
            if (source.find('\r') != std::string::npos || source.find('\0') != std::string::npos) __builtin_trap();
            if (version < 400 && source.find("#version 400") != std::string::npos) __builtin_trap();
            std::string text = ShaderFile::InjectDefines(source, "#define FUZZ\n");
            if (text.find("#define FUZZ\n") == std::string::npos) __builtin_trap();
            // The shader check bounds a program by the measured length before making the text.
            if (ShaderFile::InjectedSize(source, "#define FUZZ\n") != text.size()) __builtin_trap();
            if (ShaderFile::InjectedSize(source, "#") != ShaderFile::InjectDefines(source, "#").size()) __builtin_trap();
        }
    }
    return 0;
}
