// The GPU copy of one vertex attribute: a GL buffer made on the first upload, refilled whole when
// the data changed, described to GL when the surface is enabled for drawing.
#pragma once

#include "graphics/VertexArray.h"

namespace Morvantis
{
    class OpenGL4VertexArray : public VertexArray
    {
    public:
        unsigned int buffer = 0;
        // The data size at the last upload: a size change uploads again even without the flag.
        int uploadedsize = 0;

        OpenGL4VertexArray(int index, int type, int components);
        // The bank is the base's to release; the buffer and its video memory are this class's.
        virtual ~OpenGL4VertexArray();

        void Upload() override;
        void Enable() override;
        void Disable() override;
    };
}
