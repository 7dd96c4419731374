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
        // Moves tolua++'s handle caches out of the class tables into the engine's own records, out
        // of any script's reach, and makes beforehand what Forget reads: run once the binding is
        // registered (again, it changes nothing).
        static void Prepare(lua_State* L);
        // Pushes a name that Prepare made (InstanceName, the key of tolua.inherit's instance):
        // allocates nothing then, so no script code runs.
        static void PushName(lua_State* L, const char* name);
        static const char InstanceName[];
        // The state goes (Interpreter::Reset): Forget no longer takes it for prepared.
        static void Closing(lua_State* L);
        // Pushes the value field of the object at stack index owner as a handle into it, typed
        // type; the handle keeps the owner's Lua value alive for as long as the handle lives, and
        // points at nothing once the owner's object has gone (a handle into a handle with the
        // outer one's owner). Nil where script code that the push ran released the owner.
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
        // tolua_pushusertype, with the engine's own cache of handles: the address's value, made
        // where there is none (a finalizer that the allocation runs may make one first: that one
        // stays the only one), and typed as the type where it derives from the value's.
        static void Push(lua_State* L, void* object, const char* type);
        // tolua_isusertype's test of a value's type, for a full userdata at index: its class is the
        // type or derives from it. tolua++'s own test pushes a string while its ancestry tables lie
        // on the stack, where a finalizer's debug.getlocal would hand them to a script to rewrite;
        // this one allocates nothing and runs no script code.
        static bool IsOfType(lua_State* L, int index, const char* type);
        // The same for a value that the caller found a full userdata.
        static bool IsUserdataOfType(lua_State* L, int index, const char* type);
        // Counts the values put into the handle caches (Push, PushField and the value operators'
        // quick forms): a push whose allocation let none in need not look for one after it.
        static unsigned long cachings;
        // The object whose array the table at stack index 1 is (tolua++ makes such a table for a
        // class's array variable, with the object's address at ".self"), where that object is
        // alive with a handle of the type: null for one that went, or for an address a script
        // wrote there. The table then keeps that handle, so that the object's check holds while
        // a script keeps the table alone.
        static void* ArrayOwner(lua_State* L, const char* type);
        // Pushes the value of the engine object at that address, or nil where it has none.
        static void PushCachedObject(lua_State* L, void* object);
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
