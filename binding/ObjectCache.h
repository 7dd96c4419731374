// What tolua++ remembers of engine objects in a Lua state: one Lua value per pushed address.
#pragma once

struct lua_State;

namespace Morvantis
{
    class Object;

    class ObjectCache
    {
    public:
        // Drops the object's Lua value from tolua++'s caches and points that value (and every field
        // handle taken from it) at nothing, so that a later object at the same address gets a fresh
        // value and a script still holding the old one gets an invalid 'self' error, not freed memory.
        // Runs on release paths, where it allocates nothing and raises no Lua error.
        static void Forget(lua_State* L, void* object);
        // Makes beforehand the registry's keys that Forget reads: a new state's first step.
        static void Prepare(lua_State* L);
        // The state goes (Interpreter::Reset): Forget no longer takes it for prepared.
        static void Closing(lua_State* L);
        // Pushes the value field of the object at stack index owner as a handle into it, typed
        // type; the handle keeps the owner's Lua value alive for as long as the handle lives.
        static void PushField(lua_State* L, int owner, void* field, const char* type);
        // True when the value at index is such a handle.
        static bool IsField(lua_State* L, int index);
        // Ends a field handle: it points at nothing and no longer holds its owner. False for any
        // other value, which is left alone.
        static bool ReleaseField(lua_State* L, int index);
        // The collection event of every bound type: it runs the class's collector only for a value
        // that Lua owns, once, and leaves a value that a script still holds pointing at nothing.
        static int Collect(lua_State* L);
        // For collectors: the object of argument 1 while Collect runs for it, else null.
        static void* Collecting(lua_State* L);
        // The same, for the collector that frees or releases that object: Collect gives Lua's
        // ownership back when no collector took it.
        static void* Collected(lua_State* L);
        // tolua_pushusertype, after dropping a cache entry for the address that is no value of
        // that address: the caches sit in the class tables, where a script can rewrite them.
        static void Push(lua_State* L, void* object, const char* type);
        // Push for an engine object (value is its address as the type sees it). Script code that the
        // push runs (a finalizer, a collector at one of its allocations) may release the object: its
        // deletion waits for the push's end, and the script gets nil in its place, where it was
        // alive before or the call made it. A made object's reference is counted as the script's
        // (ScriptHoldReference) while the object is still held. True when the object itself was
        // pushed.
        enum class Made
        {
            No,        // an object that exists: a getter's, a hook's argument
            Lent,      // made by the call and held by its owner
            Counted,   // made by the call, its reference the script's
        };
        static bool PushObject(lua_State* L, Object* object, void* value, const char* type, Made made);
        // Puts nil in place of the value on the top when it is a handle that points at nothing (its
        // object deleted as a hold ended); true when it did.
        static bool NilIfGone(lua_State* L);

    private:
        static void ForgetIn(lua_State* L, void* object);
    };
}
