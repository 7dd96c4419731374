// Fuzzes the model chunk tree and the surface records its chunks may hold: whatever the bytes,
// the tree stays inside the stream and a read surface only names vertices it has.
#include "FuzzEngine.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "graphics/Chunk.h"
#include "graphics/Surface.h"
#include "render/GraphicsDriver.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzPlainEngine();
    return 0;
}

namespace
{
    // Reads a surface record at the position, checks it, and has it survive a write and a read.
    void ReadSurface(BankStream* stream, int position)
    {
        if (position < 0 || position > stream->GetSize()) return;
        stream->Seek(position);
        Surface* surface = Surface::Create();
        surface->Deserialize(stream);
        if (stream->GetPos() > stream->GetSize()) __builtin_trap();
        FuzzCheckSurface(surface);
        surface->UpdateAABB();
        if (surface->CountVertices() <= 64)
        {
            surface->UpdateNormals(true, 0.01f, 45);
            FuzzCheckSurface(surface);
        }
        Bank* bank = Bank::Create(0);
        BankStream* out = BankStream::Create(bank, true);
        surface->Serialize(out);
        out->Seek(0);
        Surface* again = Surface::Create();
        again->Deserialize(out);
        if (again->CountVertices() != surface->CountVertices() || again->CountIndices() != surface->CountIndices())
        {
            __builtin_trap();
        }
        again->Release();
        out->Release();
        surface->Release();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BankStream* stream = FuzzStream(data, size);
    Chunk root;
    root.Read(stream);
    if (stream->GetPos() > stream->GetSize()) __builtin_trap();
    // Every node's data as a surface record, and the whole input as one.
    std::vector<Chunk*> nodes = {&root};
    for (size_t n = 0; n < nodes.size() && n < 64; ++n)
    {
        Chunk* node = nodes[n];
        if (int64_t(node->datapos) + node->datasize > stream->GetSize()) __builtin_trap();
        if (node->datasize >= 8) ReadSurface(stream, node->datapos);
        for (Chunk* kid : node->kids) nodes.push_back(kid);
    }
    ReadSurface(stream, 0);
    stream->Release();
    return 0;
}
