// Registration of the API: global class tables, constants as read-only fields, a clean stack.
#include "ScriptState.h"

#include "binding/Binding.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

using namespace MorvantisTest;

TEST(Registration, LeavesTheStackAsItFoundItAndReturnsOne)
{
    lua_State* L = luaL_newstate();
    tolua_open(L);
    lua_pushinteger(L, 7);
    EXPECT_EQ(tolua_binding_open(L), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    // A second registration into the same state finds tolua++ open and registers again.
    EXPECT_EQ(luaopen_binding(L), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_close(L);
}

TEST(Registration, KeyConstantsAreFieldsOfTheKeyTable)
{
    ScriptState s;
    struct { const char* expression; const char* value; } cases[] = {
        {"Key.A", "65"}, {"Key.Z", "90"}, {"Key.D0", "48"}, {"Key.D9", "57"}, {"Key.F1", "112"},
        {"Key.F12", "123"}, {"Key.NumPad0", "96"}, {"Key.NumPad9", "105"}, {"Key.Alt", "1"},
        {"Key.LButton", "1"}, {"Key.ControlKey", "17"}, {"Key.RControlKey", "17"}, {"Key.MButton", "3"},
        {"Key.Subtract", "189"}, {"Key.NumPadSubtract", "109"}, {"Key.Equals", "187"}, {"Key.Tilde", "192"},
        {"Key.Escape", "27"}, {"Key.NumPadAddition", "107"}, {"Key.XButton2", "6"},
        {"type(Key)", "table"}, {"A", "nil"}, {"Escape", "nil"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.value) << c.expression;
}

TEST(Registration, ClassTablesReadTheConstantsOfTheirBases)
{
    ScriptState s;
    struct { const char* expression; const char* value; } cases[] = {
        {"Prefab.LoadScripts", "16"}, {"Prefab.NoStartCall", "32"}, {"Map.NoStartCall", "nil"},
        {"Model.ModelClass", "2"}, {"LensFlare.BrushClass", "13"}, {"Vec3.PivotClass", "1"},
        {"Texture.Unmanaged", "1"}, {"Sound.LoadQuiet", "4"}, {"Font.CreateNew", "2"},
        {"Model.SpherePick", "1"}, {"Key.PivotClass", "nil"},
        // Own members come first: Texture's own constant, Prefab's own Load.
        {"Texture.RGBA", "1"}, {"Prefab.Load ~= nil and Prefab.Load ~= Map.Load", "true"},
        // Inherited, still read-only, and never stored in the derived table.
        {"select(2, pcall(function() Prefab.LoadScripts = 3 end))", "'LoadScripts' is read-only and cannot be assigned"},
        {"rawget(Prefab, 'LoadScripts')", "nil"}, {"Prefab.LoadScripts", "16"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.value) << c.expression;
}
