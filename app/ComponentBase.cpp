// Script classes: property declarations, the class global, instances and clean-up.
#include "app/ComponentBase.h"

#include "app/Component.h"
#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "scene/Entity.h"

#include <lua.hpp>

namespace Morvantis
{
    namespace
    {
        // The class globals and "Script" are the engine's to set and read: raw, so that a metatable a
        // script gave the globals table runs none of its functions inside the engine's own calls.
        void GetGlobal(const std::string& name)
        {
            lua_pushlstring(Interpreter::L, name.data(), name.size());
            lua_rawget(Interpreter::L, LUA_GLOBALSINDEX);
        }

        void SetGlobal(const std::string& name)
        {
            lua_pushlstring(Interpreter::L, name.data(), name.size());
            lua_insert(Interpreter::L, -2);
            lua_rawset(Interpreter::L, LUA_GLOBALSINDEX);
        }

        // Copies every key and value of the table on the top into the table at index: a shallow copy.
        void CopyTopTableInto(int index)
        {
            lua_State* L = Interpreter::L;
            if (index < 0) index = lua_gettop(L) + index + 1;
            lua_pushnil(L);
            while (lua_next(L, -2))
            {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, index);
            }
        }

        // Fills the table that the engine's table tablename holds under key with a copy of the class
        // table. Scripts can replace the class global: a missing class, or an instance that is no
        // table, fails with an "Error: " line.
        bool CopyClassInto(const std::string& tablename, Object* key, const std::string& classname,
                           const std::string& path)
        {
            GetGlobal(classname);
            if (!Interpreter::IsTable())
            {
                System::Print("Error: Script classname " + FileSystem::StripAll(path) + " not found.");
                return false;
            }
            Interpreter::PushScriptTable(tablename.c_str());
            if (!Interpreter::IsTable()) return false;
            Interpreter::PushObject(key);
            lua_rawget(Interpreter::L, -2);
            if (!Interpreter::IsTable())
            {
                System::Print("Error: Script instance table of " + FileSystem::StripAll(path) + " not found.");
                return false;
            }
            Interpreter::PushValue(-3);
            CopyTopTableInto(-2);
            return true;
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

        Interpreter::NewTable();
        SetGlobal("Script");
        Interpreter::SetStackSize(n);
        if (!Interpreter::ExecuteFile(path, sourceid)) return false;
        GetGlobal("Script");
        SetGlobal(classname);
        Interpreter::SetStackSize(n);
        Interpreter::PushNull();
        SetGlobal("Script");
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
        if (!Interpreter::L) return;
        int n = Interpreter::GetStackSize();
        GetGlobal(classname);
        if (Interpreter::IsTable())
        {
            Interpreter::PushValue(-1);
            SetGlobal("Script");
            Interpreter::GetField("Cleanup");
            if (Interpreter::IsFunction())
            {
                Interpreter::PushValue(-2);
                Interpreter::Invoke(1, 0, 0);
            }
        }
        Interpreter::SetStackSize(n);
        Interpreter::PushNull();
        SetGlobal(classname);
        Interpreter::SetStackSize(n);
    }

    Asset* ComponentBase::Copy()
    {
        return nullptr;
    }

    void ComponentBase::InstanceEntityScript(Entity* entity)
    {
        int n = Interpreter::GetStackSize();
        entity->scriptclass = this;
        Interpreter::PushScriptTable("entityscripttable");
        Interpreter::PushObject(entity);
        Interpreter::NewTable();
        lua_rawset(Interpreter::L, -3);
        CopyClassInto("entityscripttable", entity, classname, path);
        Interpreter::SetStackSize(n);
    }

    Component* ComponentBase::Instance()
    {
        int n = Interpreter::GetStackSize();
        Component* c = new Component(this);

        Interpreter::PushScriptTable("componenttable");
        Interpreter::PushObject(c);
        Interpreter::NewTable();
        Interpreter::PushObject(c);
        Interpreter::SetField("component");
        lua_rawset(Interpreter::L, -3);
        c->KeepTableKey();

        bool copied = CopyClassInto("componenttable", c, classname, path);
        Interpreter::SetStackSize(n);
        // The component holds the base; a failed one lets go of it again as it goes.
        AddRef();
        if (copied) return c;
        c->Release();
        return nullptr;
    }
}
