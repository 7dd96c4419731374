// The root of the engine's classes: class id, user data, hooks and reference counting.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Morvantis
{
    class Stream;

    // Class ids, as GetClass answers them and the map file stores entity kinds.
    const int PivotClass = 1;
    const int ModelClass = 2;
    const int CameraClass = 3;
    const int DirectionalLightClass = 4;
    const int SpotLightClass = 5;
    const int PointLightClass = 6;
    const int ListenerClass = 7;
    const int Vec2Class = 8;
    const int Vec3Class = 9;
    const int Vec4Class = 10;
    const int Mat4Class = 11;
    const int SurfaceClass = 12;
    const int BrushClass = 13;
    const int EmitterClass = 14;
    const int AttractorClass = 15;
    const int JointClass = 17;
    const int LensFlareClass = 18;
    const int BoneClass = 19;
    const int TerrainClass = 20;
    const int TerrainPatchClass = 21;
    const int BufferClass = 22;
    const int ContextClass = 23;
    const int ShaderClass = 24;
    const int ComponentClass = 25;
    const int TextureClass = 26;
    const int MaterialClass = 27;
    const int SpriteClass = 28;
    const int DecalClass = 29;
    const int VegetationLayerClass = 30;

    class Object
    {
    public:
        static constexpr int DestroyHook = 1;

        // Hooks are plain functions stored untyped; the caller of an id knows their signature.
        typedef std::multimap<int, void*> HookTable;

        // In an order that leaves no gaps, and the flags last, where a value type's own members
        // follow them: every vector and matrix value is an object.
        int classid;
        // The references of refcount that scripts hold, counted by the binding: a script may give
        // back only these. Engine code that takes over a reference it handed out (a parent
        // releasing a kid) gives it back through ReleaseCreationReference.
        int32_t scriptreferences;
        void* userdata;
        HookTable* hooks;           // null until the first hook is added
        int64_t refcount;

    private:
        // Released to 0 while collection is suspended: linked into the collection's queue, which
        // allocates nothing, so that a release from a destructor cannot fail.
        Object* nextqueued = nullptr;

    public:
        bool objecttableentry;      // held by the script global "objecttable"
        bool deleted;
        // The maker's reference went to a script (a push of what Create, Load or Copy made, a map's
        // entities): it is counted in scriptreferences from then on, and gone once they are. Bits of
        // one byte, which the flags' padding had room for: the value types keep their size.
        bool creationhanded : 1;
        // ReleaseCreationReference gave it back; set there only.
        bool creationreleased : 1;

    private:
        bool queued = false;

    public:
        // Inline: every vector and matrix value is an object, and a map load makes millions of them.
        Object()
            : classid(0), scriptreferences(0), userdata(nullptr), hooks(nullptr), refcount(1),
              objecttableentry(false), deleted(false), creationhanded(false), creationreleased(false)
        {
        }
        // Value types copy by value with their user data: the copy gets its own count, no hooks
        // and no script entry.
        Object(const Object& other)
            : classid(other.classid), scriptreferences(0), userdata(other.userdata), hooks(nullptr), refcount(1),
              objecttableentry(false), deleted(false), creationhanded(false), creationreleased(false)
        {
        }
        Object& operator=(const Object& other)
        {
            // A value's user data goes with its copies; its identity (count, hooks, script entry) never does.
            userdata = other.userdata;
            return *this;
        }
        virtual ~Object()
        {
            // Plain values have neither hooks nor a script entry: only the rest goes out of line.
            if (deleted || hooks || objecttableentry) Teardown();
            refcount = 0;
            deleted = true;
        }

        virtual int GetClass();
        virtual void SetObjectTableEntry(bool entry);
        virtual std::string GetClassName();
        virtual void AddHook(int id, void* function);
        virtual void RemoveHook(int id, void* function);
        virtual void Push(bool owned = false);
        virtual bool IsValid();
        virtual void SetUserData(void* data);
        virtual void* GetUserData();
        virtual void Print();
        virtual std::string Debug();
        virtual std::string ToString();
        virtual void Serialize(Stream* stream);
        virtual void Deserialize(Stream* stream);
        virtual int64_t Release();
        virtual int64_t AddRef();
        virtual int64_t GetRefCount();
        // Release of the reference that the object's maker handed out, when the engine takes it
        // over: a script that was handed it holds it no longer. An owner shares that one reference
        // with the script that made the object (a parent its kids, a window its context): where the
        // script gave it back already, or the owner did, nothing is released, so that what else
        // holds the object (an event) keeps it. Answers the count.
        int64_t ReleaseCreationReference();
        // Runs when Release or System::CollectGarbage is about to delete the object, while it is
        // still whole (no destructor has run yet).
        virtual void BeforeDelete();
        // Deletes an object whose count has reached 0: BeforeDelete, then the destructors.
        static void Destroy(Object* o);
        // An object released to 0 while collection is suspended waits in the collection's queue:
        // taken out of it, it has one reference again, its taker's. False for any other object.
        bool Reclaim();
        // Deletes the queued objects, first queued first, and those their destructors queue.
        static void DestroyQueued();
        static bool AnyQueued() { return firstqueued != nullptr; }

        static std::string GetAddress(const Object* o);
        // One object record and the records nested in it; null, with an "Error: " line, for an unknown
        // class id, nesting deeper than MaxLoadDepth or a record that FailLoad marks damaged.
        static Object* Load(Stream* stream);
        // Called by a Deserialize that meets a damaged record: the outermost Load then returns null.
        static void FailLoad(const std::string& message);
        static const int MaxLoadDepth = 64;

        // Seams filled by the Lua host; while null there is no Lua state and nothing happens.
        static void (*pushfunction)(Object* o, bool owned);
        static void (*objecttablefunction)(Object* o, bool entry);
        // Filled by the script binding: told when the count reaches 0, so that the object's Lua
        // value stops pointing at it before it is deleted (now or at the next collection). An
        // entity's value stays until the entity is deleted, which tells deletefunction.
        static void (*releasefunction)(Object* o);
        static void (*deletefunction)(Object* o);
        // Filled by the entity kinds: makes an object of the class id for Load, or null.
        static Object* (*kindfunction)(int id);

    private:
        static Object* firstqueued;
        static Object* lastqueued;
        void SetObjectTableEntryNow(bool entry);
        // The destructor's checks and hooks.
        void Teardown();
    };
}
