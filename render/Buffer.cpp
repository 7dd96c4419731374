// Render targets: the state every kind shares; the driver's kind does the GL work.
#include "render/Buffer.h"

#include "core/System.h"
#include "graphics/Texture.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"

namespace Morvantis
{
    // Allocated and never deleted, so a buffer destroyed during static teardown still finds the
    // list to remove itself from.
    std::list<Buffer*>& Buffer::list = *new std::list<Buffer*>;

    Buffer::Buffer() : driver(GraphicsDriver::current), depthtexture(nullptr), backbuffer(false), attachedlevel(0)
    {
        for (Texture*& texture : colortextures) texture = nullptr;
        // The position is kept so that the destructor can erase the entry without a search.
        listposition = list.insert(list.end(), this);
    }

    Buffer::~Buffer()
    {
        list.erase(listposition);
        // Otherwise GetCurrent would go on returning a destroyed buffer.
        if (driver && driver->currentbuffer == this) driver->currentbuffer = nullptr;
        for (Texture*& texture : colortextures)
        {
            if (!texture) continue;
            // The binding count is lowered before Release, because that may free the texture.
            texture->bufferbindings--;
            texture->Release();
            texture = nullptr;
        }
        if (depthtexture)
        {
            depthtexture->bufferbindings--;
            depthtexture->Release();
            depthtexture = nullptr;
        }
    }

    int Buffer::GetClass() { return BufferClass; }
    std::string Buffer::GetClassName() { return "Buffer"; }

    Buffer* Buffer::Create(int width, int height, int colorcomponents, bool depthbuffer, int multisample)
    {
        GraphicsDriver* driver = GraphicsDriver::current;
        if (!driver)
        {
            System::Print("No graphics driver!!!");
            return nullptr;
        }
        return driver->CreateBuffer(width, height, colorcomponents, depthbuffer, multisample);
    }

    Buffer* Buffer::GetCurrent()
    {
        GraphicsDriver* driver = GraphicsDriver::current;
        return driver ? driver->currentbuffer : nullptr;
    }

    void Buffer::SetCurrent(Buffer* buffer)
    {
        GraphicsDriver* driver = GraphicsDriver::current;
        if (!driver) return;
        // Stored before either Enable call. For null, the context's Enable can then put the
        // context in its place, as the base Enable does with its own buffer.
        driver->currentbuffer = buffer;
        if (buffer)
            buffer->Enable();
        else if (Context* context = Context::GetCurrent())
            context->Enable();
    }

    void Buffer::SetMask(bool, bool, bool, bool) {}
    void Buffer::SetColor(const Vec4& color) { SetColor(color.x, color.y, color.z, color.w); }

    void Buffer::SetColor(float r, float g, float b)
    {
        if (driver) driver->SetColor(r, g, b);
    }

    void Buffer::SetColor(float r, float g, float b, float a)
    {
        if (driver) driver->SetColor(r, g, b, a);
    }

    void Buffer::GetPixels(void* data, int component)
    {
        Texture* texture = nullptr;
        if (component == Depth)
            texture = depthtexture;
        else
        {
            for (int k = 0; k < MaxColorTextures; ++k)
                if (component == (Color0 << k)) texture = colortextures[k];
        }
        if (texture) texture->GetPixels(data, 0);
    }

    int Buffer::CountColorTextures()
    {
        // Stops at the first empty slot, so textures in slots 0, 1 and 3 count as 2.
        int count = 0;
        while (count < MaxColorTextures && colortextures[count]) ++count;
        return count;
    }

    void Buffer::Clear(int) {}

    void Buffer::Enable()
    {
        // The base only records the buffer as current.
        if (driver) driver->currentbuffer = this;
    }

    void Buffer::Disable()
    {
        // Goes back to the driver's context, not to the buffer that was current before, so nested
        // use has to restore that itself.
        if (driver) driver->currentbuffer = driver->currentcontext;
    }

    int Buffer::GetWidth()
    {
        // The depth texture decides when there is one. A colour texture is measured at its
        // attached level: 1024 wide at level 2 gives 256.
        if (depthtexture) return depthtexture->GetWidth(0);
        if (colortextures[0]) return colortextures[0]->GetMipmapWidth(attachedlevel);
        return 0;
    }

    void Buffer::GetSize(int& width, int& height)
    {
        width = GetWidth();
        height = GetHeight();
    }

    int Buffer::GetHeight()
    {
        // Tests the attachments in the same order as GetWidth, so both sizes come from the same
        // texture.
        if (depthtexture) return depthtexture->GetHeight(0);
        if (colortextures[0]) return colortextures[0]->GetMipmapHeight(attachedlevel);
        return 0;
    }

    bool Buffer::SetColorTexture(Texture*, int, int, int) { return false; }
    bool Buffer::SetDepthTexture(Texture*, int) { return false; }

    Texture* Buffer::GetColorTexture(int index)
    {
        // An index out of range gives null, the same answer as an empty slot.
        if (index < 0 || index >= MaxColorTextures) return nullptr;
        return colortextures[index];
    }

    Texture* Buffer::GetDepthTexture() { return depthtexture; }
    void Buffer::Blit(Buffer*, int) {}
    bool Buffer::Screenshot(const std::string&) { return false; }
}
