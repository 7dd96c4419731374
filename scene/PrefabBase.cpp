// Prefab files read once and instanced many times.
#include "scene/PrefabBase.h"
#include "app/Component.h"
#include "app/ComponentBase.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/System.h"
#include "entities/Brush.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "physics/Collision.h"
#include "scene/Entity.h"
#include "scene/Map.h"
#include "scene/World.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Morvantis
{
    PrefabBase::PrefabBase() {}

    PrefabBase::~PrefabBase()
    {
        if (!path.empty()) System::PrintPieces({"Deleting prefab \"", path.c_str(), "\""});
        Reset();
    }

    void PrefabBase::Reset()
    {
        // The prototype root's link to us carries no reference: cleared, so that the root does not
        // release us as an instance's root does.
        if (prototype)
        {
            prototype->prefabbase = nullptr;
            prototype->Release();
        }
        prototype = nullptr;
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
                // Let go of its parent too: the parent would otherwise release it once more when
                // it goes with the reader.
                released.insert(entity);
                entity->SetParent(nullptr, true);
                entity->Release();
            }
        }
    }

    Entity* PrefabBase::ReadHierarchy(Bank* bytes, int flags)
    {
        Held<BankStream> stream(BankStream::Create(bytes, false));
        Entity* root = nullptr;
        {
            Map map;
            map.skipworld = true;
            map.stream = stream;
            map.sourceid = sourceid;
            // Other top-level entities belong to nothing, nor does the root of a read that failed or
            // threw: they go with the reader, before its own references.
            SetBack drop([&map, &root] {
                for (Entity* entity : map.entities)
                {
                    if (!entity->GetParent() && entity != root && entity->GetRefCount() > 1) entity->Release();
                }
            });
            if (map.Read(flags))
            {
                DropCollisionBrushes(map);
                root = map.root;
            }
        }
        if (root) SetPrefabInstance(root);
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
        bool fits = size >= 0 && size <= 0x7fffffff;
        Held<Bank> bytes(fits ? Bank::TryCreate(int(size)) : nullptr);
        if (bytes && size > 0) stream->Read(bytes->buf, int(size));
        stream->Release();
        if (!bytes)
        {
            if (fits)
                System::Print("Error: Not enough memory for the " + std::to_string(size) + " bytes of prefab file \"" + path + "\".");
            else
                System::Print("Error: Prefab file \"" + path + "\" is too large to read.");
            return false;
        }
        // The prototype belongs to no world, whether the read ends or fails.
        {
            World::SetCurrent(nullptr);
            SetBack current([world] { World::SetCurrent(world); });
            prototype = ReadHierarchy(bytes, flags);
        }
        if (!prototype) return false;
        prototype->prefabbase = this;
        return true;
    }

    Entity* PrefabBase::Instance()
    {
        if (!prototype) return nullptr;
        // Held until it is whole: a value that Lua cannot take lets the instance and its kids go.
        Held<Entity> instance(prototype->Instance(true, false));
        if (!instance) return nullptr;
        CompleteInstance(instance);
        AddRef();
        instance->prefabbase = this;
        return instance.Give();
    }

    void PrefabBase::CompleteInstance(Entity* instance)
    {
        // Each made entity beside the one it was made of. A copied kid goes in front of the kids
        // copied before it, and kinds that make no copy are left out: the kids are matched back in
        // reverse, by kind and keys.
        std::map<Object*, Entity*> made;
        std::vector<std::pair<Entity*, Entity*>> pairs = {{prototype, instance}}, pending = pairs;
        while (!pending.empty())
        {
            auto [from, to] = pending.back();
            pending.pop_back();
            made[from] = to;
            std::vector<Entity*> copies(to->kids.rbegin(), to->kids.rend());
            size_t next = 0;
            for (Entity* kid : from->kids)
            {
                if (next == copies.size()) break;
                if (copies[next]->GetClass() != kid->GetClass() || copies[next]->keys != kid->keys) continue;
                pairs.push_back({kid, copies[next]});
                pending.push_back({kid, copies[next]});
                ++next;
            }
        }
        for (auto& [from, to] : pairs)
        {
            to->prefabpath = from->prefabpath;
            to->siblingindex = from->siblingindex;
            to->collisionmesh = from->collisionmesh;
            if (from->GetOcclusionCullingMode() != to->GetOcclusionCullingMode())
                to->SetOcclusionCullingMode(from->GetOcclusionCullingMode(), false);
            // A prefab placed inside this one: its root holds its base, as every instance root does.
            if (from != prototype && from->prefabbase)
            {
                from->prefabbase->AddRef();
                to->prefabbase = from->prefabbase;
            }
            if (!from->component || !to->component || to->component->base->path != from->component->base->path) continue;
            Component* into = to->component;
            for (const auto& [name, type] : into->base->propertytypes)
            {
                Object* value = nullptr;
                if (type == "entity" || type == "vec2" || type == "vec3" || type == "vec4" || type == "color")
                    value = from->GetScriptObject(name);
                if (!value) continue;
                if (type == "entity")
                {
                    // An entity of the prototype stands for its instance; the prototype is in no world.
                    auto found = made.find(value);
                    if (found != made.end()) into->SetValue(name, found->second, false);
                }
                // Vectors are the instance's own, as reading the file gave them, not the prototype's.
                else if (Vec2* v2 = dynamic_cast<Vec2*>(value))
                    into->SetValue(name, *v2);
                else if (Vec3* v3 = dynamic_cast<Vec3*>(value))
                    into->SetValue(name, *v3);
                else if (Vec4* v4 = dynamic_cast<Vec4*>(value))
                    into->SetValue(name, *v4);
            }
        }
    }
}
