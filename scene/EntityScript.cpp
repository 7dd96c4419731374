// Entity scripts: attaching and detaching a script instance, calling its functions as methods, and
// the values engine code reads and writes in its table.
#include "scene/Entity.h"

#include "app/Component.h"
#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "core/Debug.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/System.h"

#include <lua.hpp>
#include "scene/World.h"

namespace Morvantis
{
    namespace
    {
        // The engine's own fields of an entity's Lua value (its "script") live where tolua++ keeps a
        // value's fields, its peer table, which the engine reads and writes raw: a metamethod that
        // a script gave the value's class runs none of its code inside the engine's call. These run
        // inside a protected call. Pushes the peer of the entity's value, made when make and there
        // is none; nil, and false, when there is none.
        bool PushPeer(lua_State* L, Entity* entity, bool make)
        {
            entity->Push(false);
            lua_getfenv(L, -1);
            // tolua++ marks a value without a peer with the registry.
            if (!lua_istable(L, -1) || lua_rawequal(L, -1, LUA_REGISTRYINDEX))
            {
                lua_pop(L, 1);
                if (!make)
                {
                    lua_pop(L, 1);
                    lua_pushnil(L);
                    return false;
                }
                lua_newtable(L);
                lua_pushvalue(L, -1);
                lua_setfenv(L, -3);
            }
            lua_remove(L, -2);
            return true;
        }

        // Pushes the entity's field "script" when it is a table, else nil; true when a table.
        bool PushScriptFieldIn(lua_State* L, Entity* entity)
        {
            if (!PushPeer(L, entity, false)) return false;
            lua_pushliteral(L, "script");
            lua_rawget(L, -2);
            lua_remove(L, -2);
            return ScriptBoundary::KeepTable(L);
        }
    }

