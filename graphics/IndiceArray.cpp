// The vertex indices of a surface, 2 or 4 bytes each as the surface says; drivers add the GPU copy.
#include "graphics/IndiceArray.h"

#include "core/Bank.h"
#include "core/Stream.h"
#include "render/GraphicsDriver.h"

namespace Morvantis
{
    // Holds the indices as raw bytes in one bank that lives as long as the array, beside a flag
    // telling whether they still wait for an upload. Read and SetModified raise the flag, and
    // Upload lowers it.
    IndiceArray::IndiceArray() : data(Bank::Create(0)) {}

    IndiceArray::~IndiceArray()
    {
        if (data) data->Release();
    }

    IndiceArray* IndiceArray::Copy()
    {
        IndiceArray* copy = driver ? driver->CreateIndiceArray(0, 0) : new IndiceArray;
        copy->data->Resize(data->size);
        if (data->size > 0) data->CopyTo(0, copy->data, 0, data->size);
        // The copied bytes were never uploaded for the new array, whatever this array's own flag
        // says.
        copy->modified = true;
        return copy;
    }

    void IndiceArray::Clear() { data->Resize(0); }

    void IndiceArray::Write(Stream* stream) { data->Serialize(stream); }

    void IndiceArray::Read(Stream* stream)
    {
        SetModified();
        if (!data) data = Bank::Create(0);
        data->Deserialize(stream);
    }

    void IndiceArray::Upload() { modified = false; }

    void IndiceArray::SetModified() { modified = true; }

    void IndiceArray::Enable() {}

    void IndiceArray::Disable() {}
}
