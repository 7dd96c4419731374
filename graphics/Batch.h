// The instances of one surface that a camera draws in a frame: a matrix with the colour in its
// rows' w components, and the entity, per instance. The driver's batch draws them instanced.
#pragma once

#include <vector>

namespace Morvantis
{
    class Camera;
    class Entity;
    class Mat4;
    class Surface;
    class Vec4;

    class Batch
    {
    public:
        // Floats per instance record: rows i, j, k, t, with red, green, blue, alpha as their w.
        static const int RecordSize = 16;
        // Instances per instanced draw: the instance buffer holds 256 records of 64 bytes.
        static const int GroupSize = 256;

        int count = 0;
        // Grown as instances are added and kept across frames, so a steady scene allocates nothing.
        std::vector<Entity*> entities;
        Surface* surface = nullptr;
        std::vector<float> matrices;

        explicit Batch(Surface* surface);
        virtual ~Batch();

        // Draws the one instance with the instances already collected, and leaves the batch as it was.
        virtual void DrawNow(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity);
        // The first instance for a camera puts the batch on that camera's list.
        virtual void Add(Camera* camera, const Mat4& matrix, const Vec4& color, Entity* entity);
        virtual void Reset();
        virtual void Draw(Camera* camera, int first);
    };
}
