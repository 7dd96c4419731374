// Quick forms of the value types' arithmetic between two values of one type (a + b on Vec3).
// The generated wrapper tries every overload in turn, each type check comparing names and walking
// tolua++'s ancestry tables, then boxes the result looking up its tables by name. Here the class,
// its object cache and tolua++'s table of owned objects are upvalues, compared and used directly.
#include "binding/ValueOperators.h"

#include "app/ScriptBoundary.h"
#include "binding/ObjectCache.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "math/dMat4.h"
#include "math/dVec3.h"
#include "math/dVec4.h"

#include <cstring>
#include <string>
#include <lua.hpp>
#include <tolua++.h>

namespace Morvantis
{
    namespace
    {
        // The upvalues of a quick form.
        const int Wrapper = 1;
        const int Class = 2;
        const int Cache = 3;
        const int Owned = 4;

        // A tolua++ value of exactly the class (not a table instance, a base or a derived class).
        bool IsExactly(lua_State* L, int index)
        {
            if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
            bool exact = lua_rawequal(L, -1, lua_upvalueindex(Class)) != 0;
            lua_pop(L, 1);
            return exact;
        }

        // What tolua_pushusertype and tolua_register_gc do for a new value: the block of its
        // handle is made first, as nothing is owned yet (the allocation may run a finalizer, which
        // may raise or release either operand); then the value is computed from the operands,
        // which must still stand, and the handle typed as the class, without peer, cached and
        // handed to Lua's collector, none of which allocates but the tables' growth. False, with
        // nothing pushed, where an operand went or the address has a value left in the cache
        // (tolua++'s path decides then).
        template <class T, T (*Compute)(T* self, const T* operand)> bool Box(lua_State* L)
        {
            void** block = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
            *block = nullptr;
            T* self = *static_cast<T**>(lua_touserdata(L, 1));
            const T* operand = *static_cast<T**>(lua_touserdata(L, 2));
            if (!self || !operand)
            {
                lua_pop(L, 1);
                return false;
            }
            T* object = new T(Compute(self, operand));
            lua_pushlightuserdata(L, object);
            lua_rawget(L, lua_upvalueindex(Cache));
            bool cached = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (cached)
            {
                delete object;
                lua_pop(L, 1);
                return false;
            }
            *block = object;
            lua_pushvalue(L, lua_upvalueindex(Class));
            lua_setmetatable(L, -2);
            lua_pushvalue(L, TOLUA_NOPEER);
            lua_setfenv(L, -2);
            lua_pushlightuserdata(L, object);
            lua_pushvalue(L, lua_upvalueindex(Class));
            lua_rawset(L, lua_upvalueindex(Owned));
            ++ObjectCache::cachings;
            lua_pushlightuserdata(L, object);
            lua_pushvalue(L, -2);
            lua_rawset(L, lua_upvalueindex(Cache));
            return true;
        }

        // The wrapper checks self before the operand: a value whose object is gone gets its errors.
        template <class T, T (*Compute)(T* self, const T* operand), const char* Type>
        int Binary(lua_State* L)
        {
            if (lua_gettop(L) == 2 && IsExactly(L, 1) && IsExactly(L, 2) && Box<T, Compute>(L)) return 1;
            return lua_tocfunction(L, lua_upvalueindex(Wrapper))(L);
        }

        // The upvalues of an operator event.
        const int Event = 1;
        const int EventName = 5;
        const int EventQuick = 6;

        // Lua's event for the operator on the class: for two values of exactly the class, while the
        // class's entry for the operator is still the quick form, what that form does, without
        // tolua++'s dispatch and a second call; anything else goes to tolua++'s event.
        template <class T, T (*Compute)(T* self, const T* operand), const char* Type>
        int BinaryEvent(lua_State* L)
        {
            if (lua_gettop(L) == 2 && IsExactly(L, 1) && IsExactly(L, 2))
            {
                lua_pushvalue(L, lua_upvalueindex(EventName));
                lua_rawget(L, lua_upvalueindex(Class));
                bool quick = lua_rawequal(L, -1, lua_upvalueindex(EventQuick)) != 0;
                lua_pop(L, 1);
                if (quick && Box<T, Compute>(L)) return 1;
            }
            lua_pushvalue(L, lua_upvalueindex(Event));
            lua_insert(L, 1);
            lua_call(L, lua_gettop(L) - 1, 1);
            return 1;
        }

        // The expressions of the generated wrappers, on the same operands.
#define MORVANTIS_VALUE_OPERATOR(T, name, op) \
        T name##T(T* self, const T* operand) { return self->operator op(*operand); }
        MORVANTIS_VALUE_OPERATOR(Vec3, Add, +)
        MORVANTIS_VALUE_OPERATOR(Vec3, Subtract, -)
        MORVANTIS_VALUE_OPERATOR(Vec3, Multiply, *)
        MORVANTIS_VALUE_OPERATOR(Vec3, Divide, /)
        MORVANTIS_VALUE_OPERATOR(dVec3, Add, +)
        MORVANTIS_VALUE_OPERATOR(dVec3, Subtract, -)
        MORVANTIS_VALUE_OPERATOR(dVec3, Multiply, *)
        MORVANTIS_VALUE_OPERATOR(dVec3, Divide, /)
        MORVANTIS_VALUE_OPERATOR(Vec4, Add, +)
        MORVANTIS_VALUE_OPERATOR(dVec4, Add, +)
        MORVANTIS_VALUE_OPERATOR(Mat3, Multiply, *)
        MORVANTIS_VALUE_OPERATOR(Mat4, Multiply, *)
        MORVANTIS_VALUE_OPERATOR(dMat4, Multiply, *)
#undef MORVANTIS_VALUE_OPERATOR

