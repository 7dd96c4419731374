// The scene: the entities made while it is current, in lists by purpose and by kind, with the octree
// of its root entities, its simulation, navigation mesh and scene-wide settings.
#pragma once

#include "core/Object.h"
#include "math/AABB.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "scene/CursorList.h"
#include "scene/EntityList.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Morvantis
{
    class Buffer;
    class Camera;
    class Emitter;
    class Entity;
    class FramePasses;
    class GraphicsDriver;
    class Material;
    class NavMesh;
    class Vehicle;
    class OctreeNode;
    class PickInfo;
    class Simulation;
    class Texture;

    class World : public Object
    {
    public:
        // The current world: every entity made joins it. Null until a world is made.
        static World* current;
        static std::list<World*> worlds;

        GraphicsDriver* driver = nullptr;
        Vec4 ambientlight = Vec4(0.25f, 0.25f, 0.25f, 1);
        int64_t frame = 0;
        Simulation* simulation = nullptr;       // owned
        OctreeNode* octree = nullptr;           // owned
        AABB aabb;
        EntityList updateworldlist;
        EntityList updatephysicslist;
        EntityList postrenderlist;
        EntityList entities;                    // every entity, newest first
        // Every entity of `entities` under its "name" key ("" without one), for FindEntity.
        NameIndex names;
        // Numbers the entities in the order they are made.
        uint64_t entitiesmade = 0;
        CursorList<Entity*> models;
        CursorList<Camera*> cameras;            // newest first
        std::list<Entity*> lights;
        std::list<Entity*> spotlights, pointlights, directionallights;
        EntityList changedentities;
        // Set while the navigation mesh is refreshed or built, so that the placement its gathering
        // does cannot start another refresh.
        bool refreshingnavigation = false;
        CursorList<Emitter*> emitters;
        EntityList brushes;
        std::list<Entity*> attractors;
        float viewrangedistances[3] = {15, 30, 100};
        NavMesh* navmesh = nullptr;             // owned
        std::list<Vehicle*> vehicles;           // not counted: each vehicle removes itself
        EntityList movedlist;                   // queued for octree placement, newest first
        bool physicspaused = false;
        Vec3 gravity = Vec3(0, -25, 0);
        int polygonsdrawn = 0;
        int batchesdrawn = 0;
        int shadowpolygonsdrawn = 0;
        int lightsdrawn = 0;
        int vegetationinstancesculled = 0;
        // The world's one Terrain; not counted: the terrain clears it when it goes.
        Entity* terrain = nullptr;
        // Clipmap level 0 of the terrain, shared by every camera's cache; counted.
        Buffer* terrainclipmap = nullptr;
        // What draws itself in a camera's frame outside the batches (the terrain, its vegetation
        // layers), in the order it registered; not counted: each leaves as it goes.
        std::vector<FramePasses*> framepasses;
        std::list<World*>::iterator worldlistentry;
        EntityList shadowqueue;                 // newest first
        int lightquality = 1;
        float size = 1024;
        float tessellationquality = 0;
        int shadowsrendered = 0;
        std::vector<std::string> posteffectpaths;
        std::vector<uint64_t> posteffectsources;
        std::string skyboxpath;
        uint64_t skyboxsource = 0;
        bool watermode = false;
        float waterheight = 0;
        Vec4 watercolor = Vec4(0, 0.25f, 0.25f, 1);
        // Made by SetWaterMode(true), released by SetWaterMode(false); counted.
        Material* watermaterial = nullptr;
        Material* underwatermaterial = nullptr;
        // The animation frames of the water's normal map; counted.
        Texture* watertextures[64] = {};
        int graphicsquality = 1;
        int terrainquality = 1;
        int bspnodesdrawn = 0;
        int brushesdrawn = 0;
        int vegetationinstancesdrawn = 0;
        // Milliseconds that the last Render and Update took, for the context's statistics.
        int64_t rendertime = 0;
        int64_t updatetime = 0;
        // Set while Update or Render runs: a script function calling either again from inside gets
        // nothing done, as a nested walk could drop the entity the outer walk stands on.
        bool updating = false;
        bool rendering = false;

        World();
        virtual ~World();

        std::string GetClassName() override;
        std::string Debug() override;

        // Gives the world's script object a new empty table under that name.
        virtual void CreateTable(const std::string& name);
        virtual void FlushShadowQueue();
        virtual void SetPhysicsDetail(int detail);
        virtual void ClearNavMesh();
        virtual bool BuildNavMesh(float maxedgelength = 12, float maxedgeerror = 1.3f);
        bool BuildNavMeshTiles(float maxedgelength, float maxedgeerror);
        virtual void SetGravity(float x, float y, float z);
        virtual Vec3 GetGravity();
        // Places the entities of the moved list, oldest first.
        virtual void UpdateOctree();
        virtual int CountEntities(int type = 0);
        virtual Entity* GetEntity(int index, int type = 0);
        virtual void Update();
        virtual void Render();
        virtual void SetAmbientLight(float level);
        virtual void SetAmbientLight(float r, float g, float b);
        virtual void SetAmbientLight(float r, float g, float b, float a);
        virtual Vec4 GetAmbientLight();
        // Calls back for each root entity (view ranges Near to Max) whose recursive box meets the box.
        virtual void ForEachEntityInAABB(const AABB& box, void (*callback)(Entity*, void*), void* extra);
        // The same, calling the global script function of that name with (entity, extra).
        virtual void ForEachEntityInAABBDo(const AABB& box, const std::string& name, Object* extra = nullptr);
        // Calls back for each entity the camera's culling accepts, occlusion left out.
        virtual void ForEachVisibleEntity(Camera* camera, void (*callback)(Camera*, Entity*, void*), void* extra);
        // The same, calling the global script function of that name with (camera, entity, extra).
        virtual void ForEachVisibleEntityDo(Camera* camera, const std::string& name, Object* extra = nullptr);
        virtual void InvalidateNavMesh(const AABB& box);
        // Detaches every script, then releases every entity as often as it is referenced.
        virtual void Clear(bool flag = false);
        // Clear's work, on a world held for its length.
        void ClearEntities();
        virtual void RefreshNavigation();
        virtual bool IsNavMeshReady();
        virtual Entity* FindEntity(const std::string& name);
        // Numbers a new entity and puts it at the front of `entities` and into the name index under
        // ""; running out of memory leaves both as they were.
        void AddEntity(Entity* entity);
        // Takes the entity off `entities` and out of the name index.
        void RemoveEntity(Entity* entity);
        // Moves the entity's entry in the name index to the place, which the caller made for the
        // name the entity now has; the place it leaves goes when it is left empty.
        void MoveName(Entity* entity, NameIndex::iterator place);
        virtual void SetLightQuality(int quality);
        virtual int GetLightQuality();
        // Sizes of 0 or less, or not finite, are ignored.
        virtual void SetSize(float size);
        virtual float GetSize();
        virtual void SetTessellationQuality(float quality);
        virtual float GetTessellationQuality();
        virtual bool SerializePhysics(const std::string& path);
        virtual int GetMaxPhysicsThreads();
        virtual int GetPhysicsThreadCount();
        virtual void SetPhysicsThreadCount(int count);
        // On loads the water's normal maps and makes its materials; off releases them and every
        // camera's reflection camera, reflection buffer and water plane.
        virtual void SetWaterMode(bool mode);
        // Releases the water materials and normal maps.
        void ReleaseWater();
        virtual void SetWaterHeight(float height);
        virtual void SetWaterColor(float r, float g, float b, float a = 1);
        virtual bool GetWaterMode();
        virtual float GetWaterHeight();
        virtual Vec4 GetWaterColor();
        // 0..3 choose the clipmap size (1024 to 8192); a change drops every camera's terrain cache
        // and the shared level 0, which the next render makes again at the new size.
        virtual void SetTerrainQuality(int quality);
        // Registers frame passes at the end of the list, or takes them out of it.
        void AddFramePasses(FramePasses* passes);
        void RemoveFramePasses(FramePasses* passes);
        // The segment against the octree's entities, then the terrain; closest keeps the nearest hit.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                          int collisiontype = 0);
        virtual bool Pick(float x0, float y0, float z0, float x1, float y1, float z1, PickInfo& pick,
                          float radius = 0, bool closest = false, int collisiontype = 0);

        // A new world, made current.
        static World* Create();
        static World* GetCurrent();
        static void SetCurrent(World* world);
    };
}
