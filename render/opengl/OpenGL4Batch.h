// Draws a batch on OpenGL 4: its material enabled once, then the instances in groups of 256
// through the instance-matrix uniform buffer, or one at a time with "entitymatrix".
#pragma once

#include "graphics/Batch.h"

namespace Morvantis
{
    class OpenGL4Batch : public Batch
    {
    public:
        explicit OpenGL4Batch(Surface* surface);

        void Draw(Camera* camera, int first) override;
    };
}
