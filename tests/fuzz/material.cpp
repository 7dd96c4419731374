// Fuzzes the ".mat" reader: every line must land in a field or be ignored, never fail.
#include "core/Asset.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "graphics/Material.h"
#include "graphics/MaterialFile.h"
#include "render/GraphicsDriver.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    // A driver without GPU objects: texture and shader lines load nothing, and their paths are
    // checked through the path rules below.
    GraphicsDriver::SetCurrent(new GraphicsDriver);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Material* material = new Material;
    material->path = "/g/Materials/Rock/rock.mat";
    // The first byte picks the flags and whether the material comes from a source.
    int flags = size > 0 && (data[0] & 1) ? Asset::SkipTextures : 0;
    material->sourceid = size > 0 && (data[0] & 2) ? 12 : 0;
    Bank* bank = Bank::Create(int(size));
    if (size > 0) memcpy(bank->buf, data, size);
    BankStream* stream = BankStream::Create(bank, true);
    MaterialFile::Read(material, stream, flags);
    stream->Release();
    // Every value read as a texture path and as a shader path.
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t equals = text.find('=');
    std::string value = equals == std::string::npos ? text : text.substr(equals + 1);
    std::string path = MaterialFile::TexturePath(value, material->path);
    if (path.find('"') != std::string::npos || path.find('\\') != std::string::npos) __builtin_trap();
    uint64_t source = 0;
    MaterialFile::ShaderPath(value, material->path, material->sourceid, source);
    Material* copy = material->Copy();
    if (copy->GetBlendMode() != material->GetBlendMode()) __builtin_trap();
    copy->Release();
    material->path.clear();
    material->Release();
    return 0;
}
