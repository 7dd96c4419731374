// The surface the OpenGL 4 driver makes.
#include "render/opengl/OpenGL4Surface.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "graphics/Shader.h"
#include "graphics/VertexArray.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Shader.h"
#include "render/opengl/OpenGL4Batch.h"

#include <GL/glew.h>

namespace Morvantis
{
    // Each batch is given this surface, so both are tied to it from the start.
    OpenGL4Surface::OpenGL4Surface()
    {
        batches[0] = new OpenGL4Batch(this);
        batches[1] = new OpenGL4Batch(this);
    }

    Surface* OpenGL4Surface::Copy()
    {
        // The driver picks the type of the copy; a surface without a driver falls back to this
        // class.
        Surface* copy = driver ? driver->CreateSurface() : new OpenGL4Surface;
        CopyTo(copy);
        return copy;
    }

    void OpenGL4Surface::Draw(int instances)
    {
        Shader* shader = Shader::GetCurrent();
        if (!shader || !positionarray) return;
        if (positionarray->data->size == 0)
        {
            // Leaves the point size at 1 as a full draw does, though nothing is drawn.
            if (drawmode == Points) glPointSize(1.0f);
            return;
        }
        // The program gets translated for this context by the draw.
        static_cast<OpenGL2Shader*>(shader)->NoteContext();
        GLenum primitive = GL_TRIANGLES;
        switch (drawmode)
        {
        case Triangles:
            // A control stage takes only patches, so triangles are then sent as patches of three
            // corners. The test reads the source text, not the compiled stage.
            if (!shader->sources[Shader::Control].empty())
            {
                primitive = GL_PATCHES;
                // The patch size is context state: after a Quads draw it would still be 4.
                glPatchParameteri(GL_PATCH_VERTICES, 3);
            }
            break;
        case Lines: primitive = GL_LINES; break;
        case Points: primitive = GL_POINTS; glPointSize(float(pointsize)); break;
        // Quads are patches in every case, so they need a program with tessellation stages.
        case Quads: primitive = GL_PATCHES; glPatchParameteri(GL_PATCH_VERTICES, 4); break;
        default: Debug::Error("Invalid draw mode.");
        }
        if (indicearray)
        {
            // The type must match the stored index width, 4 bytes or else 2. The null pointer is
            // offset 0 in the bound index buffer.
            GLenum type = bytesperindice == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            if (instances > 0) glDrawElementsInstanced(primitive, CountIndices(), type, nullptr, instances);
            else glDrawElements(primitive, CountIndices(), type, nullptr);
        }
        else
        {
            if (instances > 0) glDrawArraysInstanced(primitive, 0, CountVertices(), instances);
            else glDrawArrays(primitive, 0, CountVertices());
        }
        // Point size is context state too and would carry over into later point draws.
        if (drawmode == Points) glPointSize(1.0f);
    }
}
