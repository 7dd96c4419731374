// Calls a named global script function for one entity of a walk.
#include "app/LuaHookContainer.h"

#include "app/Interpreter.h"
#include "core/SetBack.h"

#include <lua.hpp>

namespace Morvantis
{
    LuaHookContainer::LuaHookContainer(const std::string& function, Object* extra) : function(function)
    {
        // One already released to 0 waits for its deletion: it is handed on as nil.
        if (extra && extra->GetRefCount() == 0) extra = nullptr;
        // This reference is the one that the destructor gives back; a null extra takes none, and
        // the destructor then releases nothing.
        if (extra) extra->AddRef();
        SetUserData(extra);
    }

    LuaHookContainer::~LuaHookContainer()
    {
        Object* extra = static_cast<Object*>(GetUserData());
        // The pointer is cleared before the release, which may delete the extra object, so the
        // user data is not left pointing at a deleted one.
        SetUserData(nullptr);
        if (extra) extra->Release();
    }

    void LuaHookContainer::Call(Object* entity)
    {
        // Read before the global is pushed, so that going back to n drops whatever the look-up
        // left, function or not.
        int n = Interpreter::GetStackSize();
        SetBack restore([n] { lua_settop(Interpreter::L, n); });
        Interpreter::Throwing::GetGlobal(function);
        // A global that is missing or no function is passed over without an error.
        if (Interpreter::IsFunction())
        {
            Interpreter::Throwing::PushObject(entity);
            Interpreter::Throwing::PushObject(static_cast<Object*>(GetUserData()));
            Interpreter::Throwing::Invoke(2, 0, 0);
        }
    }

    void LuaHookContainer::Call(Object* first, Object* entity)
    {
        int n = Interpreter::GetStackSize();
        SetBack restore([n] { lua_settop(Interpreter::L, n); });
        Interpreter::Throwing::GetGlobal(function);
        if (Interpreter::IsFunction())
        {
            // The order of the pushes is the order of the script's parameters, and the 3 below
            // must match their number.
            Interpreter::Throwing::PushObject(first);
            Interpreter::Throwing::PushObject(entity);
            Interpreter::Throwing::PushObject(static_cast<Object*>(GetUserData()));
            Interpreter::Throwing::Invoke(3, 0, 0);
        }
    }
}
