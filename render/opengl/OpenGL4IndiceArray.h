// The GPU copy of a surface's indices: an element buffer made on the first upload and refilled
// whole when the data changed.
#pragma once

#include "graphics/IndiceArray.h"

namespace Morvantis
{
    class OpenGL4IndiceArray : public IndiceArray
    {
    public:
        unsigned int buffer = 0;
        int uploadedsize = 0;

        OpenGL4IndiceArray();
        virtual ~OpenGL4IndiceArray();

        void Upload() override;
        void Enable() override;
        void Disable() override;
    };
}
