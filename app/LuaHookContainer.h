// Holds the name of a global script function for the scene's per-entity walks.
#pragma once

#include "core/Object.h"

#include <string>

namespace Morvantis
{
    // The extra object for the function is kept as the object's user data, with a reference: a
    // function may release it, and the next call hands it on again.
    class LuaHookContainer : public Object
    {
    public:
        std::string function;

        explicit LuaHookContainer(const std::string& function, Object* extra = nullptr);
        ~LuaHookContainer() override;

        // Calls the global function, when there is one, with the entity and the extra object.
        void Call(Object* entity);
        // The same with a leading object: (first, entity, extra).
        void Call(Object* first, Object* entity);
    };
}
