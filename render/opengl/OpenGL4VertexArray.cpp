// The GPU copy of one vertex attribute.
#include "render/opengl/OpenGL4VertexArray.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "render/GraphicsDriver.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        GLenum GLType(int type)
        {
            if (type == VertexArray::UnsignedByte) return GL_UNSIGNED_BYTE;
            if (type == VertexArray::Float) return GL_FLOAT;
            Debug::Error("Unknown vertex array variable type.");
        }
    }

    OpenGL4VertexArray::OpenGL4VertexArray(int index, int type, int components) : VertexArray(index, type, components) {}

    OpenGL4VertexArray::~OpenGL4VertexArray()
    {
        // Takes back exactly what the last Upload added, which is 0 if none ran.
        if (driver) driver->videomemoryusage -= accountedbytes;
        accountedbytes = 0;
        if (buffer != 0) glDeleteBuffers(1, &buffer);
        buffer = 0;
    }

    void OpenGL4VertexArray::Upload()
    {
        // An empty array returns before any state changes: the old buffer, its accounted bytes and
        // the modified flag all stay.
        if (data->size == 0) return;
        if (buffer == 0) glGenBuffers(1, &buffer);
        // Called only for its error on an unknown type; the result is not used.
        GLType(type);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        if (driver)
        {
            // The old size is replaced, not added to: going from 400 to 1000 bytes raises the
            // total by 600.
            driver->videomemoryusage -= accountedbytes;
            accountedbytes = data->size;
            driver->videomemoryusage += accountedbytes;
        }
        glBufferData(GL_ARRAY_BUFFER, data->size, data->buf, GL_STATIC_DRAW);
        modified = false;
        // Enable compares this with the data's size to notice growth or shrinkage.
        uploadedsize = data->size;
    }

    void OpenGL4VertexArray::Enable()
    {
        // Bone attributes need the OpenGL 4 level.
        if (driver && driver->version <= 399 && (index == BoneWeights || index == BoneIndices)) return;
        if (data->size == 0) return;
        GLenum gltype = GLType(type);
        // Bytes are scaled to 0..1, so 255 reads as 1.0; floats pass unchanged.
        GLboolean normalised = type == UnsignedByte ? GL_TRUE : GL_FALSE;
        // A changed size forces an upload by itself. An edit that keeps the size is seen only if
        // modified was set.
        if (data->size != uploadedsize || buffer == 0) modified = true;
        if (modified) Upload();
        if (buffer == 0) return;
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // The pointer call below records the buffer bound just above, so the bind has to come
        // first.
        glEnableVertexAttribArray(GLuint(index));
        // Bone indices reach the shader as raw integers.
        if (index == BoneIndices) glVertexAttribIPointer(GLuint(index), components, gltype, 0, nullptr);
        else glVertexAttribPointer(GLuint(index), components, gltype, normalised, 0, nullptr);
    }

    void OpenGL4VertexArray::Disable() { glDisableVertexAttribArray(GLuint(index)); }
}
