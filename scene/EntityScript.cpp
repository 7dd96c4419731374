// Entity scripts: attaching and detaching a script instance, calling its functions as methods, and
// the values engine code reads and writes in its table.
#include "scene/Entity.h"

#include "app/Component.h"
#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/System.h"

#include <lua.hpp>
#include "scene/World.h"

namespace Morvantis
{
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
            component->PushTable();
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
        if (scriptstate && scriptstate == Interpreter::L) luaL_unref(scriptstate, LUA_REGISTRYINDEX, scriptreference);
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

    bool Entity::AttachScript(const std::string& path, bool start, uint64_t source)
    {
        // A removal function that sets a script on its own entity would run itself again, and the
        // detachment below would find another script in place of the one it detaches.
        if (detachingscript) return false;
        if (component)
        {
            detachingscript = true;
            if (!CallFunction("Delete") && !CallFunction("Release")) CallFunction("Detach");
            detachingscript = false;
            // An entity whose count reached 0 is about to be deleted, and its Lua value with it.
            if (Interpreter::L && GetRefCount() > 0)
            {
                int n = Interpreter::GetStackSize();
                Interpreter::PushObject(this);
                Interpreter::PushNull();
                Interpreter::SetField("script");
                Interpreter::SetStackSize(n);
            }
            ForgetScriptTable();
            Component* old = component;
            component = nullptr;
            old->entity = nullptr;
            old->Release();
            RefreshBodies(false);
        }
        if (path.empty()) return true;
        // Released by the old script's removal function: nothing is attached to an entity that goes.
        if (GetRefCount() == 0) return false;

        ForgetScriptTable();
        component = Component::Load(path, 0, source);
        RefreshBodies(false);
        if (!component) return false;
        component->entity = this;
        hascollisionfunction = hasdrawfunction = hasdraweachfunction = false;

        int n = Interpreter::GetStackSize();
        if (component->PushTable())
        {
            Interpreter::PushObject(this);
            Interpreter::SetField("entity");
        }
        Interpreter::SetStackSize(n);

        component->PushTable();
        if (!Interpreter::IsTable()) Debug::Error("Err");
        Interpreter::PushObject(this);
        Interpreter::PushValue(-2);
        if (!Interpreter::IsTable()) Debug::Error("Err");
        Interpreter::SetField("script");
        Interpreter::SetStackSize(n);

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
                Interpreter::PushObject(extra);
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
        bool kept = GetRefCount() > 0 && (!world || world->GetRefCount() > 0);
        suspended.Resume();
        return kept;
    }

    bool Entity::CallFunction(const std::string& name, Object* extra)
    {
        if (!component) return false;
        int n = Interpreter::GetStackSize();
        lua_pushlstring(Interpreter::L, name.data(), name.size());
        int args = PushFunctionCall(n + 1, extra);
        bool called = args >= 0 && Interpreter::Invoke(args, 0, 0);
        Interpreter::SetStackSize(n);
        return called;
    }

    bool Entity::HasFunction(const std::string& name)
    {
        if (!component) return false;
        int n = Interpreter::GetStackSize();
        bool found = false;
        if (PushScriptTable())
        {
            Interpreter::GetField(name);
            found = Interpreter::IsFunction();
        }
        Interpreter::SetStackSize(n);
        return found;
    }

    namespace
    {
        // Pushes the entity's field "script" when it is a table; true when pushed. Engine code may
        // ask before any script state exists.
        bool PushScriptField(Entity* entity)
        {
            if (!Interpreter::L || entity->GetRefCount() == 0) return false;
            Interpreter::PushObject(entity);
            Interpreter::GetField("script");
            return Interpreter::IsTable();
        }

        template <typename PushFunction>
        void StoreScriptValue(Entity* entity, const std::string& name, PushFunction push)
        {
            if (!Interpreter::L) return;
            int n = Interpreter::GetStackSize();
            if (PushScriptField(entity))
            {
                push();
                Interpreter::SetField(name);
            }
            Interpreter::SetStackSize(n);
        }
    }

    void Entity::SetScriptString(const std::string& name, const std::string& value)
    {
        StoreScriptValue(this, name, [&] { Interpreter::PushString(value); });
    }

    void Entity::SetScriptObject(const std::string& name, Object* value)
    {
        StoreScriptValue(this, name, [&] { Interpreter::PushObject(value); });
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
            Interpreter::GetField(name);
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
            Interpreter::GetField(name);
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
            Interpreter::GetField(name);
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
            Interpreter::GetField(name);
            if (Interpreter::IsNumber()) value = Interpreter::ToNumber();
        }
        Interpreter::SetStackSize(n);
        return value;
    }
}
