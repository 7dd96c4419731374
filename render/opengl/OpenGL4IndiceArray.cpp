// The GPU copy of a surface's indices.
#include "render/opengl/OpenGL4IndiceArray.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "render/GraphicsDriver.h"

#include <GL/glew.h>

namespace Morvantis
{
    // Keeps the element buffer in step with the index data and books its size with the driver.
    // Enable is the way in: it uploads when the data is marked modified or its size differs, then
    // binds; Disable unbinds.
    OpenGL4IndiceArray::OpenGL4IndiceArray() {}

    OpenGL4IndiceArray::~OpenGL4IndiceArray()
    {
        if (driver) driver->videomemoryusage -= accountedbytes;
        accountedbytes = 0;
        if (buffer != 0) glDeleteBuffers(1, &buffer);
        buffer = 0;
    }

    void OpenGL4IndiceArray::Upload()
    {
        if (driver)
        {
            // The old size goes before the new one is added: growing from 600 to 900 bytes raises
            // the total by 300.
            driver->videomemoryusage -= accountedbytes;
            accountedbytes = data->size;
            driver->videomemoryusage += accountedbytes;
        }
        if (data->size == 0) return;
        if (buffer == 0) glGenBuffers(1, &buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, data->size, data->buf, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        modified = false;
        uploadedsize = data->size;
    }

    void OpenGL4IndiceArray::Enable()
    {
        if (data->size == 0) return;
        // A changed size forces an upload even when nobody set the modified flag.
        if (buffer == 0 || data->size != uploadedsize) modified = true;
        if (modified) Upload();
        Debug::Assert(buffer != 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    }

    void OpenGL4IndiceArray::Disable()
    {
        if (buffer != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}
