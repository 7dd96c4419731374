// Prefab loading: the path, the driver's cache of bases, and the instance's "Start" call.
#include "scene/Prefab.h"
#include "core/Asset.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/String.h"
#include "core/System.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/Map.h"
#include "scene/PrefabBase.h"

#include <algorithm>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // The prefabs being read or instanced, innermost last: a prefab met again inside itself would
        // recurse without end.
        std::vector<std::string> opening;

        struct Opening
        {
            explicit Opening(const std::string& key) { opening.push_back(key); }
            ~Opening() { opening.pop_back(); }
        };
    }

    Entity* Prefab::Load(const std::string& path, int flags, uint64_t source)
    {
        // Script code that the load runs (an entity's chunk or Start, a finalizer at any Lua
        // allocation) may clear the world or release what the load makes: that goes once the load
        // is over, and an instance that went is no result.
        Entity::MakerHold hold;
        return hold.Result(LoadHeld(path, flags, source));
    }

    Entity* Prefab::LoadHeld(const std::string& path, int flags, uint64_t source)
    {
        if (path.empty()) return nullptr;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        std::string p;
        if (source != 0)
            p = String::Replace(FileSystem::FixPath(path), "./", "");
        else
        {
            p = FileSystem::RealPath(path);
            if (FileSystem::GetFileType(p, 0) == 0)
            {
                p = FileSystem::CasedPath(p);
                if (p.empty())
                {
                    System::Print("Error: Failed to load prefab \"" + path + "\"");
                    return nullptr;
                }
            }
        }
        std::string key = std::to_string(source) + ":" + p;
        if (std::find(opening.begin(), opening.end(), key) != opening.end())
        {
            System::Print("Error: Prefab \"" + p + "\" holds itself through its prefab references.");
            return nullptr;
        }
        Opening guard(key);
        Map::Budget budget;
        // An instance copies its prototype whole: the count is checked before the copy is made.
        auto afford = [&](PrefabBase* base) {
            return !base->prototype ||
                   Map::Spend(Map::CountHierarchy(base->prototype, Map::maxentities), p);
        };

        if (!(flags & Asset::Unmanaged) && driver)
        {
            // The cache is shared by every asset kind: a file loaded as another kind is not this one.
            if (PrefabBase* cached = dynamic_cast<PrefabBase*>(driver->FindAsset(p, source)))
            {
                if (!afford(cached)) return nullptr;
                Entity* instance = cached->Instance();
                // A "Start" that released the instance leaves nothing to hand back.
                if (instance && !(flags & NoStartCall)) return Entity::Started(instance);
                return instance;
            }
        }
        // Held until instanced: a read or an instance that throws lets the base and its prototype go,
        // which hold each other only through the prototype's uncounted link.
        Held<PrefabBase> base(new PrefabBase);
        base->owner = driver;
        base->sourceid = source;
        base->path = p;
        bool ok = base->Reload(flags);
        // A prototype read past the budget lacks what was refused: it is neither kept nor used.
        if (Map::OverBudget() || (!ok && !(flags & Asset::CreateNew)))
        {
            base->path = "";
            base.Reset();
            System::Print("Error: Failed to load prefab \"" + p + "\".");
            return nullptr;
        }
        bool cached = !(flags & Asset::Unmanaged) && driver;
        if (cached) driver->AddAsset(base, p, source);
        if (!afford(base)) return nullptr;
        Entity* instance = base->Instance();
        if (!instance) return nullptr;
        // A cached base stays for later loads, as long as the process: the cache keeps a reference of
        // its own, where each instance gives its own back when it goes. An unmanaged one goes with
        // its last instance.
        if (cached) base->AddRef();
        base.Reset();
        Debug::Assert(instance->prefabbase->GetRefCount() == (cached ? 2 : 1),
                      "A new prefab's base is held by more than its instance and the cache after instancing.");
        if (!(flags & NoStartCall)) return Entity::Started(instance);
        return instance;
    }
}
