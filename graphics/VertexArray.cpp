// One per-vertex attribute of a surface, kept in a bank; drivers add the GPU copy.
#include "graphics/VertexArray.h"

#include "core/Bank.h"
#include "core/Stream.h"
#include "render/GraphicsDriver.h"

namespace Morvantis
{
    VertexArray::VertexArray() : data(Bank::Create(0)) {}

    VertexArray::VertexArray(int index, int type, int components)
        : data(Bank::Create(0)), index(index), type(type), components(components)
    {
    }

    VertexArray::~VertexArray()
    {
        if (data) data->Release();
    }

    VertexArray* VertexArray::Copy()
    {
        // Goes through the driver when there is one, so that the copy is of the driver's own kind
        // and not the plain engine-side array.
        VertexArray* copy = driver ? driver->CreateVertexArray(index, type, components)
                                   : new VertexArray(index, type, components);
        copy->data->Resize(data->size);
        if (data->size > 0) data->CopyTo(0, copy->data, 0, data->size);
        // The copied bytes have not been uploaded for the new array yet.
        copy->modified = true;
        return copy;
    }

    void VertexArray::Write(Stream* stream)
    {
        // Components go before type, the reverse of the constructor's parameters; Read must keep
        // this same order.
        stream->WriteInt(index);
        stream->WriteInt(components);
        stream->WriteInt(type);
        data->Serialize(stream);
    }

    void VertexArray::Read(Stream* stream)
    {
        SetModified();
        index = stream->ReadInt();
        components = stream->ReadInt();
        type = stream->ReadInt();
        if (!data) data = Bank::Create(0);
        data->Deserialize(stream);
    }

    void VertexArray::Clear() { data->Resize(0); }

    // Only clears the flag, as there is no GPU copy at this level.
    void VertexArray::Upload() { modified = false; }

    void VertexArray::SetModified() { modified = true; }

    void VertexArray::Enable() {}

    void VertexArray::Disable() {}

    // This is the size of a single component: a vertex with 3 Float components takes 3 * 4 = 12
    // bytes.
    int VertexArray::GetElementSize(int type)
    {
        if (type == UnsignedByte) return 1;
        if (type == Float) return 4;
        return 0;
    }
}
