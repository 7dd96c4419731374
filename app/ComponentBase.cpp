// Script classes: property declarations, the class global, instances and clean-up.
#include "app/ComponentBase.h"

#include "app/Component.h"
#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "scene/Entity.h"

#include <lua.hpp>

namespace Morvantis
{
    // These throw what Lua raises, as Interpreter::Throwing's helpers do.
    namespace
    {
    namespace Throwing
    {
        // The class globals and "Script" are the engine's to set and read: raw, so that a metatable a
        // script gave the globals table runs none of its functions inside the engine's own calls.
        // Protected: a new string or entry may run out of memory.
        void RawGetGlobal(const std::string& name)
        {
            const std::string* key = &name;
            ScriptBoundary::Throwing::Protected(Interpreter::L, 0, 1, [key](lua_State* L) {
                lua_pushlstring(L, key->data(), key->size());
                lua_rawget(L, LUA_GLOBALSINDEX);
            });
        }

        void RawSetGlobal(const std::string& name)
        {
            const std::string* key = &name;
            ScriptBoundary::Throwing::Protected(Interpreter::L, 1, 0, [key](lua_State* L) {
                lua_pushlstring(L, key->data(), key->size());
                lua_insert(L, -2);
                lua_rawset(L, LUA_GLOBALSINDEX);
            });
        }

        // Copies every key and value of the table on the top into the table below it, which the
        // call takes both of: a shallow copy.
        void CopyTopTableIntoTheOneBelow()
        {
            ScriptBoundary::Throwing::Protected(Interpreter::L, 2, 0, [](lua_State* L) {
                lua_pushnil(L);
                while (lua_next(L, 2))
                {
                    lua_pushvalue(L, -2);
                    lua_insert(L, -2);
                    lua_rawset(L, 1);
                }
            });
        }

        // Fills the table that the engine's table tablename holds under key with a copy of the class
        // table. Scripts can replace the class global: a missing class, or an instance that is no
        // table, fails with an "Error: " line.
        bool CopyClassInto(const std::string& tablename, Object* key, const std::string& classname,
                           const std::string& path)
        {
            RawGetGlobal(classname);
            if (!Interpreter::IsTable())
            {
                System::Print("Error: Script classname " + FileSystem::StripAll(path) + " not found.");
                return false;
            }
            Interpreter::PushScriptTable(tablename.c_str());
            if (!Interpreter::IsTable()) return false;
            Interpreter::Throwing::PushObject(key);
            lua_rawget(Interpreter::L, -2);
            if (!Interpreter::IsTable())
            {
                System::Print("Error: Script instance table of " + FileSystem::StripAll(path) + " not found.");
                return false;
            }
            Interpreter::PushValue(-3);
            CopyTopTableIntoTheOneBelow();
            return true;
        }
    }
    }

    ComponentBase::ComponentBase() = default;

    ComponentBase::~ComponentBase()
    {
        if (!path.empty()) System::PrintPieces({"Deleting script \"", path.c_str(), "\""});
        Cleanup();
    }

    std::string ComponentBase::GetClassName()
    {
        return "ComponentBase";
    }

    bool ComponentBase::Reload(int)
    {
        int n = Interpreter::GetStackSize();
        propertytypes.clear();
        // Held while its lines are read: memory running out there closes it.
        Held<Stream> stream(FileSystem::OpenAsset(path, sourceid));
        if (!stream) return false;
        while (!stream->EOF())
        {
            std::string line = stream->ReadLine();
            if (line.empty()) continue;
            std::vector<std::string> pieces = String::Split(line, "--");
            if (pieces.size() < 2) continue;
            std::string comment = String::Trim(pieces[1]);
            if (comment.empty()) continue;
            std::vector<std::string> words = String::Split(comment, "");
            Debug::Assert(!words.empty(), "A script comment with text split into no words.");
            std::string type = String::Trim(words[0]);
            std::string code = String::Trim(pieces[0]);
            if (code.compare(0, 7, "Script.") != 0) continue;
            code = code.substr(7);
            std::vector<std::string> sides = String::Split(code, "=");
            if (sides.size() != 2) continue;
            propertytypes[String::Trim(sides[0])] = String::Lower(type);
        }
        stream.Reset();
        classname = FileSystem::StripAll(path);

        Interpreter::Throwing::NewTable();
        Throwing::RawSetGlobal("Script");
        Interpreter::SetStackSize(n);
        if (!Interpreter::Throwing::ExecuteFile(path, sourceid)) return false;
        Throwing::RawGetGlobal("Script");
        Throwing::RawSetGlobal(classname);
        Interpreter::SetStackSize(n);
        Interpreter::PushNull();
        Throwing::RawSetGlobal("Script");
        Interpreter::SetStackSize(n);
        return true;
    }

