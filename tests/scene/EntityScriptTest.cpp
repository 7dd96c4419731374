// Entity scripts from engine code: calls as methods, the presence of functions, the values that
// engine code reads and writes in the instance table, and the drawing flags a script sets.
#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "core/InFolder.h"
#include "entities/Pivot.h"
#include "scene/World.h"
#include "support/Harness.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>
#include <list>
#include <lua.hpp>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // A world list's entities in order, to compare with a plain list.
    std::list<Entity*> Listed(const EntityList& list) { return std::list<Entity*>(list.begin(), list.end()); }

    class EntityScripts : public testing::Test
    {
    protected:
        TempFolder folder;
        World* world = nullptr;

        void SetUp() override
        {
            UsePlainGraphicsDriver();
            WriteFile(folder / "Scripts/Values.lua", R"(
                Script.count = 0
                function Script:Start() self.count = self.count + 1 end
                function Script:Hit(extra) self.hit = extra end
                function Script:DrawEach(camera) end
            )");
            WriteFile(folder / "Scripts/Plain.lua", "function Script:Start() end\n");
            Interpreter::Reset();
            world = World::Create();
        }
        void TearDown() override
        {
            world->Release();
            Interpreter::Reset();
        }

        // Runs Lua with the entity as the global e; the result of the expression as text.
        std::string Eval(Entity* e, const std::string& expression)
        {
            lua_State* L = Interpreter::L;
            int n = lua_gettop(L);
            Interpreter::Throwing::PushObject(e);
            lua_setglobal(L, "e");
            luaL_loadstring(L, ("return tostring(" + expression + ")").c_str());
            {
                // As the engine runs script code: in a span of its own.
                ScriptBoundary::ScriptCall span;
                lua_pcall(L, 0, 1, 0);
            }
            std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_settop(L, n);
            return result;
        }
    };
}

TEST_F(EntityScripts, FunctionsAndValues)
{
    InFolder in(folder.Path());
    Pivot* e = Pivot::Create();
    // Without a script: nothing is called, nothing is stored, defaults come back.
    EXPECT_TRUE(e->SetScript(""));
    EXPECT_FALSE(e->CallFunction("Start"));
    EXPECT_FALSE(e->HasFunction("Start"));
    e->SetScriptFloat("x", 1);
    EXPECT_EQ(e->GetScriptFloat("x"), 0);
    EXPECT_EQ(e->GetScriptString("x"), "");

    int top = Interpreter::GetStackSize();
    ASSERT_TRUE(e->SetScript("Scripts/Values.lua"));
    EXPECT_EQ(Eval(e, "e.script.count"), "1");
    EXPECT_TRUE(e->HasFunction("Hit"));
    EXPECT_FALSE(e->HasFunction("Missing"));
    EXPECT_FALSE(e->CallFunction("Missing"));
    EXPECT_TRUE(e->CallFunction("Hit", world));
    EXPECT_EQ(Eval(e, "e.script.hit == World:GetCurrent()"), "true");
    EXPECT_EQ(Interpreter::GetStackSize(), top);

    // A script with DrawEach makes the entity renderable, once.
    EXPECT_TRUE(e->renderable);
    EXPECT_EQ(e->renderablecount, 1);
    EXPECT_FALSE(e->hasdrawfunction);
    EXPECT_TRUE(e->hasdraweachfunction);
    EXPECT_FALSE(e->hascollisionfunction);
    ASSERT_TRUE(e->SetScript("Scripts/Values.lua", false));
    EXPECT_EQ(e->renderablecount, 1);
    EXPECT_EQ(Eval(e, "e.script.count"), "0");

    e->SetScriptString("text", "2.5");
    EXPECT_FLOAT_EQ(e->GetScriptFloat("text"), 2.5f);
    e->SetScriptFloat("number", 3);
    EXPECT_EQ(e->GetScriptString("number"), "3");
    EXPECT_FALSE(e->GetScriptBool("number"));
    EXPECT_EQ(Eval(e, "type(e.script.number)"), "number");
    e->SetScriptObject("other", world);
    EXPECT_EQ(e->GetScriptObject("other"), world);
    e->SetScriptObject("other", nullptr);
    EXPECT_EQ(Eval(e, "e.script.other"), "nil");
    EXPECT_EQ(e->GetScriptObject("text"), nullptr);
    EXPECT_EQ(Interpreter::GetStackSize(), top);

    // A plain script neither draws nor leaves the entity renderable's count changed.
    Pivot* plain = Pivot::Create();
    ASSERT_TRUE(plain->SetScript("Scripts/Plain.lua"));
    EXPECT_FALSE(plain->renderable);
    EXPECT_EQ(plain->renderablecount, 0);

    // The script's table outlives a collection while the entity has its script.
    Interpreter::CollectGarbage();
    EXPECT_EQ(Eval(e, "e.script.text"), "2.5");
    e->Release();
    plain->Release();
}

TEST_F(EntityScripts, RejoinsTheUpdateListsAtTheFront)
{
    InFolder in(folder.Path());
    Pivot* older = Pivot::Create();
    Pivot* dropped = Pivot::Create();
    world->Update();
    EXPECT_TRUE(world->updateworldlist.empty());
    // SetScript puts the entity back on the UpdateWorld and UpdatePhysics lists, never PostRender.
    world->Render();
    ASSERT_TRUE(older->SetScript("Scripts/Plain.lua"));
    ASSERT_TRUE(dropped->SetScript("Scripts/Plain.lua"));
    EXPECT_EQ(Listed(world->updateworldlist), (std::list<Entity*>{dropped, older}));
    EXPECT_EQ(world->updatephysicslist.front(), dropped);
    EXPECT_TRUE(world->postrenderlist.empty());
    older->Release();
    dropped->Release();
}