    bool Entity::PushScriptTable()
    {
        // The instance table is found through the component rather than through the entity's Lua
        // value, which a script may have rewritten.
        lua_State* L = Interpreter::L;
        if (!component || !L) return false;
        if (scriptstate == L)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, scriptreference);
        }
        else
        {
            component->PushTableIn(L);
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, -1);
                scriptreference = luaL_ref(L, LUA_REGISTRYINDEX);
                scriptstate = L;
            }
        }
        if (lua_istable(L, -1)) return true;
        lua_pop(L, 1);
        return false;
    }

    void Entity::ForgetScriptTable()
    {
        // A reference into a state that a reset closed is gone with it.
        // On release paths too: the free list's first entry may be a new key, which is protected.
        if (scriptstate && scriptstate == Interpreter::L)
        {
            int reference = scriptreference;
            ScriptBoundary::TryProtected(scriptstate, 0, 0,
                                         [reference](lua_State* L) { luaL_unref(L, LUA_REGISTRYINDEX, reference); });
        }
        scriptstate = nullptr;
        scriptreference = LUA_NOREF;
    }

    bool Entity::SetScript(const std::string& path, bool start, uint64_t source)
    {

        // Any of the script's functions may release this entity (or its world): it is deleted only
        // once the attachment is over.
        System::GCSuspension suspended;
        bool attached = AttachScript(path, start, source);
        suspended.Resume();
        return attached;
    }

    void Entity::DropComponent()
    {
        ForgetScriptTable();
        Component* old = component;
        component = nullptr;
        // Script code may have detached it already (a finalizer that cleared the world).
        if (!old) return;
        old->entity = nullptr;
        old->Release();
        RefreshBodies(false);
    }

    void Entity::ClearScriptField()
    {
        // An entity whose count reached 0 is about to be deleted, and its Lua value with it.
        if (lua_State* L = Interpreter::L; L && GetRefCount() > 0)
        {
            // Set to nil only where it is present: nothing is allocated.
            ScriptBoundary::TryProtected(L, 0, 0, [this](lua_State* L) {
                if (!PushPeer(L, this, false)) return;
                lua_pushliteral(L, "script");
                ScriptBoundary::ClearPresent(L, lua_gettop(L) - 1);
            });
        }
    }

    bool Entity::AttachScript(const std::string& path, bool start, uint64_t source)
    {
        // A removal function that sets a script on its own entity would run itself again, and the
        // detachment below would find another script in place of the one it detaches.
        if (detachingscript) return false;
        if (component)
        {
            // The detachment runs on release paths too (the destructor, BeforeDelete): its Lua work
            // is protected and a failure there is let go, never thrown.
            detachingscript = true;
            if (!CallRemovalFunction("Delete") && !CallRemovalFunction("Release")) CallRemovalFunction("Detach");
            detachingscript = false;
            ClearScriptField();
            DropComponent();
        }
        if (path.empty()) return true;
        // Released by the old script's removal function: nothing is attached to an entity that goes.
        if (GetRefCount() == 0) return false;

        ForgetScriptTable();
        // The load runs the script's file, and any Lua allocation from here on may run a finalizer:
        // script code that may detach the new script, attach another or release the entity. The
        // component is held until the attachment is over, and each step checks it is still the one
        // attached.
        Held<Component> loaded(Component::Load(path, 0, source));
        if (!loaded || GetRefCount() == 0 || component)
        {
            RefreshBodies(false);
            return false;
        }
        component = loaded;
        component->AddRef();
        RefreshBodies(false);
        component->entity = this;
        hascollisionfunction = hasdrawfunction = hasdraweachfunction = false;

        // The instance's "entity" and the entity's "script", set raw. A failure detaches the new
        // script again: the entity is as it was without one.
        int n = Interpreter::GetStackSize();
        Component* attached = loaded;
        try
        {
            ScriptBoundary::Throwing::Protected(Interpreter::L, 0, 0, [this, attached](lua_State* L) {
                if (!attached->PushTableIn(L)) luaL_error(L, "Script instance table not found.");
                int table = lua_gettop(L);
                lua_pushliteral(L, "entity");
                Push(false);
                lua_rawset(L, table);
                PushPeer(L, this, true);
                lua_pushliteral(L, "script");
                lua_pushvalue(L, table);
                lua_rawset(L, -3);
            });
        }
        catch (...)
        {
            Interpreter::SetStackSize(n);
            if (component == attached) DropComponent();
            throw;
        }
        Interpreter::SetStackSize(n);
        // Detached meanwhile (its removal function ran then), or its entity released: not attached,
        // and the entity's "script" no longer names it.
        if (component != attached || GetRefCount() == 0)
        {
            if (!component || component == attached) ClearScriptField();
            if (component == attached) DropComponent();
            return false;
        }

        if (!renderable && (HasFunction("Draw") || HasFunction("DrawEach")))
        {
            renderable = true;
            AddRenderableCount(1);
        }
        if (world)
        {
            if (!onupdateworldlist)
            {
                world->updateworldlist.push_front(this, updateworldentry);
                onupdateworldlist = true;
            }
            if (!onupdatephysicslist)
            {
                world->updatephysicslist.push_front(this, updatephysicsentry);
                onupdatephysicslist = true;
            }
        }
        if (start) CallFunction("Start");
        hasdrawfunction = HasFunction("Draw");
        hasdraweachfunction = HasFunction("DrawEach");
        hascollisionfunction = HasFunction("Collision");
        return true;
    }

    namespace
    {
        // Pushes the entity's script function of that name and its script table, or two nils.
        void PushFunctionIn(lua_State* L, Entity* entity, const char* name)
        {
            lua_pushstring(L, name);
            if (entity->PushFunctionCall(lua_gettop(L), nullptr) < 0)
            {
                lua_pushnil(L);
                lua_pushnil(L);
            }
        }
    }

    bool Entity::ThrowingPushFunction(const char* name)
    {
        lua_State* L = Interpreter::L;
        ScriptBoundary::Throwing::LookUp(L, 0, 2, [this, name](lua_State* L) { PushFunctionIn(L, this, name); });
        if (lua_isfunction(L, -2)) return true;
        lua_pop(L, 2);
        return false;
    }

    bool Entity::CallRemovalFunction(const char* name)
    {
        lua_State* L = Interpreter::L;
        if (!component || !L) return false;
        int n = lua_gettop(L);
        // Nothing pushed outside the protected call. A look-up that raised an error (a strict
        // script's metatable) ends the search: the error waits for the script's call, and none of
        // the removal functions runs.
        if (!ScriptBoundary::TryLookUp(L, 0, 2, [this, name](lua_State* L) { PushFunctionIn(L, this, name); }))
        {
            lua_settop(L, n);
            return true;
        }
        if (!lua_isfunction(L, -2))
        {
            lua_settop(L, n);
            return false;
        }
        Interpreter::InvokeOnRelease(1, 0);
        lua_settop(L, n);
        return true;
    }

    int Entity::PushFunctionCall(int name, Object* extra)
    {
        if (!component) return -1;
        lua_State* L = Interpreter::L;
        int n = lua_gettop(L);
        if (PushScriptTable())
        {
            lua_pushvalue(L, name);
            lua_gettable(L, -2);
            if (lua_isfunction(L, -1))
            {
                lua_insert(L, -2);
                if (!extra) return 1;
                Interpreter::Throwing::PushObject(extra);
                return 2;
            }
        }
        lua_settop(L, n);
        return -1;
    }

    bool Entity::CallStart()
    {
        System::GCSuspension suspended;
        CallFunction("Start");
        // Released, or in a world that the function released: a world deletes its entities whatever
        // their counts.
        bool kept = Kept();
        suspended.Resume();
        return kept;
    }

    bool Entity::CallFunction(const std::string& name, Object* extra)
    {
        if (!component) return false;
        int n = Interpreter::GetStackSize();
        SetBack restore([n] { lua_settop(Interpreter::L, n); });
        if (!ThrowingPushFunction(name.c_str())) return false;
        int args = 1;
        if (extra)
        {
            Interpreter::Throwing::PushObject(extra);
            ++args;
        }
        return Interpreter::Throwing::Invoke(args, 0, 0);
    }

    bool Entity::HasFunction(const std::string& name)
    {
        if (!component) return false;
        int n = Interpreter::GetStackSize();
        SetBack restore([n] { lua_settop(Interpreter::L, n); });
        return ThrowingPushFunction(name.c_str());
    }

    namespace
    {
        // Pushes the entity's field "script" when it is a table; true when pushed. Engine code may
        // ask before any script state exists.
        bool PushScriptField(Entity* entity)
        {
            if (!Interpreter::L || entity->GetRefCount() == 0) return false;
            ScriptBoundary::Throwing::Protected(Interpreter::L, 0, 1, [entity](lua_State* L) { PushScriptFieldIn(L, entity); });
            return Interpreter::IsTable();
        }

        // The script table's field, set raw: the value is on the top, and the call takes it.
        template <typename PushFunction>
        void StoreScriptValue(Entity* entity, const std::string& name, PushFunction push)
        {
            lua_State* L = Interpreter::L;
            if (!L || entity->GetRefCount() == 0) return;
            int n = Interpreter::GetStackSize();
            SetBack restore([n] { lua_settop(Interpreter::L, n); });
            push();
            const char* key = name.c_str();
            ScriptBoundary::Throwing::Protected(L, 1, 0, [entity, key](lua_State* L) {
                if (!PushScriptFieldIn(L, entity)) return;
                lua_pushstring(L, key);
                lua_pushvalue(L, 1);
                lua_rawset(L, -3);
            });
        }
    }

    void Entity::SetScriptString(const std::string& name, const std::string& value)
    {
        StoreScriptValue(this, name, [&] { Interpreter::Throwing::PushString(value); });
    }

    void Entity::SetScriptObject(const std::string& name, Object* value)
    {
        StoreScriptValue(this, name, [&] { Interpreter::Throwing::PushObject(value); });
    }

    void Entity::SetScriptFloat(const std::string& name, float value)
    {
        StoreScriptValue(this, name, [&] { Interpreter::PushFloat(value); });
    }

    std::string Entity::GetScriptString(const std::string& name)
    {
        if (!Interpreter::L) return "";
        int n = Interpreter::GetStackSize();
        std::string value;
        if (PushScriptField(this))
        {
            Interpreter::Throwing::GetField(name);
            if (Interpreter::IsString() || Interpreter::IsNumber()) value = Interpreter::ToString();
        }
        Interpreter::SetStackSize(n);
        return value;
    }

    Object* Entity::GetScriptObject(const std::string& name)
    {
        if (!Interpreter::L) return nullptr;
        int n = Interpreter::GetStackSize();
        Object* value = nullptr;
        if (PushScriptField(this))
        {
            Interpreter::Throwing::GetField(name);
            if (Interpreter::IsObject()) value = Interpreter::ToObject();
        }
        Interpreter::SetStackSize(n);
        return value;
    }

    bool Entity::GetScriptBool(const std::string& name)
    {
        if (!Interpreter::L) return false;
        int n = Interpreter::GetStackSize();
        bool value = false;
        if (PushScriptField(this))
        {
            Interpreter::Throwing::GetField(name);
            if (Interpreter::IsBool()) value = Interpreter::ToBool();
        }
        Interpreter::SetStackSize(n);
        return value;
    }

    float Entity::GetScriptFloat(const std::string& name)
    {
        if (!Interpreter::L) return 0;
        int n = Interpreter::GetStackSize();
        float value = 0;
        if (PushScriptField(this))
        {
            Interpreter::Throwing::GetField(name);
            if (Interpreter::IsNumber()) value = Interpreter::ToNumber();
        }
        Interpreter::SetStackSize(n);
        return value;
    }
}
