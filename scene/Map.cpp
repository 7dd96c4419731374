// Map files: the load that drives the reader, the header, the string table and the world settings.
// The entity records are read in MapEntities.cpp, brushes in MapBrushes.cpp, scripts and
// connections in MapScripts.cpp; static brushes merge in MapMerge.cpp. Maps may be downloaded, so
// every count and size is checked against the bytes left before anything is allocated for it.
#include "scene/Map.h"

#include "app/LuaHookContainer.h"
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Room.h"
#include "core/SetBack.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "entities/Brush.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "physics/PhysicsDriver.h"
#include "scene/Entity.h"
#include "scene/World.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace Morvantis
{
    Material* Map::LoadMaterial(const std::string& path, uint64_t source)
    {
        if (materialcache)
        {
            auto found = materialcache->find(path);
            if (found != materialcache->end()) return found->second;
        }
        Material* material = Material::Load(path, 0, source);
        if (materialcache) (*materialcache)[path] = material;
        return material;
    }

    Map::~Map()
    {
        for (Entity* entity : entities) entity->Release();
        entities.clear();
        for (Texture* texture : maptextures)
            if (texture) texture->Release();
        for (Texture* texture : maptextures2)
            if (texture) texture->Release();
    }

    int64_t Map::Left() { return stream->GetSize() - stream->GetPos(); }

    bool Map::Fits(int64_t count, int64_t size, const char* what)
    {
        if (damaged) return false;
        if (count >= 0 && (count == 0 || size <= 0 || count <= Left() / size)) return true;
        damaged = true;
        System::Print("Error: Map file \"" + path + "\" is damaged: " + what + " beyond the end of the file.");
        return false;
    }

    const std::string& Map::ReadStringReference()
    {
        static const std::string none;
        // A file cut short, or naming a string its table does not hold, is damaged.
        if (!Fits(1, 4, "a string reference")) return none;
        int index = stream->ReadInt();
        if (index == -1) return none;
        auto found = strings.find(index);
        if (found == strings.end())
        {
            damaged = true;
            System::Print("Error: Map file \"" + path + "\" is damaged: string index out of range.");
            return none;
        }
        return found->second;
    }

    const std::string& Map::ReadStringReference(bool create)
    {
        if (create) return ReadStringReference();
        static const std::string none;
        stream->ReadInt();
        return none;
    }

    Entity* Map::Indexed(int index)
    {
        typedef std::pair<int, Entity*> Entry;
        if (!indexed)
        {
            // Stable, so that the later of two with one index ends each run of equals and is kept.
            std::stable_sort(entitiesbyindex.begin(), entitiesbyindex.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; });
            size_t kept = 0;
            for (size_t i = 0; i < entitiesbyindex.size(); ++i)
            {
                if (i + 1 < entitiesbyindex.size() && entitiesbyindex[i + 1].first == entitiesbyindex[i].first) continue;
                entitiesbyindex[kept++] = entitiesbyindex[i];
            }
            entitiesbyindex.resize(kept);
            indexed = true;
        }
        auto found = std::lower_bound(entitiesbyindex.begin(), entitiesbyindex.end(), index,
                                      [](const Entry& entry, int value) { return entry.first < value; });
        return found != entitiesbyindex.end() && found->first == index ? found->second : nullptr;
    }

    Entity* Map::ReadEntityReference() { return Indexed(stream->ReadInt()); }

    Entity* Map::FindEntity(const std::string& name)
    {
        Indexed(0);
        for (const auto& entry : entitiesbyindex)
        {
            if (entry.second && entry.second->GetKeyValue("name", "") == name) return entry.second;
        }
        return nullptr;
    }

    void Map::Hold(Entity* entity, int index)
    {
        // Room first, so that the entity is in all three lists or in none. Until it is, the caller
        // holds what it made, and a throw takes it out again.
        MakeRoom(entities);
        MakeRoom(scriptpositions);
        MakeRoom(entitiesbyindex);
        entity->AddRef();
        entities.push_back(entity);
        scriptpositions.push_back(0);
        if (!entitiesbyindex.empty() && entitiesbyindex.back().first >= index) indexed = false;
        entitiesbyindex.emplace_back(index, entity);
    }

    void Map::GiveBodies()
    {
        for (Entity* entity : bodiless) entity->MakeBody();
        bodiless.clear();
    }

    bool Map::Read(int flags)
    {
        World* world = World::GetCurrent();
        char magic[4] = {0, 0, 0, 0};
        if (Left() >= 4) stream->Read(magic, 4);
        if (std::string(magic, 4) != "SCEN")
        {
            System::Print("Error: Map file identifier not found.");
            return false;
        }
        version = stream->ReadInt();
        if (version < OldestVersion || version > NewestVersion)
        {
            System::Print("Error: Map file version " + std::to_string(version) +
                          " not supported.  Update this project in the project manager to get the latest "
                          "executable, or recompile your game.");
            return false;
        }
        int stringoffset = stream->ReadInt(), entityoffset = stream->ReadInt(), worldoffset = stream->ReadInt();
        int terrainoffset = 0, navigationoffset = 0;
        if (version >= Since::TerrainSections)
        {
            terrainoffset = stream->ReadInt();
            navigationoffset = stream->ReadInt();
        }
        if (version >= Since::HeaderReserved) stream->ReadInt();
        int64_t size = stream->GetSize();
        auto inside = [size](int offset) { return offset >= 0 && offset <= size; };
        if (!inside(stringoffset) || !inside(entityoffset) || (!skipworld && !inside(worldoffset)))
        {
            damaged = true;
            System::Print("Error: Map file \"" + path + "\" is damaged: a section beyond the end of the file.");
            return false;
        }

        std::map<std::string, Material*> materials;
        materialcache = &materials;
        stream->Seek(stringoffset);
        int count = stream->ReadInt();
        if (Fits(count, 1, "strings"))
        {
            for (int i = 0; i < count; ++i) strings[i] = stream->ReadString();
        }
        if (!skipworld && !damaged)
        {
            stream->Seek(worldoffset);
            ReadWorldSection();
        }
        if (!damaged)
        {
            stream->Seek(entityoffset);
            count = stream->ReadInt();
            if (Fits(count, SmallestRecord, "entities"))
            {
                for (int i = 0; i < count && !damaged; ++i) ReadEntity(nullptr, i, 0);
            }
        }
        // Maps before version 10 keep their scripts inline, and those are never restored.
        if ((flags & LoadScripts) && !damaged && version >= Since::RecordSizes)
        {
            // Scripts may reach any entity.
            GiveBodies();
            connectionpositions.assign(entities.size(), 0);
            for (size_t i = 0; i < entities.size() && !damaged; ++i)
            {
                Entity* entity = entities[i];
                if (entity->prefabinstance && version < Since::PrefabScripts) continue;
                if (scriptpositions[i] <= 0) continue;
                stream->Seek(scriptpositions[i]);
                ReadScripts(entity);
                connectionpositions[i] = int(stream->GetPos());
            }
            if (!skipworld && version >= Since::Connections)
            {
                for (size_t i = 0; i < entities.size() && !damaged; ++i)
                {
                    if (connectionpositions[i] <= 0) continue;
                    stream->Seek(connectionpositions[i]);
                    ReadConnections(entities[i]);
                }
            }
        }
        if (!skipworld && !damaged && version >= Since::TerrainSections)
        {
            if (inside(terrainoffset) && terrainoffset > 0)
            {
                stream->Seek(terrainoffset);
                ReadTerrain();
            }
            if (world && inside(navigationoffset) && navigationoffset > 0)
            {
                stream->Seek(navigationoffset);
                ReadNavigation();
            }
        }
        if (!skipworld)
        {
            // Prefab instances bring scripts of their own.
            for (Entity* entity : entities)
            {
                if (entity->component)
                {
                    GiveBodies();
                    break;
                }
            }
            // A map's entities are the game's to remove, as if its script had made them: each may
            // be released once from a script (a parent's destruction takes a kid's back).
            for (Entity* entity : entities)
            {
                if (entity->scriptreferences != 0) continue;
                entity->scriptreferences = 1;
                entity->creationhanded = true;
            }
            // An entity that an earlier "Start" released is held only by us now: it gets no call.
            for (size_t i = 0; i < entities.size(); ++i)
            {
                if (entities[i]->GetRefCount() > 1) entities[i]->CallFunction("Start");
            }
        }
        for (const auto& entry : materials)
            if (entry.second) entry.second->Release();
        materialcache = nullptr;
        for (std::vector<Texture*>* list : {&maptextures, &maptextures2})
        {
            for (Texture*& texture : *list)
            {
                if (texture) texture->Release();
                texture = nullptr;
            }
        }
        return !damaged;
    }

    void Map::ReadWorldSection()
    {
        World* world = World::GetCurrent();
        int texturesize = stream->ReadInt(), pairs = stream->ReadInt();
        // With a size below 1 the pairs hold no levels and no bytes: there is nothing to make.
        if (pairs > 0 && texturesize >= 1)
        {
            // One level of size S alone takes S * S * 4 bytes: a size beyond the bytes left cannot fit.
            if (!Fits(texturesize, 1, "texture size")) return;
            int64_t chain = 0;
            for (int64_t s = texturesize; s >= 1; s /= 2) chain += s * s * 4;
            int textures = version >= Since::TexturePairs ? 2 : 1;
            if (!Fits(int64_t(pairs) * textures, chain, "texture pairs")) return;
            for (int pair = 0; pair < pairs; ++pair)
            {
                for (int k = 0; k < textures; ++k)
                {
                    Texture* texture = Texture::Create(texturesize, texturesize, Texture::RGBA, 0, 1, 0);
                    if (texture)
                    {
                        texture->SetFilter(1);
                        texture->path = path;
                        texture->embeddedoffset = stream->GetPos();
                    }
                    int level = 0;
                    for (int64_t s = texturesize; s >= 1; s /= 2, ++level)
                    {
                        std::vector<unsigned char> pixels(size_t(s * s * 4));
                        stream->Read(pixels.data(), int(pixels.size()));
                        if (texture) texture->SetPixels(pixels.data(), level, 0, 0);
                    }
                    (k == 0 ? maptextures : maptextures2).push_back(texture);
                }
            }
        }
        else if (pairs < 0)
        {
            Fits(pairs, 1, "texture pairs");
            return;
        }
        if (version < Since::WorldSettings) return;

        float ambient[4];
        for (float& f : ambient) f = stream->ReadFloat();
        float worldsize = stream->ReadFloat(), gravity = stream->ReadFloat();
        stream->ReadInt();
        stream->ReadInt();
        for (int record = 0; record < 4; ++record)
        {
            stream->ReadInt();
            stream->ReadInt();
            for (int f = 0; f < 7; ++f) stream->ReadFloat();
        }
        if (version >= Since::UnusedWorldLine) stream->ReadLine();
        std::vector<std::string> effects;
        if (version >= Since::PostEffects && version < Since::PostEffectList)
        {
            std::string line = stream->ReadLine();
            if (!line.empty())
            {
                for (const std::string& effect : String::Split(line, ";"))
                    if (!effect.empty()) effects.push_back(effect);
            }
        }
        if (version >= Since::PostEffectList)
        {
            int n = stream->ReadInt();
            // A path line takes its line feed at least, and the source id eight bytes.
            if (!Fits(n, 9, "post effects")) return;
            for (int i = 0; i < n; ++i)
            {
                effects.push_back(stream->ReadLine());
                stream->ReadLong();
            }
        }
        std::string skybox;
        if (version >= Since::Skybox)
        {
            skybox = stream->ReadLine();
            stream->ReadLong();
        }
        int watermode = 0;
        float waterheight = 0, watercolor[4] = {0, 0, 0, 0};
        if (version >= Since::Water)
        {
            watermode = stream->ReadInt();
            waterheight = stream->ReadFloat();
            for (float& f : watercolor) f = stream->ReadFloat();
        }
        if (!world) return;
        world->posteffectpaths.clear();
        world->posteffectsources.clear();
        world->SetAmbientLight(ambient[0], ambient[1], ambient[2], ambient[3]);
        if (version >= Since::WorldSize)
        {
            world->SetSize(worldsize);
            world->SetGravity(0, gravity, 0);
        }
        for (const std::string& effect : effects)
        {
            world->posteffectpaths.push_back(effect);
            world->posteffectsources.push_back(0);
        }
        if (version >= Since::Skybox)
        {
            world->skyboxpath = skybox;
            world->skyboxsource = 0;
        }
        if (version >= Since::Water)
        {
            world->watermode = watermode != 0;
            world->SetWaterHeight(waterheight);
            world->SetWaterColor(watercolor[0], watercolor[1], watercolor[2], watercolor[3]);
        }
    }

    int Map::maxentities = 200000;

    namespace
    {
        // The loads running (a prefab reference loads inside its map) and what the outermost spent.
        int budgetloads = 0;
        int64_t budgetspent = 0;
        bool budgetexceeded = false;
    }

    Map::Budget::Budget()
    {
        if (budgetloads++ == 0)
        {
            budgetspent = 0;
            budgetexceeded = false;
        }
    }

    Map::Budget::~Budget() { --budgetloads; }

    bool Map::Spend(int64_t count, const std::string& path)
    {
        if (budgetloads == 0) return true;
        if (!budgetexceeded && budgetspent + count <= maxentities)
        {
            budgetspent += count;
            return true;
        }
        if (!budgetexceeded)
            System::Print("Error: Loading \"" + path + "\" makes more than " + std::to_string(maxentities) + " entities.");
        budgetexceeded = true;
        return false;
    }

    bool Map::OverBudget() { return budgetloads > 0 && budgetexceeded; }

    int64_t Map::CountHierarchy(Entity* entity, int64_t limit)
    {
        int64_t count = 1;
        for (Entity* kid : entity->kids)
        {
            if (count > limit) break;
            count += CountHierarchy(kid, limit - count);
        }
        return count;
    }

    bool Map::Load(const std::string& path, int flags, uint64_t source)
    {
        return Load(path, nullptr, nullptr, flags, source);
    }

    void Map::CallHookFunction(Entity* entity, Object* container)
    {
        static_cast<LuaHookContainer*>(container)->Call(entity);
    }

    bool Map::Load(const std::string& path, const std::string& function, Object* extra, int flags, uint64_t source)
    {
        if (function.empty()) return Load(path, nullptr, nullptr, flags, source);
        // The container holds the extra object, which may be an entity of a world the callback
        // releases or clears: deletion waits until the container has let go of it.
        System::GCSuspension suspended;
        bool ok = false;
        {
            // Goes with a load that runs out of memory too.
            std::unique_ptr<LuaHookContainer> container(new LuaHookContainer(function, extra));
            ok = Load(path, CallHookFunction, container.get(), flags, source);
        }
        suspended.Resume();
        return ok;
    }

    bool Map::Load(const std::string& path, Callback callback, Object* extra, int flags, uint64_t source)
    {
        // An empty path (a script's nil) names no file, not the working folder RealPath makes of it.
        std::string resolved = path.empty() ? path : FileSystem::RealPath(path);
        if (!(flags & LoadQuiet)) System::Print("Loading map \"" + resolved + "\"...");
        // Held, so that a load that runs out of memory closes it.
        Held<Stream> stream(FileSystem::OpenAsset(resolved, source));
        if (!stream)
        {
            System::Print("Error: Failed to read file \"" + resolved + "\".");
            return false;
        }
        // Read from memory: the reader seeks for every record, which a file answers with a system call.
        int64_t size = stream->GetSize() - stream->GetPos();
        Held<Bank> bank(size > 0 && size <= 0x7fffffff ? Bank::TryCreate(int(size)) : nullptr);
        if (bank)
        {
            stream->Read(bank->buf, int(size));
            // The memory stream owns the bank.
            stream.Adopt(BankStream::Create(bank, true));
            bank.Give();
        }
        return Load(stream, callback, extra, flags, path, source);
    }

    bool Map::Load(Stream* stream, Callback callback, Object* extra, int flags, const std::string& path,
                   uint64_t source)
    {
        // Script files, "Start" functions and the callback may release or clear the world, and with
        // it the entities the reader holds: deletion waits until the reader has let them go.
        System::GCSuspension suspended;
        bool ok = LoadHeld(stream, callback, extra, flags, path, source);
        suspended.Resume();
        return ok;
    }

    bool Map::LoadHeld(Stream* stream, Callback callback, Object* extra, int flags, const std::string& path,
                       uint64_t source)
    {
        Budget budget;
        Map map;
        map.deferbodies = true;
        map.stream = stream;
        map.path = path;
        map.sourceid = source;
        // Memory running out mid-load takes out what the load made, so that the failed call leaves
        // the world as it was. A kid goes with its parent, and the reader's holds go with the map.
        struct Unmake
        {
            Map& map;
            int exceptions = std::uncaught_exceptions();
            ~Unmake()
            {
                if (std::uncaught_exceptions() == exceptions) return;
                for (Entity* entity : map.entities)
                    if (!entity->GetParent() && entity->GetRefCount() > 1) entity->Release();
                for (Model* model : map.collapsedmodels) model->Release();
                for (auto& node : map.collapsedmodelsbynode)
                    for (Model* model : node.second) model->Release();
            }
        } unmake{map};
        bool ok = map.Read(flags);
        for (Entity* entity : map.entities)
        {
            // Released by a script already: only the reader's hold is left.
            if (entity->GetRefCount() <= 1) continue;
            if (entity->collisionmesh)
            {
                Entity* parent = entity->GetParent();
                while (!entity->kids.empty()) entity->kids.front()->SetParent(parent, true);
                entity->Release();
                continue;
            }
            if (entity->GetClass() == BrushClass)
            {
                Brush* brush = static_cast<Brush*>(entity);
                int type = brush->GetCollisionType();
                if (!brush->component && brush->GetMass() == 0 && type != Collision::Trigger && type != Collision::Fluid)
                {
                    map.Merge(brush);
                    brush->Release();
                    continue;
                }
                brush->MakeBody();
                brush->BuildShape();
            }
            if (callback)
            {
                // The callback may reach any entity, a brush still to be merged or kept included.
                map.GiveBodies();
                map.lastleaf = nullptr;
                callback(entity, extra);
            }
        }
        map.AppendMergedFaces();
        // Models merged from brushes of no world (a load with none current) belong to nothing the
        // game can reach, neither a world nor a parent nor the callback: they go with the load.
        for (Model* model : map.collapsedmodels) model->Release();
        map.collapsedmodels.clear();
        // The merged models' collision meshes build their trees side by side once all are made.
        // Only merged models make the physics driver: a map without them starts none.
        bool merged = !map.collapsedmodelsbynode.empty();
        // A load that fails on the way ends the deferral too, or later meshes would get no tree:
        // it drops what it deferred, whose meshes go with its models. The trees are built on the
        // normal path, where running out of memory fails the load whole.
        PhysicsDriver* physics = merged ? PhysicsDriver::GetCurrent() : nullptr;
        if (physics) physics->DeferMeshTrees();
        SetBack deferral([physics] {
            if (physics) physics->DropDeferredMeshTrees();
        });
        for (auto& node : map.collapsedmodelsbynode)
        {
            for (Model* model : node.second) FinishMergeModel(model, true);
        }
        if (physics) physics->BuildDeferredMeshTrees();
        return ok;
    }
}
