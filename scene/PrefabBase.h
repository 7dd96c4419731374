// A prefab file read once: its bytes and the prototype hierarchy they make in no world. Instances
// are new hierarchies in the world current when they are made.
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
        // The file as read; instances are made from it.
        Bank* bytes = nullptr;
        int readflags = 0;

        // Reads the held bytes into the current world; the root, or null.
        Entity* ReadHierarchy(int flags);
        // Parented static collision-mesh brushes are left out of prefabs. A brush inside one that is
        // released already goes with it and is not released again.
        static void DropCollisionBrushes(Map& map);
    };
}
