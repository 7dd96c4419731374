// What the fuzz targets share beyond their scratch files: the engine without a GPU, the input as a
// stream or as small choices, and the checks every surface read from an input must pass.
#pragma once

#include "core/Asset.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "graphics/Surface.h"
#include "render/GraphicsDriver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Printing off, and a graphics driver that draws nothing.
inline void FuzzPlainEngine()
{
    Morvantis::SetPrintEnabled(false);
    Morvantis::GraphicsDriver::SetCurrent(new Morvantis::GraphicsDriver);
}

// The input, after the prefix, as a stream that owns a copy of it.
inline Morvantis::BankStream* FuzzStream(const uint8_t* data, size_t size, const std::string& prefix = "")
{
    Morvantis::Bank* bank = Morvantis::Bank::Create(int(prefix.size() + size));
    if (!prefix.empty()) std::memcpy(bank->buf, prefix.data(), prefix.size());
    if (size > 0) std::memcpy(bank->buf + prefix.size(), data, size);
    return Morvantis::BankStream::Create(bank, true);
}

// Each round's prefab files, named by name(0) to name(files - 1), once their instances are gone: the
// cache's own reference to each cached base is let go once no other holds it (a base that another's
// prototype holds goes after that one), and the files are removed. A base that outlives them all has
// lost a reference: the process ends.
template <typename Name>
inline void FuzzReleasePrefabs(int files, Name name)
{
    Morvantis::GraphicsDriver* driver = Morvantis::GraphicsDriver::GetCurrent();
    for (int pass = 0; pass < files; ++pass)
    {
        for (int k = 0; k < files; ++k)
        {
            Morvantis::Asset* base = driver->FindAsset(name(k), 0);
            if (base && base->GetRefCount() == 1) base->Release();
        }
    }
    for (int k = 0; k < files; ++k)
    {
        if (driver->FindAsset(name(k), 0))
        {
            std::fprintf(stderr, "A prefab's base outlived its instances: %s\n", name(k).c_str());
            std::abort();
        }
        std::remove(name(k).c_str());
    }
}

// Reads the fuzzer's bytes as small choices; zeros once they run out.
struct FuzzChoices
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    int Next(int range) { return at < size ? data[at++] % range : 0; }
};

// Every index names a vertex the surface has, and every vertex's attributes can be read.
inline void FuzzCheckSurface(Morvantis::Surface* surface)
{
    int vertices = surface->CountVertices();
    for (int i = 0; i < surface->CountIndices(); ++i)
    {
        int v = surface->GetIndiceVertex(i);
        if (v < 0 || v >= vertices) __builtin_trap();
    }
    for (int v = 0; v < vertices; ++v)
    {
        surface->GetVertexNormal(v);
        surface->GetVertexColor(v);
        surface->GetVertexTexCoords(v, 1);
        surface->GetVertexTangent(v);
        surface->GetVertexBoneWeight(v, 3);
    }
}
