// The reader of map files ("SCEN", versions 3 to 40): the string table, the world settings, the
// entity hierarchy, the terrain and the navigation tiles, made into the current world. One reader
// serves one file.
#pragma once

#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Morvantis
{
    class Attractor;
    class Brush;
    class Camera;
    class Emitter;
    class Component;
    class Entity;
    class Face;
    class Material;
    class Model;
    class Object;
    class OctreeNode;
    class Stream;
    class Surface;
    class Texture;

    class Map
    {
    public:
        // Restores the entities' scripts, property values and connections.
        static const int LoadScripts = 16;
        static const int LoadQuiet = 4;
        static const int OldestVersion = 3;
        static const int NewestVersion = 40;
        // The version that brought each part of the format: a part is read when version >= its entry.
        struct Since
        {
            // Script data: the connections after the scripts.
            static constexpr int Connections = 4;
            static constexpr int PhysicsMode = 5;
            static constexpr int ControllerAngle = 8;
            // The shadow mode, with the transform as a field of its own after it.
            static constexpr int ShadowMode = 9;
            // Records and script data carry their sizes; scripts are restored.
            static constexpr int RecordSizes = 10;
            static constexpr int LightRanges = 11;
            static constexpr int Intensities = 12;
            // A second texture in each embedded texture pair.
            static constexpr int TexturePairs = 13;
            static constexpr int ViewRange = 15;
            static constexpr int WorldSettings = 16;
            // The terrain and navigation sections, and their offsets in the header.
            static constexpr int TerrainSections = 17;
            static constexpr int TerrainScale = 18;
            static constexpr int OcclusionCulling = 19;
            // The world size and gravity are applied.
            static constexpr int WorldSize = 20;
            // The transform as a local matrix.
            static constexpr int LocalMatrix = 21;
            static constexpr int UnusedWorldLine = 22;
            // The world's post effects (in one ";" line until PostEffectList) and a camera's post-effect flag.
            static constexpr int PostEffects = 23;
            // Every path of an asset comes with its source id.
            static constexpr int SourceIds = 24;
            static constexpr int PostEffectList = 25;
            static constexpr int MappingPlanes = 26;
            static constexpr int Skybox = 27;
            // An unused int at the end of the header.
            static constexpr int HeaderReserved = 28;
            static constexpr int CollisionMeshes = 29;
            static constexpr int EmitterScaleY = 30;
            // A prefab reference carries script data.
            static constexpr int PrefabScripts = 31;
            static constexpr int Water = 32;
            // An unused string reference and int before a record's kids.
            static constexpr int RecordTail = 33;
            static constexpr int PrefabNames = 34;
            // The rotation stored beside the matrix, as Euler angles and a quaternion.
            static constexpr int Quaternions = 35;
            static constexpr int LayerDisplacement = 36;
            static constexpr int LayerTextureModes = 37;
            static constexpr int RenderTargets = 38;
            static constexpr int DecalRenderModes = 39;
            static constexpr int Vegetation = 40;
        };
        // Deeper entity nesting than this is taken for a damaged file, not followed down the stack.
        static const int MaxDepth = 256;
        // More particles than the emitters of a scene keep together: a record that passes it is
        // taken for damage, since each particle is built and kept in memory however few bytes ask.
        static const int MaxParticles = 100000;
        // The most entities one load makes (records, prefab references and model instances, nested
        // loads included): eight small prefab files that each reference the next eight times would
        // ask for 16.7 million. Lowered by the fuzz targets.
        static int maxentities;

        // Held by each map and prefab load: the outermost one opens the count of entities made.
        struct Budget
        {
            Budget();
            ~Budget();
            Budget(const Budget&) = delete;
            Budget& operator=(const Budget&) = delete;
        };
        // Takes count entities from the current load's budget; false, with one "Error: " line per
        // load naming path, once the load passes maxentities. Always true outside a load.
        static bool Spend(int64_t count, const std::string& path);
        // Whether the current load has passed its budget: what it made since is incomplete.
        static bool OverBudget();
        // The entity and its descendants, counted up to one past limit.
        static int64_t CountHierarchy(Entity* entity, int64_t limit);

        typedef void (*Callback)(Entity* entity, Object* extra);

        // The last top-level entity read.
        Entity* root = nullptr;
        int version = 0;
        // Not owned.
        Stream* stream = nullptr;
        std::map<int, std::string> strings;
        // The held entities by their index in the file, in rising order once Indexed has run; the later
        // of two with one index counts. An array, not a map: a map holds tens of thousands of entities.
        std::vector<std::pair<int, Entity*>> entitiesbyindex;
        // Every entity in reading order, each held by the reader until it is deleted, so that a
        // script that releases one during the read leaves nothing dangling here.
        std::vector<Entity*> entities;
        // Where each held entity's script data and connections begin, by its place in entities; 0
        // for none. Arrays, not maps by entity: a map holds tens of thousands of entities.
        std::vector<int> scriptpositions;
        std::vector<int> connectionpositions;
        std::vector<Texture*> maptextures;
        std::vector<Texture*> maptextures2;
        // Set for prefab files: no world section, terrain, navigation or "Start" calls.
        bool skipworld = false;
        // Merge models of static brushes: those in no world, and those in a world by octree node.
        std::vector<Model*> collapsedmodels;
        std::map<OctreeNode*, std::vector<Model*>> collapsedmodelsbynode;
        std::string path;
        uint64_t sourceid = 0;

        Map() {}
        Map(const Map&) = delete;
        Map& operator=(const Map&) = delete;
        // Drops the reader's holds on the entities.
        virtual ~Map();

        // Reads the whole file into the current world. False, with an "Error: " line, for a file that
        // is not a map, of a version outside 3..40, or damaged (a count or size beyond its bytes).
        virtual bool Read(int flags);
        virtual Entity* ReadEntityReference();
        // -1 reads as ""; any other index outside the table damages the map and reads as "". The
        // string stays in the table for the whole read: a map names the same material paths tens of
        // thousands of times.
        const std::string& ReadStringReference();
        // One record and its kids; null when the record yields no entity.
        virtual Entity* ReadEntity(Entity* parent, int siblingindex, int prefabordinal);
        // The readers of record parts: with create false the part is only read past, making nothing.
        virtual Brush* ReadBrush(bool create = true);
        virtual Camera* ReadCamera(bool create = true);
        // Null, with an "Error: " line, for a particle count that takes the map past MaxParticles.
        virtual Emitter* ReadEmitter(bool create = true);
        virtual Attractor* ReadAttractor(bool create = true);
        // The ordinal-th kid of the parent, in kid-list order, that is a prefab instance without a path.
        virtual Entity* FindPrefabKid(Entity* parent, int ordinal);
        // The merge model for a static brush: equal collision type, navigation mode, shadow mode,
        // colour 0, intensity 0 and hidden flag, within the brush's octree node.
        virtual Model* GetCollapseModel(Brush* brush);
        // The entity of the smallest index whose "name" key is name.
        virtual Entity* FindEntity(const std::string& name);

        static bool Load(const std::string& path, int flags = LoadScripts, uint64_t source = 0);
        static bool Load(const std::string& path, Callback callback, Object* extra, int flags = LoadScripts,
                         uint64_t source = 0);
        // Every remaining entity goes to the global script function of that name as (entity, extra);
        // an empty name loads without calls.
        static bool Load(const std::string& path, const std::string& function, Object* extra,
                         int flags = LoadScripts, uint64_t source = 0);
        // Reads an open stream; the caller keeps it.
        static bool Load(Stream* stream, Callback callback, Object* extra, int flags, const std::string& path,
                         uint64_t source);

        // True once a count or size was found beyond the bytes left; the read stops there.
        bool Damaged() const { return damaged; }

    private:
        // Class id, index, an unused int and the prefab flag: the least any record holds.
        static constexpr int SmallestRecord = 16;

        // Load's work, with deletion deferred.
        static bool LoadHeld(Stream* stream, Callback callback, Object* extra, int flags, const std::string& path,
                             uint64_t source);

        bool damaged = false;
        int depth = 0;
        int64_t particlesread = 0;  // by the emitters read so far
        // The faces Merge took, in order, with their surface and their brush's matrix then.
        struct MergedFace
        {
            Face* face;
            // The target surface's place in mergetargets.
            int slot;
            size_t matrix;
            int vertices;
            int indices;
            bool colors;
        };
        std::vector<MergedFace> mergedfaces;
        // The surfaces Merge appends to, in the order of their first face, and their places there.
        std::vector<Surface*> mergetargets;
        std::unordered_map<Surface*, int> mergeslots;
        // GetCollapseModel's last octree leaf and its merge models, for the next brush near it; forgotten
        // whenever a callback runs, since a script may change the world's octree.
        OctreeNode* lastleaf = nullptr;
        OctreeNode* lastleafroot = nullptr;
        std::vector<Model*>* lastleafmodels = nullptr;
        // 16 floats a brush (rows i, j, k, t): a Mat4 is five objects.
        std::vector<float> mergedmatrices;
        // Records inside a record that yields no entity are read past without making anything.
        int skipping = 0;
        // The brush reader's scratch arrays, kept from brush to brush.
        std::vector<Vec3> brushvertices;
        std::vector<int> facecorners;
        std::vector<Vec2> facetexcoords;
        // The bytes of fixed fields read at once.
        std::vector<char> fieldbytes;
        // Materials by path for one read, so that faces of one material share it (and its surface);
        // each keeps the reference it was loaded with until the read ends. Null outside Read.
        std::map<std::string, Material*>* materialcache = nullptr;
        // The material at the path, loaded once a read.
        Material* LoadMaterial(const std::string& path, uint64_t source);
        // Set by Load, whose static brushes merge: a brush record with no mass, shape, swept mode or
        // physics mode of its own makes its brush without a body (withoutbody, for ReadBrush), which
        // it gets only when it stays. Until then the held ones wait in bodiless.
        bool deferbodies = false;
        bool withoutbody = false;
        std::vector<Entity*> bodiless;
        // Gives every waiting brush its body: before anything outside the reader (a script, a prefab
        // load, the callback) can see or change one.
        void GiveBodies();
        // Set while entitiesbyindex is in rising order without repeats: editors write indices so, and
        // a file that does not is sorted once, when an index is first looked up.
        bool indexed = true;
        // The entity of that index, or null.
        Entity* Indexed(int index);

        int64_t Left();
        // Unless count items of at least size bytes each remain, the file is damaged: an "Error: "
        // line, and false.
        bool Fits(int64_t count, int64_t size, const char* what);
        void ReadWorldSection();
        // The parts of an entity record (scene/MapEntities.cpp): the head every record holds (size,
        // class, index, transform, prefab flag) and the fields of one that is not a prefab reference.
        struct RecordHead;
        struct EntityFields;
        // False when the record's size runs past the file.
        bool ReadRecordHead(RecordHead& head);
        // The rest of a prefab reference record, its kids included; null when it yields no entity.
        Entity* ReadPrefabReference(const RecordHead& head, Entity* parent, int siblingindex, int prefabordinal);
        // The fields up to the kind part, the script data passed; false when the file is damaged.
        bool ReadEntityFields(EntityFields& fields);
        // The fields' settings on the record's entity, its shape last.
        void ApplyEntityFields(Entity* entity, const RecordHead& head, const EntityFields& fields);
        // Reads past a record that yields no entity: to its end, or through its kids in maps
        // without record sizes. Null.
        Entity* SkipRecord(const RecordHead& head);
        // The record's transform onto its entity.
        void Place(Entity* entity, const RecordHead& head);
        // The record's end, the same for prefab instances and other entities: the tail, then the
        // kids. Returns the entity.
        Entity* FinishRecord(Entity* entity, int siblingindex);
        void ReadKids(Entity* entity);
        // The kind part of the class, made into its entity unless create is false; limb is set for a
        // kid of the parent that exists already (a model's limb). Null when the record yields no entity.
        Entity* ReadKind(int classid, Entity* parent, int siblingindex, bool& limb, bool create);
        // ReadStringReference when creating; otherwise the index is read past, unchecked, as "".
        const std::string& ReadStringReference(bool create);
        // The shape the record names, in the entity's own space.
        void ApplyShape(Entity* entity, int type, const float* offset, const std::string& shapepath,
                        const float* euler, const float* quaternion);
        // Appends the brush's faces, but caulk, to its merge model in world space (see AppendMergedFaces).
        void Merge(Brush* brush);
        // Writes the faces Merge took into their surfaces, each surface's in one append, while the
        // reader still holds the brushes.
        void AppendMergedFaces();
        static void FinishMergeModel(Model* model, bool refresh);
        // The first of the models that matches the brush in the six properties, or a new one added there.
        Model* CollapseModelAmong(std::vector<Model*>* candidates, Brush* brush);
        // The first script's component and its property values; later scripts are read past, and
        // all of them when create is false (the entity may then be null).
        void ReadScripts(Entity* entity, bool create = true);
        void SetProperty(Component* component, const std::string& name, int kind, int number, const std::string& text);
        // The outputs of the entity's component, connected unless create is false.
        void ReadConnections(Entity* entity, bool create = true);
        // Hands the entity to the script function that the container names.
        static void CallHookFunction(Entity* entity, Object* container);
        void Hold(Entity* entity, int index);
        // The terrain section (scene/MapTerrain.cpp): the world's terrain, unless the section is
        // damaged ("Error: " line), the world has a terrain already or the resolution is not one a
        // terrain takes ("Warning: " line).
        void ReadTerrain();
        // The terrain section's fields after its resolution, read into the record (scene/MapTerrain.cpp).
        struct TerrainSection;
        // Reads the section after its resolution into the record, each field checked against the
        // bytes left as it is read; false once the file is damaged.
        bool ReadTerrainSection(TerrainSection& section);
        // Seeks past count items of size bytes when they remain; else the file is damaged.
        bool Skip(int64_t count, int64_t size, const char* what);
        // The navigation section (scene/MapNavigation.cpp): the built tiles of the world's
        // navigation mesh. A grid of another size clears the mesh; a damaged section ("Error: "
        // line) leaves it empty.
        void ReadNavigation();
    };
}
