// The instances of one surface that a camera draws in a frame.
#include "graphics/Batch.h"

#include "entities/Camera.h"
#include "math/Mat4.h"
#include "math/Vec4.h"

#include <algorithm>

namespace Morvantis
{
    Batch::Batch(Surface* surface) : surface(surface) {}

    Batch::~Batch() {}

    // Adds one instance at the end. The float array at least doubles when it is too small: four
    // instances fill 64 floats, and the fifth grows it to 128.
    void Batch::Add(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity)
    {
        // DrawNow passes no camera, which keeps its passing instance from listing the batch.
        if (camera && count == 0) camera->batches.push_back(this);
        ++count;
        if (int(entities.size()) < count) entities.resize(size_t(count), nullptr);
        // The records keep their size across frames: a steady scene neither grows nor fills them.
        if (int(matrices.size()) < count * RecordSize)
            matrices.resize(std::max(size_t(count) * RecordSize, matrices.size() * 2), 0.0f);
        // Records lie back to back, so the third instance starts at float 32.
        float* record = &matrices[size_t(count - 1) * RecordSize];
        const Vec4* rows[4] = {&matrix.i, &matrix.j, &matrix.k, &matrix.t};
        const float colors[4] = {color.x, color.y, color.z, color.w};
        for (int row = 0; row < 4; ++row)
        {
            record[row * 4] = rows[row]->x;
            record[row * 4 + 1] = rows[row]->y;
            record[row * 4 + 2] = rows[row]->z;
            record[row * 4 + 3] = colors[row];
        }
        entities[size_t(count - 1)] = entity;
    }

    void Batch::DrawNow(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity)
    {
        Add(nullptr, matrix, color, entity);
        Draw(camera, 0);
        // Lowering the count is enough to drop the instance; the next Add overwrites its record.
        --count;
    }

    // The entity pointers are dropped, while the matrix floats stay to be overwritten by the next
    // frame's instances.
    void Batch::Reset()
    {
        count = 0;
        entities.clear();
    }

    // Draws nothing by itself; a derived batch overrides it, and DrawNow reaches that version
    // through the virtual call.
    void Batch::Draw(Camera*, int) {}
}
