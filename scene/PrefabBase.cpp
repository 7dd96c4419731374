// Prefab files read once and instanced many times.
#include "scene/PrefabBase.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/System.h"
#include "entities/Brush.h"
#include "physics/Collision.h"
#include "scene/Entity.h"
#include "scene/Map.h"
#include "scene/World.h"

#include <algorithm>
#include <set>

namespace Morvantis
{
    PrefabBase::PrefabBase() {}

    PrefabBase::~PrefabBase()
    {
        if (!path.empty()) System::Print("Deleting prefab \"" + path + "\"");
        Reset();
    }

    void PrefabBase::Reset()
    {
        // The prototype root's link to us carries no reference.
        if (prototype) prototype->Release();
        prototype = nullptr;
        if (bytes) bytes->Release();
        bytes = nullptr;
    }

    void PrefabBase::SetPrefabInstance(Entity* entity)
    {
        entity->prefabinstance = true;
        for (Entity* kid : entity->kids) SetPrefabInstance(kid);
    }

    void PrefabBase::DropCollisionBrushes(Map& map)
    {
        std::set<Entity*> released;
        for (Entity* entity : map.entities)
        {
            if (!entity->GetParent()) continue;
            bool inside = false;
            for (Entity* up = entity->GetParent(); up && !inside; up = up->GetParent()) inside = released.count(up) != 0;
            if (inside) continue;
            int type = entity->GetCollisionType();
            if (entity->GetClass() == BrushClass && !entity->component && entity->GetMass() == 0 &&
                type != Collision::Trigger && type != Collision::Fluid && entity->collisionmesh)
            {
                released.insert(entity);
                entity->Release();
            }
        }
    }

    Entity* PrefabBase::ReadHierarchy(int flags)
    {
        BankStream* stream = BankStream::Create(bytes, false);
        Entity* root = nullptr;
        {
            Map map;
            map.skipworld = true;
            map.stream = stream;
            map.sourceid = sourceid;
            bool ok = map.Read(flags);
            if (ok) DropCollisionBrushes(map);
            root = ok ? map.root : nullptr;
            // Other top-level entities belong to nothing: they go with the reader.
            for (Entity* entity : map.entities)
            {
                if (!entity->GetParent() && entity != root && entity->GetRefCount() > 1) entity->Release();
            }
            if (root) SetPrefabInstance(root);
        }
        stream->Release();
        return root;
    }

    bool PrefabBase::Reload(int flags)
    {
        World* world = World::GetCurrent();
        if (sourceid == 0)
            System::Print("Loading prefab \"" + path + "\"...");
        else
            System::Print("Loading prefab \"" + path + "\" [" + std::to_string(sourceid) + "]...");
        Stream* stream = FileSystem::OpenAsset(path, sourceid);
        if (!stream)
        {
            System::Print("Error: Failed to read file \"" + path + "\".");
            return false;
        }
        Reset();
        int64_t size = stream->GetSize();
        bytes = size >= 0 && size <= 0x7fffffff ? Bank::TryCreate(int(size)) : nullptr;
        if (bytes && size > 0) stream->Read(bytes->buf, int(size));
        stream->Release();
        if (!bytes)
        {
            System::Print("Error: Prefab file \"" + path + "\" is too large to read.");
            return false;
        }
        readflags = flags;
        // The prototype belongs to no world.
        World::SetCurrent(nullptr);
        prototype = ReadHierarchy(flags);
        World::SetCurrent(world);
        if (!prototype) return false;
        prototype->prefabbase = this;
        return true;
    }

    Entity* PrefabBase::Instance()
    {
        if (!prototype) return nullptr;
        // Made from the file's bytes again, into the current world, with no "Start" calls; this gives
        // each instance its own scripts and values, as the prototype has them.
        Entity* instance = ReadHierarchy(readflags);
        if (!instance) return nullptr;
        AddRef();
        instance->prefabbase = this;
        return instance;
    }
}
