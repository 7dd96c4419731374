// A batch that records what a camera hands it instead of drawing: the matrix and the colour of
// every instance, and whether it came for a draw at once. Installed on a surface for one camera pass.
#pragma once

#include "graphics/Batch.h"
#include "graphics/Surface.h"
#include "math/Mat4.h"
#include "math/Vec4.h"

#include <vector>

namespace MorvantisTest
{
    class RecordingBatch : public Morvantis::Batch
    {
    public:
        struct Instance
        {
            Morvantis::Mat4 matrix;
            Morvantis::Vec4 color;      // as the camera stored it: red, green, blue inverted
            bool now;
        };
        std::vector<Instance> instances;

        explicit RecordingBatch(Morvantis::Surface* surface, int pass = 0) : Batch(surface), pass(pass)
        {
            surface->batches[pass] = this;
        }
        ~RecordingBatch() override
        {
            if (surface && surface->batches[pass] == this) surface->batches[pass] = nullptr;
        }

        void Add(Morvantis::Camera*, const Morvantis::Mat4& matrix, const Morvantis::Vec4& color, Morvantis::Entity*) override
        {
            instances.push_back({matrix, color, false});
        }
        void DrawNow(Morvantis::Camera*, const Morvantis::Mat4& matrix, const Morvantis::Vec4& color, Morvantis::Entity*) override
        {
            instances.push_back({matrix, color, true});
        }

    private:
        int pass;
    };
}
