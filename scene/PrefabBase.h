// A prefab file read once into a prototype hierarchy in no world. Instances are instances of the
// prototype, made in the world current when they are made.
#pragma once

#include "core/Asset.h"

namespace Morvantis
{
    class Bank;
    class Entity;
    class Map;

    class PrefabBase : public Asset
    {
    public:
        // Owned; in no world, never updated or drawn.
        Entity* prototype = nullptr;

        PrefabBase();
        ~PrefabBase() override;

        std::string GetClassName() override { return "PrefabBase"; }
        bool Reload(int flags) override;
        void Reset() override;
        Asset* Copy() override { return nullptr; }
        // A new hierarchy like the prototype, without "Start" calls; null without a prototype.
        virtual Entity* Instance();

        // Marks the entity and all its descendants as parts of a prefab.
        static void SetPrefabInstance(Entity* entity);

    private:
        // Reads the file's bytes into the current world; the root, or null.
        Entity* ReadHierarchy(Bank* bytes, int flags);
        // Parented static collision-mesh brushes are left out of prefabs. A brush inside one that is
        // released already goes with it and is not released again.
        static void DropCollisionBrushes(Map& map);
        // Gives the entities of a new instance what instancing does not carry over but a prefab's
        // entities have from the file: their own script values, entity references into the instance,
        // and the record fields that maps read back.
        void CompleteInstance(Entity* instance);
    };
}
