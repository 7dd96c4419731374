// The model-file asset: reads a model file once into a prototype hierarchy that belongs to no
// world, and hands out instances of it that share its surfaces.
#pragma once

#include "core/Asset.h"

namespace Morvantis
{
    class Chunk;
    class Entity;
    class GraphicsDriver;
    class Shape;
    class Stream;

    class ModelFactory : public Asset
    {
    public:
        Entity* model = nullptr;            // the prototype, owned; in no world
        bool occlusionculling = false;
        int fileversion = 0;
        Shape* polymeshshape = nullptr;     // counted
        Shape* convexshape = nullptr;       // counted
        bool collisionhulls = true;
        GraphicsDriver* driver = nullptr;

        ModelFactory();
        virtual ~ModelFactory();
        std::string GetClassName() override;

        bool Reload(int flags) override;
        void Reset() override;
        // A model asset is not copied: null.
        Asset* Copy() override;

        // Acts on one chunk (its payload on the owner, an Entity, a Surface or null), then reads its
        // children. Hostile chunks are skipped or end the read with an "Error: " line.
        virtual bool ReadChunk(Chunk* chunk, Stream* stream, Object* owner, int flags);
        // A file of 5 bytes or fewer is an empty model: true with no prototype.
        virtual bool ReadChunkTree(Stream* stream, int flags);
        // A new instance in the current world holding one reference to this factory; null for an empty model.
        virtual Entity* Instance();
        // The cached shape of the prototype with one reference for the caller, or null.
        virtual Shape* GetShape(bool convex);

    private:
        // The material for a surface's "material" value, searched beside the model; one reference or null.
        class Material* FindMaterial(const std::string& value);
        bool ReadVertexArray(Chunk* chunk, Stream* stream, class Surface* surface);
        bool ReadIndices(Chunk* chunk, Stream* stream, class Surface* surface);
        void ReadProperties(Chunk* chunk, Stream* stream, Object* owner);
        void ReadAnimation(Chunk* chunk, Stream* stream, Entity* entity);
    };
}