    void ComponentBase::Reset()
    {
        Cleanup();
    }

    void ComponentBase::Cleanup()
    {
        // Without a state there is no class global to clean up, and none is made for it.
        lua_State* L = Interpreter::L;
        if (!L) return;
        // Runs in the destructor: the Lua work is protected and a failure is let go, never thrown.
        int n = lua_gettop(L);
        const std::string* name = &classname;
        // The class table and its Cleanup, with "Script" set to the class, or two nils.
        if (ScriptBoundary::TryLookUp(L, 0, 2, [name](lua_State* L) {
                lua_pushlstring(L, name->data(), name->size());
                lua_rawget(L, LUA_GLOBALSINDEX);
                if (!lua_istable(L, -1))
                {
                    lua_pushnil(L);
                    return;
                }
                lua_pushliteral(L, "Script");
                lua_pushvalue(L, -2);
                lua_rawset(L, LUA_GLOBALSINDEX);
                lua_getfield(L, -1, "Cleanup");
            }) &&
            lua_isfunction(L, -1))
        {
            lua_insert(L, -2);
            Interpreter::InvokeOnRelease(1, 0);
        }
        lua_settop(L, n);
        // The global goes where it is present: a nil set under an absent key would insert it.
        ScriptBoundary::TryProtected(L, 0, 0, [name](lua_State* L) {
            lua_pushlstring(L, name->data(), name->size());
            ScriptBoundary::ClearPresent(L, LUA_GLOBALSINDEX);
        });
        lua_settop(L, n);
    }

    Asset* ComponentBase::Copy()
    {
        return nullptr;
    }

    void ComponentBase::InstanceEntityScript(Entity* entity)
    {
        int n = Interpreter::GetStackSize();
        SetBack restore([n] { lua_settop(Interpreter::L, n); });
        entity->scriptclass = this;
        Interpreter::PushScriptTable("entityscripttable");
        Interpreter::Throwing::PushObject(entity);
        ScriptBoundary::Throwing::Protected(Interpreter::L, 2, 0, [](lua_State* L) {
            lua_newtable(L);
            lua_rawset(L, 1);
        });
        Throwing::CopyClassInto("entityscripttable", entity, classname, path);
    }

    Component* ComponentBase::Instance()
    {
        int n = Interpreter::GetStackSize();
        Component* c = new Component(this);
        // The component holds the base; a failed one lets go of it again as it goes.
        AddRef();
        bool copied = false;
        try
        {
            // The key first: the destructor of a component that fails below finds its entry by it.
            c->ThrowingKeepTableKey();
            Interpreter::PushScriptTable("componenttable");
            Interpreter::Throwing::PushObject(c);
            ScriptBoundary::Throwing::Protected(Interpreter::L, 2, 0, [c](lua_State* L) {
                lua_newtable(L);
                lua_pushliteral(L, "component");
                c->Push(false);
                lua_rawset(L, -3);
                lua_rawset(L, 1);
            });
            copied = Throwing::CopyClassInto("componenttable", c, classname, path);
        }
        catch (...)
        {
            Interpreter::SetStackSize(n);
            c->Release();
            throw;
        }
        Interpreter::SetStackSize(n);
        if (copied) return c;
        c->Release();
        return nullptr;
    }
}
