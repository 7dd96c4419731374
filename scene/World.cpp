// The scene: creation and destruction, the current world, Clear, look-ups, settings, and the
// per-frame Update and Render with the walks of its lists and octree.
#include "scene/World.h"

#include "app/Interpreter.h"
#include "app/LuaHookContainer.h"
#include "app/ScriptBoundary.h"
#include "audio/SoundDriver.h"
#include "core/Debug.h"
#include "core/Event.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/System.h"
#include "core/SetBack.h"
#include "core/Time.h"
#include "entities/Camera.h"
#include "entities/Emitter.h"
#include "entities/Light.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "navigation/NavMesh.h"
#include "physics/PhysicsDriver.h"
#include "physics/Simulation.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "scene/Entity.h"
#include "scene/FramePasses.h"
#include "scene/OctreeNode.h"

#include <algorithm>
#include <cmath>
#include <lua.hpp>
#include <new>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Morvantis
{
    World* World::current = nullptr;
    std::list<World*> World::worlds;

    namespace
    {
        // The box of a world of that edge length, its floor lowered by 10.
        AABB WorldBox(float size)
        {
            AABB box(Vec3(-size / 2, -size / 2 - 10, -size / 2), Vec3(size / 2, size / 2, size / 2));
            box.Update();
            return box;
        }

        NavMesh* MakeNavMesh(World* world, float size)
        {
            return NavMesh::Create(world, size, size, size, 0, 0, 0, 0.4f, 1.8f, 0.501f);
        }

        struct Walk
        {
            EntityList* list;
            bool Entity::*listed;
            const char* name;
            int hookid;
            Object* extra;
            // Set while an entity's function runs: an error that leaves the walk then is the function's.
            bool calling;
        };

        // Runs the script function and the hooks of the walk for each entity of its list; an entity
        // with neither leaves the list. Script functions are called unprotected: the walk runs inside
        // one protected call (see WalkList), which costs less than one per entity.
        void WalkEntities(Walk& walk, lua_State* L)
        {
            EntityList& list = *walk.list;
            // The name is made a Lua string once for the whole walk.
            int name = 0;
            if (L)
            {
                lua_pushstring(L, walk.name);
                name = lua_gettop(L);
            }
            for (auto it = list.begin(); it != list.end();)
            {
                Entity* entity = *it;
                if (entity->GetRefCount() == 0)
                {
                    ++it;
                    continue;
                }
                bool ok = false;
                if (L)
                {
                    int n = lua_gettop(L);
                    int args = entity->PushFunctionCall(name, walk.extra);
                    if (args >= 0)
                    {
                        walk.calling = true;
                        lua_call(L, args, 0);
                        walk.calling = false;
                        ok = true;
                    }
                    lua_settop(L, n);
                }
                bool hooked = false;
                if (entity->hooks)
                {
                    auto range = entity->hooks->equal_range(walk.hookid);
                    std::vector<void*> functions;
                    for (auto h = range.first; h != range.second; ++h) functions.push_back(h->second);
                    hooked = !functions.empty();
                    for (void* function : functions) reinterpret_cast<void (*)(Entity*)>(function)(entity);
                }
                // A function may have dropped or re-added entities: step from where we stand now.
                auto next = std::next(it);
                if (!hooked && !ok)
                {
                    entity->*walk.listed = false;
                    list.erase(it);
                }
                it = next;
            }
        }

        int ProtectedWalk(lua_State* L)
        {
            Walk* walk = static_cast<Walk*>(lua_touserdata(L, 1));
            lua_pop(L, 1);
            WalkEntities(*walk, L);
            return 0;
        }

        // Deletion waits until the walk is over. A failing script function ends the process with the
        // report that Interpreter::Invoke gives; running out of memory fails the call instead, and so
        // does an error raised in the walk's own work (the look-up of a function that a strict
        // script's metatable fails, a finalizer that an allocation of the walk runs), whose value goes
        // to the script that made the call, as the engine's other look-ups' do.
        void WalkList(EntityList& list, bool Entity::*listed, const char* name, int hookid, Object* extra)
        {
            // The extra object goes to every function: one may release it, and the next still gets it.
            if (extra && extra->GetRefCount() == 0) extra = nullptr;
            System::GCSuspension suspended;
            // Held past a failed walk too; let go while deletion still waits.
            Held<Object> held;
            held.Set(extra);
            Walk walk = {&list, listed, name, hookid, extra, false};
            if (lua_State* L = Interpreter::L)
            {
                int n = Interpreter::GetStackSize();
                int status;
                {
                    SetFor<bool> inscript(Interpreter::scriptcall, true);
                    // The script functions run from here, as from Interpreter::Invoke.
                    ScriptBoundary::ScriptCall span;
                    status = ScriptBoundary::CallProtected(L, ScriptFunction::Of<ProtectedWalk>(), &walk);
                    if (status != 0 && status != LUA_ERRMEM && walk.calling) Interpreter::HandleError();
                }
                // Lua's memory error, in the walk's own calls or in a function it ran, fails the
                // engine's call as its other allocations do, and the walk's own errors too: deletion
                // still waits, and the caller gets "not enough memory", or the value raised.
                if (status != 0) ScriptBoundary::Throwing::ThrowError(L, status);
                Interpreter::SetStackSize(n);
            }
            else
            {
                WalkEntities(walk, nullptr);
            }
            held.Reset();
            suspended.Resume();
        }

        void GatherEntity(Entity* entity, void* extra)
        {
            static_cast<std::vector<Entity*>*>(extra)->push_back(entity);
        }
    }

    World::World()
    {
        size = 1024;
        aabb = WorldBox(size);
        // Everything is made before the world is listed: a failure on the way leaves neither the
        // parts nor an entry for a world that never was (graphics/Surface.cpp walks the list).
        std::unique_ptr<OctreeNode> madeoctree(OctreeNode::Create(aabb, 7));
        std::unique_ptr<NavMesh> madenavmesh(MakeNavMesh(this, size));
        std::unique_ptr<Simulation> madesimulation;
        if (PhysicsDriver* physics = PhysicsDriver::GetCurrent()) madesimulation.reset(physics->CreateSimulation());
        worlds.push_front(this);
        worldlistentry = worlds.begin();
        octree = madeoctree.release();
        navmesh = madenavmesh.release();
        simulation = madesimulation.release();
        if (simulation) simulation->world = this;
        driver = GraphicsDriver::GetCurrent();
        // Intel graphics (vendor 3) start at the low qualities.
        if (driver->GetVendor() == 3)
        {
            terrainquality = 0;
            graphicsquality = 0;
            SetLightQuality(0);
        }
        current = this;
        octree->driver = driver;
    }

    World::~World()
    {
        // Entities made from here on (by removal functions, say) must not join a world that goes.
        if (current == this) current = nullptr;
        worlds.erase(worldlistentry);
        Clear();
        delete simulation;
        simulation = nullptr;
        delete navmesh;
        navmesh = nullptr;
        delete octree;
        octree = nullptr;
        ReleaseWater();
        if (terrainclipmap) terrainclipmap->Release();
        terrainclipmap = nullptr;
    }

    World* World::Create() { return new World; }

    World* World::GetCurrent() { return current; }

    void World::SetCurrent(World* world) { current = world; }

    std::string World::GetClassName() { return "World"; }

    std::string World::Debug() { return "{ambientlight=" + ambientlight.Debug() + "}"; }

    void World::CreateTable(const std::string& name)
    {
        if (!Interpreter::L) return;
        int n = Interpreter::GetStackSize();
        Interpreter::Throwing::PushObject(this);
        Interpreter::Throwing::NewTable();
        Interpreter::Throwing::SetField(name);
        Interpreter::SetStackSize(n);
    }

    void World::SetPhysicsDetail(int detail)
    {
        if (simulation) simulation->SetPhysicsDetail(detail);
    }

    void World::ClearNavMesh()
    {
        if (navmesh) navmesh->ClearTiles();
    }

    bool World::BuildNavMesh(float maxedgelength, float maxedgeerror)
    {
        // The builder takes the edge length as a whole number of cells: no number converts NaN.
        if (!std::isfinite(maxedgelength) || !std::isfinite(maxedgeerror))
        {
            System::Print("Error: World:BuildNavMesh needs finite edge settings.");
            return false;
        }
        // The build takes every entity where it stands: what moved before it is in the new mesh,
        // and rebuilding its tiles after it (with the refresh's settings) would only undo the build's.
        while (!changedentities.empty())
        {
            Entity* entity = changedentities.front();
            // Its box first, while it is still flagged: a new box flags the entity changed, and
            // flagging one that is in the list again would link it in twice. Each leaves the list
            // as it is done, so that a failure leaves the rest listed and flagged.
            if (entity->navigationmode && entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
            changedentities.erase(entity->changedentry);
            entity->changed = false;
            entity->hasnavigationaabb = entity->navigationmode;
            if (entity->navigationmode) entity->navigationaabb = entity->recursiveaabb;
        }
        // The build gathers the whole scene: the incremental refresh waits until it is done.
        SetFor<bool> refreshing(refreshingnavigation, true);
        return BuildNavMeshTiles(maxedgelength, maxedgeerror);
    }

    bool World::BuildNavMeshTiles(float maxedgelength, float maxedgeerror)
    {
        ClearNavMesh();
        int n = navmesh ? navmesh->tilesperside : 0;
        try
        {
            for (int x = 0; x < n; ++x)
            {
                for (int z = 0; z < n; ++z)
                {
                    if (!navmesh->BuildTile(x, z, maxedgelength, maxedgeerror))
                    {
                        ClearNavMesh();
                        return false;
                    }
                }
            }
        }
        catch (...)
        {
            // Out of memory: no half of a mesh is left, as for a tile that failed.
            ClearNavMesh();
            throw;
        }
        return true;
    }

    void World::InvalidateNavMesh(const AABB& box)
    {
        if (navmesh) navmesh->InvalidateAABB(box);
    }

    // Ready while no tile builds.
    bool World::IsNavMeshReady() { return !navmesh || (navmesh->building.empty() && navmesh->IsReady()); }

    void World::RefreshNavigation()
    {
        if (refreshingnavigation) return;
        // Cleared however the refresh ends: a failed one must not stop every later refresh.
        SetFor<bool> refreshing(refreshingnavigation, true);
        while (!changedentities.empty())
        {
            Entity* entity = changedentities.front();
            // Its box first, while it is still flagged, and off the list once done (see BuildNavMesh).
            if (entity->navigationmode && entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
            changedentities.erase(entity->changedentry);
            entity->changed = false;
            // Where its geometry was, and where it is now.
            if (entity->hasnavigationaabb) InvalidateNavMesh(entity->navigationaabb);
            entity->hasnavigationaabb = entity->navigationmode;
            if (!entity->navigationmode) continue;
            entity->navigationaabb = entity->recursiveaabb;
            InvalidateNavMesh(entity->navigationaabb);
        }
        if (navmesh) navmesh->UpdateTiles();
    }

    void World::SetGravity(float x, float y, float z) { gravity = Vec3(x, y, z); }

    Vec3 World::GetGravity() { return gravity; }

    void World::SetAmbientLight(float level)
    {
        ambientlight = Vec4(level, level, level, ambientlight.w);
    }

    void World::SetAmbientLight(float r, float g, float b) { ambientlight = Vec4(r, g, b, ambientlight.w); }

    void World::SetAmbientLight(float r, float g, float b, float a) { ambientlight = Vec4(r, g, b, a); }

    Vec4 World::GetAmbientLight() { return ambientlight; }

    int World::CountEntities(int type)
    {
        switch (type)
        {
        case 0: return int(entities.size());
        case ModelClass: return int(models.size());
        case CameraClass: return int(cameras.size());
        case BrushClass: return int(brushes.size());
        case EmitterClass: return int(emitters.size());
        case TerrainClass: return terrain ? 1 : 0;
        default: return 0;
        }
    }

    namespace
    {
        // Walks by position through the lists' own cursors: a script counting up or down the list
        // takes one step a call.
        template <typename List>
        Entity* Nth(List& list, int index)
        {
            if (index >= int(list.size())) return nullptr;
            return list.at(std::size_t(index));
        }
    }

    Entity* World::GetEntity(int index, int type)
    {
        if (index < 0) return nullptr;
        switch (type)
        {
        case 0: return Nth(entities, index);
        case ModelClass: return Nth(models, index);
        case CameraClass: return Nth(cameras, index);
        case BrushClass: return Nth(brushes, index);
        case EmitterClass: return Nth(emitters, index);
        case TerrainClass: return index == 0 ? terrain : nullptr;
        default: return nullptr;
        }
    }

    Entity* World::FindEntity(const std::string& name)
    {
        // The newest of the name: the index keeps each name's entities newest first.
        auto it = names.find(name);
        return it == names.end() ? nullptr : it->second.begin()->second;
    }

    void World::AddEntity(Entity* entity)
    {
        NameIndex::iterator place = names.try_emplace(std::string()).first;
        uint64_t serial = entitiesmade + 1;
        try
        {
            // The newest entity has the greatest number: its place is the front.
            entity->nameentry = place->second.emplace_hint(place->second.begin(), serial, entity);
        }
        catch (...)
        {
            if (place->second.empty()) names.erase(place);
            throw;
        }
        entitiesmade = serial;
        entity->serial = serial;
        entity->nameplace = &*place;
        entities.push_front(entity, entity->worldentry);
    }

    void World::RemoveEntity(Entity* entity)
    {
        // Its number tells on which side of the last look-up by position it stands, so that a walk
        // by index that releases entities (and their kids) as it goes keeps its place.
        EntityList::Side side = EntityList::UnknownSide;
        if (Entity* at = entities.at_cursor()) side = entity->serial > at->serial ? EntityList::FrontSide : EntityList::BackSide;
        entities.erase(entity->worldentry, side);
        NameIndex::value_type* place = entity->nameplace;
        if (!place) return;
        place->second.erase(entity->nameentry);
        entity->nameplace = nullptr;
        if (place->second.empty()) names.erase(names.find(place->first));
    }

    void World::MoveName(Entity* entity, NameIndex::iterator place)
    {
        NameIndex::value_type* old = entity->nameplace;
        if (old == &*place) return;
        // The entry's node moves as it is: nothing here allocates.
        NameList::node_type node = old->second.extract(entity->nameentry);
        entity->nameentry = place->second.insert(std::move(node)).position;
        entity->nameplace = &*place;
        if (old->second.empty()) names.erase(names.find(old->first));
    }

    namespace
    {
        bool IsEntityOf(Object* source, void* world)
        {
            Entity* entity = dynamic_cast<Entity*>(source);
            return entity && entity->world == world;
        }
    }

    void World::Clear(bool)
    {
        // A removal function may release the world: it goes once the clear is over. A world that
        // waits for its deletion (or is being deleted) is cleared as it stands.
        if (GetRefCount() > 0)
        {
            AddRef();
            try
            {
                ClearEntities();
            }
            catch (...)
            {
                Release();
                throw;
            }
            Release();
            return;
        }
        ClearEntities();
    }

    void World::ClearEntities()
    {
        ClearNavMesh();
        // The terrain clears the slot as it goes. The world's hold is its creation reference,
        // shared with the script that made it: one the script gave back already is not released
        // again (an event may hold the terrain still, and lets go of it below).
        if (terrain) terrain->ReleaseCreationReference();
        terrain = nullptr;
        // Every removal function runs while all entities still exist.
        {
            System::GCSuspension suspended;
            for (auto it = entities.begin(); it != entities.end();)
            {
                Entity* entity = *it++;
                entity->SetScript("", true, 0);
            }
            suspended.Resume();
        }
        // Nothing from here on allocates, the destructors the collection runs included: the world
        // runs out of memory before its entities go, or not at all. They leave the list only once
        // deleted, so it is walked as it stands.
        System::GCSuspension suspended;
        // Events hold their sources; these go whatever their counts, so the events let go first.
        Event::DropSources(IsEntityOf, this);
        for (Entity* entity : entities)
        {
            for (int64_t n = entity->GetRefCount(); n > 0; --n) entity->Release();
        }
        suspended.Resume();
        // The graphics pipeline is finished here through the driver once it draws.
    }

    void World::SetLightQuality(int quality)
    {
        if (quality < 0 || quality > 2 || quality == lightquality) return;
        lightquality = quality;
        // Map sizes follow the quality: shadowed lights render their maps again.
        for (Entity* entity : lights)
        {
            Light* light = static_cast<Light*>(entity);
            if (light->shadowmode != 0) light->InvalidateShadowMap(Light::StaticBit | Light::DynamicBit);
        }
    }

    int World::GetLightQuality() { return lightquality; }

    void World::SetSize(float newsize)
    {
        // A size that is not a positive finite number would make a box of nothing (or of NaN).
        if (!(newsize > 0) || !std::isfinite(newsize)) return;
        if (newsize == size) return;
        // The new parts are made before the old ones go: a failure leaves the world as it was.
        AABB box = WorldBox(newsize);
        int depth = int(Math::Log2(Math::Round(newsize)));
        std::unique_ptr<OctreeNode> madeoctree(OctreeNode::Create(box, depth));
        std::unique_ptr<NavMesh> madenavmesh(MakeNavMesh(this, newsize));
        size = newsize;
        aabb = box;
        for (Entity* entity : entities) entity->octreenode = nullptr;
        // The old tree's lists of lights go with it.
        for (Entity* light : lights) static_cast<Light*>(light)->lightnode = nullptr;
        delete navmesh;
        delete octree;
        octree = madeoctree.release();
        octree->driver = driver;
        navmesh = madenavmesh.release();
        for (Entity* entity : entities)
        {
            entity->octreenode = nullptr;
            if (!entity->parent) entity->UpdateOctreeNode(false);
        }
        UpdateOctree();
    }

    float World::GetSize() { return size; }

    void World::SetTessellationQuality(float quality) { tessellationquality = quality; }

    float World::GetTessellationQuality() { return tessellationquality; }

    bool World::SerializePhysics(const std::string& path)
    {
        // Refused in the sandbox however it is reached: from a script call, or from a metamethod that
        // the engine runs outside one.
        if (FileSystem::sandbox) return false;
        if (!simulation) return false;
        simulation->Serialize(path);
        return true;
    }

    int World::GetMaxPhysicsThreads() { return simulation ? simulation->GetMaxThreads() : 0; }

    int World::GetPhysicsThreadCount() { return simulation ? simulation->GetThreadCount() : 0; }

    void World::SetPhysicsThreadCount(int count)
    {
        if (simulation) simulation->SetThreadCount(count);
    }

    void World::SetWaterHeight(float height) { waterheight = height; }

    void World::SetWaterColor(float r, float g, float b, float a) { watercolor = Vec4(r, g, b, a); }

    bool World::GetWaterMode() { return watermode; }

    float World::GetWaterHeight() { return waterheight; }

    Vec4 World::GetWaterColor() { return watercolor; }

    void World::SetTerrainQuality(int quality)
    {
        if (quality == terrainquality) return;
        terrainquality = quality;
        // A cache keeps the size it was made with: each camera makes a new one at its next render.
        for (FramePasses* passes : framepasses) passes->QualityChanged();
        if (terrainclipmap) terrainclipmap->Release();
        terrainclipmap = nullptr;
    }

    void World::AddFramePasses(FramePasses* passes) { framepasses.push_back(passes); }

    void World::RemoveFramePasses(FramePasses* passes)
    {
        framepasses.erase(std::remove(framepasses.begin(), framepasses.end(), passes), framepasses.end());
    }

    // The frame

    void World::FlushShadowQueue()
    {
        // Each leaves the queue as it is done: a failure leaves the rest queued and flagged.
        while (!shadowqueue.empty())
        {
            Entity* entity = shadowqueue.front();
            entity->InvalidateShadows();
            shadowqueue.erase(entity->shadowqueueentry);
            entity->shadowqueued = false;
        }
    }

    void World::UpdateOctree()
    {
        // Oldest first; each entity takes itself off the list as it is placed.
        while (!movedlist.empty())
        {
            Entity* entity = movedlist.back();
            movedlist.pop_back();
            entity->octreequeued = false;
            try
            {
                entity->UpdateOctreeNode(true);
            }
            catch (...)
            {
                // Not placed: queued again for the next update, rather than out of the tree for good.
                if (!entity->octreequeued && entity->world == this)
                {
                    entity->octreequeued = true;
                    movedlist.push_front(entity, entity->octreequeueentry);
                }
                throw;
            }
        }
        // Moved geometry reaches the navigation mesh: one step of its rebuild per placement.
        RefreshNavigation();
    }

    void World::Update()
    {
        // A released world still waiting for its deletion has nothing left to update.
        if (GetRefCount() == 0 || updating) return;
        // Any script function or hook may release the world: it stays until the update is over. A
        // failed update ends as one that went through, or the world would never update again.
        AddRef();
        updating = true;
        SetBack end([this] {
            updating = false;
            Release();
        });
        int64_t started = Time::Millisecs();
        {
            System::GCSuspension suspended;
            for (auto it = emitters.begin(); it != emitters.end();)
            {
                Emitter* emitter = *it++;
                emitter->Update();
            }
            suspended.Resume();
        }
        {
            System::GCSuspension suspended;
            // A paused simulation does not step; it checks the world's flag itself.
            if (simulation) simulation->Update();
            suspended.Resume();
        }

        WalkList(updateworldlist, &Entity::onupdateworldlist, "UpdateWorld", Entity::UpdateWorldHook, nullptr);

        if (SoundDriver* sound = SoundDriver::GetCurrent()) sound->Update();
        updatetime = Time::Millisecs() - started;
    }

    void World::Render()
    {
        if (GetRefCount() == 0 || rendering) return;
        // Held as in Update: a "Draw", "PostRender" or post-effect function may release the world;
        // and let go as there, a failed render too.
        AddRef();
        rendering = true;
        SetBack end([this] {
            rendering = false;
            Release();
        });
        int64_t started = Time::Millisecs();
        // Streaming on use may read one texture level again in this frame.
        Texture::streamingthreshold = -1;
        FlushShadowQueue();
        System::GCSuspension suspended;
        ++frame;
        polygonsdrawn = lightsdrawn = batchesdrawn = shadowpolygonsdrawn = shadowsrendered = 0;
        bspnodesdrawn = brushesdrawn = vegetationinstancesdrawn = vegetationinstancesculled = 0;
        UpdateOctree();
        // The PostRender functions receive the current context.
        Object* context = Context::GetCurrent();
        for (int pass = 0; pass < 2; ++pass)
        {
            // Cameras without a render target first, then those with one; each group newest first.
            std::vector<Camera*> group;
            for (Camera* camera : cameras)
            {
                Debug::Assert(!camera->deleted, "A deleted camera is still in the world's camera list.");
                if ((camera->GetRenderTarget() != nullptr) == (pass == 1)) group.push_back(camera);
            }
            for (Camera* camera : group)
            {
                if (camera->GetRefCount() == 0 || camera->Hidden() || camera->GetProjectionMode() == 0 ||
                    camera->islight)
                    continue;
                camera->Render(nullptr);
            }
        }
        WalkList(postrenderlist, &Entity::onpostrenderlist, "PostRender", Entity::PostRenderHook, context);
        suspended.Resume();
        // In the managed mode, textures unused for a while give their levels back; the per-frame
        // load level starts again.
        Texture::UnloadUnused();
        rendertime = Time::Millisecs() - started;
    }

    void World::ForEachEntityInAABB(const AABB& box, void (*callback)(Entity*, void*), void* extra)
    {
        UpdateOctree();
        octree->ForEachEntityInAABB(box, callback, extra);
    }

    void World::ForEachEntityInAABBDo(const AABB& box, const std::string& name, Object* extra)
    {
        UpdateOctree();
        // The matching entities are gathered first and called afterwards, with collection held, so
        // a function that releases, moves or re-parents them cannot break the walk of the tree.
        System::GCSuspension suspended;
        std::vector<Entity*> found;
        octree->ForEachEntityInAABB(box, GatherEntity, &found);
        std::unique_ptr<LuaHookContainer> container(new LuaHookContainer(name, extra));
        for (Entity* entity : found)
        {
            if (entity->GetRefCount() > 0) container->Call(entity);
        }
        container.reset();
        suspended.Resume();
    }

    void World::ForEachVisibleEntity(Camera* camera, void (*callback)(Camera*, Entity*, void*), void* extra)
    {
        UpdateOctree();
        octree->ForEachVisibleEntity(camera, callback, extra);
    }

    namespace
    {
        void GatherVisible(Camera*, Entity* entity, void* extra)
        {
            static_cast<std::vector<Entity*>*>(extra)->push_back(entity);
        }
    }

    void World::ForEachVisibleEntityDo(Camera* camera, const std::string& name, Object* extra)
    {
        if (!camera || camera->GetRefCount() == 0) return;
        // Gathered first, called afterwards with collection held, as in the box walk. The camera is
        // held too: a function may release it, and the next call hands it on again.
        System::GCSuspension suspended;
        Held<Camera> held;
        held.Set(camera);
        std::vector<Entity*> found;
        {
            SetFor<bool> occlusion(camera->occlusioncullingmode, false);
            ForEachVisibleEntity(camera, GatherVisible, &found);
        }
        std::unique_ptr<LuaHookContainer> container(new LuaHookContainer(name, extra));
        for (Entity* entity : found)
        {
            if (entity->GetRefCount() > 0) container->Call(camera, entity);
        }
        container.reset();
        held.Reset();
        suspended.Resume();
    }
}