        const char Vec3Type[] = "Vec3";
        const char dVec3Type[] = "dVec3";
        const char Vec4Type[] = "Vec4";
        const char dVec4Type[] = "dVec4";
        const char Mat3Type[] = "Mat3";
        const char Mat4Type[] = "Mat4";
        const char dMat4Type[] = "dMat4";

        // Every overload tried before the one of the class's own type takes a number or a class
        // unrelated to it, so the wrapper reaches that one for two values of exactly the class.
        struct QuickForm
        {
            const char* type;
            const char* name;
            ScriptFunction function;
            ScriptFunction event;
        };
        // A quick form and its event, both behind the script boundary.
        template <class T, T (*Compute)(T* self, const T* operand), const char* Type>
        constexpr QuickForm Form(const char* name)
        {
            return {Type, name, ScriptFunction::Of<Binary<T, Compute, Type>>(), ScriptFunction::Of<BinaryEvent<T, Compute, Type>>()};
        }
        const QuickForm QuickForms[] = {
            Form<Vec3, AddVec3, Vec3Type>(".add"),
            Form<Vec3, SubtractVec3, Vec3Type>(".sub"),
            Form<Vec3, MultiplyVec3, Vec3Type>(".mul"),
            Form<Vec3, DivideVec3, Vec3Type>(".div"),
            Form<dVec3, AdddVec3, dVec3Type>(".add"),
            Form<dVec3, SubtractdVec3, dVec3Type>(".sub"),
            Form<dVec3, MultiplydVec3, dVec3Type>(".mul"),
            Form<dVec3, DividedVec3, dVec3Type>(".div"),
            Form<Vec4, AddVec4, Vec4Type>(".add"),
            Form<dVec4, AdddVec4, dVec4Type>(".add"),
            Form<Mat3, MultiplyMat3, Mat3Type>(".mul"),
            Form<Mat4, MultiplyMat4, Mat4Type>(".mul"),
            Form<dMat4, MultiplydMat4, dMat4Type>(".mul"),
        };
    }

    void ValueOperators::Install(lua_State* L, const char* name)
    {
        if (name[0] != '.' || !lua_istable(L, -1)) return;
        int table = lua_gettop(L);
        // tolua++ maps each class table to its type name in the registry.
        lua_pushvalue(L, table);
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* type = lua_tostring(L, -1);
        const QuickForm* form = nullptr;
        for (const QuickForm& candidate : QuickForms)
        {
            if (type && std::strcmp(type, candidate.type) == 0 && std::strcmp(name, candidate.name) == 0)
                form = &candidate;
        }
        lua_settop(L, table);
        if (!form) return;

        // The tables that tolua_pushusertype and tolua_register_gc would look up for the class.
        lua_pushstring(L, name);
        lua_rawget(L, table);
        if (!lua_iscfunction(L, -1))
        {
            lua_settop(L, table);
            return;
        }
        lua_pushvalue(L, table);
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, table);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            lua_pushliteral(L, "tolua_ubox");
            lua_rawget(L, LUA_REGISTRYINDEX);
        }
        lua_pushliteral(L, "tolua_gc");
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1) || !lua_istable(L, -2))
        {
            lua_settop(L, table);
            return;
        }
        int upvalues = lua_gettop(L) - 3;
        for (int n = 0; n < 4; ++n) lua_pushvalue(L, upvalues + n);
        ScriptBoundary::Push(L, form->function, 4);
        int quick = lua_gettop(L);
        lua_pushstring(L, name);
        lua_pushvalue(L, quick);
        lua_rawset(L, table);

        // Lua's own event for the operator: tolua++'s (guarded) event looks the name up through
        // the metatables and calls what it finds. The event below serves two values of exactly the
        // class at once while the class's entry is still the quick form, and hands anything else
        // to that event.
        std::string event = std::string("__") + (name + 1);
        lua_pushstring(L, event.c_str());
        lua_rawget(L, table);
        if (!lua_isfunction(L, -1))
        {
            lua_settop(L, table);
            return;
        }
        lua_pushvalue(L, upvalues + 1);
        lua_pushvalue(L, upvalues + 2);
        lua_pushvalue(L, upvalues + 3);
        lua_pushstring(L, name);
        lua_pushvalue(L, quick);
        ScriptBoundary::Push(L, form->event, 6);
        lua_pushstring(L, event.c_str());
        lua_insert(L, -2);
        lua_rawset(L, table);
        lua_settop(L, table);
    }

    bool ValueOperators::IsQuickEvent(lua_CFunction function)
    {
        for (const QuickForm& form : QuickForms)
        {
            if (form.event.Get() == function) return true;
        }
        return false;
    }
}
