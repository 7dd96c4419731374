// Engine calls whose work runs script code, called from C++ with no bound call around them: what
// that code releases stays whole until the call returns, and only then goes.
#include "app/Interpreter.h"
#include "binding/ObjectCache.h"
#include "core/InFolder.h"
#include "core/Object.h"
#include "core/System.h"
#include "entities/Camera.h"
#include "entities/Pivot.h"
#include "scene/World.h"
#include "support/Finalizers.h"
#include "support/Harness.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <deque>
#include <string>
#include <vector>

// The binding's push of a made object (binding/BindingSupport.h needs tolua++'s own declarations).
void ScriptPushMade(lua_State* L, Morvantis::Object* object, void* value, const char* type);

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Whether the object that the finalizer released was deleted right there: a hold keeps it whole.
    int deletedatrelease = -1;
    Object* doomed = nullptr;
    // Finalizer runs to let pass before the release.
    int skip = 0;
    // Where the doomed object's deletion shows, when it is a Counted.
    const bool* doomedgone = nullptr;

    struct Counted : Object
    {
        bool* gone;
        explicit Counted(bool* gone) : gone(gone) {}
        ~Counted() override { *gone = true; }
    };

    // Called by a finalizer that runs at every collection cycle; releases the doomed object once,
    // and tells at once (the call may not survive it) whether that deleted it there and then: the
    // Counted's flag, or for an entity the handle in the global Watched, cleared at its deletion.
    int Act(lua_State* L)
    {
        Object* object = doomed && skip-- == 0 ? doomed : nullptr;
        if (object)
        {
            doomed = nullptr;
            object->Release();
            if (doomedgone)
                deletedatrelease = int(*doomedgone);
            else
            {
                lua_getglobal(L, "Watched");
                void* handle = lua_touserdata(L, -1);
                deletedatrelease = handle && *static_cast<void**>(handle) ? 0 : 1;
                lua_pop(L, 1);
            }
            if (deletedatrelease) ADD_FAILURE() << "deleted at its release, in the middle of the call";
        }
        return 0;
    }

    // An entity script whose Start notes whether Watched is alive.
    const char* const WatchingScript = R"(
        function Script:Start()
            if Watched then Seen = (Seen or '') .. tostring(pcall(Watched.GetPosition, Watched)) .. ' ' end
        end
    )";

    class HeldAtDepthZero : public PlainWorldTest
    {
    protected:
        TempFolder folder;
        InFolder in{folder.Path()};

        void SetUp() override
        {
            // A fresh script state before the world is made in it.
            Interpreter::Reset();
            PlainWorldTest::SetUp();
            WriteFile(folder / "Scripts/Watching.lua", WatchingScript);
            deletedatrelease = -1;
            doomed = nullptr;
            doomedgone = nullptr;
            skip = 0;
            ASSERT_EQ(System::gcdepth, 0);
        }
        void TearDown() override
        {
            PlainWorldTest::TearDown();
            Interpreter::Reset();
        }

        std::string Run(const std::string& source)
        {
            lua_State* L = Interpreter::L;
            int top = lua_gettop(L);
            std::string error;
            if (luaL_loadstring(L, source.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
                error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_settop(L, top);
            return error;
        }
        // Sets the global to the entity's handle.
        void Name(const char* global, Entity* e)
        {
            Interpreter::Throwing::PushObject(e);
            lua_setglobal(Interpreter::L, global);
        }
        std::string Global(const char* name)
        {
            lua_getglobal(Interpreter::L, name);
            const char* text = lua_tostring(Interpreter::L, -1);
            std::string result = text ? text : lua_typename(Interpreter::L, lua_type(Interpreter::L, -1));
            lua_pop(Interpreter::L, 1);
            return result;
        }
        // From here every allocation check runs a whole cycle, and with it a finalizer that calls
        // Act, which releases the doomed object at its first run after skip.
        void ArmFinalizers()
        {
            lua_register(Interpreter::L, "act", Act);
            ASSERT_EQ(Run(ActAtEveryCycle), "");
        }
        void Disarm()
        {
            doomed = nullptr;
            Run("finished = true collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)");
        }
    };

    // What a removal function hands back: released by the global release().
    Object* carried = nullptr;

    int ReleaseCarried(lua_State*)
    {
        if (Object* object = carried)
        {
            carried = nullptr;
            object->Release();
        }
        return 0;
    }

    // Releases the object of the handle it is given, once.
    int ReleaseHandled(lua_State* L)
    {
        void* handle = lua_touserdata(L, 1);
        if (Object* object = handle ? *static_cast<Object**>(handle) : nullptr) object->Release();
        return 0;
    }

}

// A finalizer at any allocation check of the push releases the object: it is read whole, nil is
// pushed, and it goes only as the push ends.
TEST_F(HeldAtDepthZero, PushesOfObjectsReleasedInThePush)
{
    lua_State* L = Interpreter::L;
    struct Case
    {
        const char* name;
        void (*push)(lua_State* L, Counted* object);
        // Whether the pushed handle takes the creation reference.
        bool handed;
    };
    const Case cases[] = {
        {"PushObject",
         [](lua_State* L, Counted* object) { ObjectCache::PushObject(L, object, object, "Object", ObjectCache::Made::No); }, false},
        {"ScriptPushMade", [](lua_State* L, Counted* object) { ScriptPushMade(L, object, object, "Object"); }, true},
    };
    std::deque<bool> gone;
    for (const Case& c : cases)
    {
        int reached = 0;
        for (int k = 0; k < 50; ++k)
        {
            SCOPED_TRACE(std::string(c.name) + " at check " + std::to_string(k));
            deletedatrelease = -1;
            ArmFinalizers();
            int top = lua_gettop(L);
            gone.push_back(false);
            Counted* object = new Counted(&gone.back());
            doomed = object;
            doomedgone = &gone.back();
            skip = k;
            c.push(L, object);
            bool released = doomed == nullptr;
            Disarm();
            if (!released)
            {
                // The push was over before the k-th check.
                if (!c.handed || !lua_isuserdata(L, -1)) object->Release();
                lua_settop(L, top);
                break;
            }
            ++reached;
            EXPECT_EQ(deletedatrelease, 0) << "deleted in the middle of the push";
            EXPECT_TRUE(gone.back());
            EXPECT_TRUE(lua_isnil(L, -1));
            lua_settop(L, top);
        }
        EXPECT_GT(reached, 0) << c.name;
    }
}

// A finalizer in the push releases an entity whose removal function, run as the push's hold ends,
// releases the pushed object: nil is pushed, never a handle of nothing.
TEST_F(HeldAtDepthZero, PushOfAnObjectThatTheEndOfItsHoldTakes)
{
    WriteFile(folder / "Scripts/Courier.lua", "function Script:Delete() release() end\n");
    lua_State* L = Interpreter::L;
    lua_register(L, "release", ReleaseCarried);
    int reached = 0;
    for (int k = 0; k < 50; ++k)
    {
        SCOPED_TRACE("at check " + std::to_string(k));
        bool gone = false;
        carried = new Counted(&gone);
        Object* object = carried;
        Pivot* courier = Pivot::Create();
        ASSERT_TRUE(courier->SetScript("Scripts/Courier.lua"));
        Name("Watched", courier);
        ArmFinalizers();
        doomed = courier;
        skip = k;
        int top = lua_gettop(L);
        ObjectCache::PushObject(L, object, object, "Object", ObjectCache::Made::No);
        bool released = doomed == nullptr;
        Disarm();
        if (!released)
        {
            // The push was over before the k-th check: the courier's removal takes the object.
            lua_settop(L, top);
            courier->Release();
            EXPECT_TRUE(gone);
            break;
        }
        ++reached;
        EXPECT_EQ(deletedatrelease, 0) << "deleted in the middle of the push";
        EXPECT_TRUE(gone);
        EXPECT_TRUE(lua_isnil(L, -1)) << lua_typename(L, lua_type(L, -1));
        lua_settop(L, top);
    }
    EXPECT_GT(reached, 0);
}

// A copy whose Start has its maker's reference released (the engine's release(), as an owner's
// would): the maker hands back null, not the entity that goes as it returns.
TEST_F(HeldAtDepthZero, CopyThatItsStartReleases)
{
    WriteFile(folder / "Scripts/Leaving.lua", "function Script:Start() if LetGo then release(self.entity) end end\n");
    lua_register(Interpreter::L, "release", ReleaseHandled);
    Pivot* source = Pivot::Create();
    ASSERT_TRUE(source->SetScript("Scripts/Leaving.lua"));
    ASSERT_EQ(Run("LetGo = true"), "");
    // Compared as an address: a copy handed back would be read no further.
    const void* copy = source->Copy(false, true);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(System::gcdepth, 0);
    source->Release();
}

// A finalizer in the copy's making releases the world, which takes the copy along: the maker hands
// back null, at every point of the making where that can come.
TEST_F(HeldAtDepthZero, CopyWhoseFinalizerReleasesTheWorld)
{
    int reached = 0;
    for (int k = 0; k < 50; ++k)
    {
        SCOPED_TRACE("at check " + std::to_string(k));
        if (!world) world = World::Create();
        Pivot* source = Pivot::Create();
        ASSERT_TRUE(source->SetScript("Scripts/Watching.lua"));
        Name("Watched", source);
        ArmFinalizers();
        doomed = world;
        skip = k;
        // Compared as an address: a copy handed back would be read no further.
        const void* copy = source->Copy(false, false);
        bool released = doomed == nullptr;
        Disarm();
        if (!released)
        {
            ASSERT_NE(copy, nullptr);
            static_cast<Entity*>(const_cast<void*>(copy))->Release();
            source->Release();
            break;
        }
        world = nullptr;
        ++reached;
        EXPECT_EQ(deletedatrelease, 0);
        EXPECT_EQ(copy, nullptr);
    }
    EXPECT_GT(reached, 0);
}

// A finalizer in the copy's making releases the source: it stays whole until the copy is made and
// started, and goes before the copy is handed out.
TEST_F(HeldAtDepthZero, CopyWhoseFinalizerReleasesTheSource)
{
    Pivot* source = Pivot::Create();
    ASSERT_TRUE(source->SetScript("Scripts/Watching.lua"));
    Name("Watched", source);
    ArmFinalizers();
    doomed = source;
    Entity* copy = source->Copy(false, true);
    Disarm();
    EXPECT_EQ(deletedatrelease, 0);
    EXPECT_EQ(Global("Seen"), "true ") << "the source went before the copy's Start";
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Run("assert(not pcall(Watched.GetPosition, Watched))"), "");
    copy->Release();
}

// The script values' copy (the target's script set, its values read and written) runs a finalizer
// that releases the source.
TEST_F(HeldAtDepthZero, ScriptValuesWhoseFinalizerReleasesTheSource)
{
    Pivot* source = Pivot::Create();
    ASSERT_TRUE(source->SetScript("Scripts/Watching.lua"));
    Pivot* target = Pivot::Create();
    Name("Watched", source);
    ArmFinalizers();
    doomed = source;
    source->CopyTo(target, 1);
    Disarm();
    EXPECT_EQ(deletedatrelease, 0) << "the source went in the middle of the copy";
    EXPECT_EQ(Run("assert(not pcall(Watched.GetPosition, Watched))"), "");
    target->Release();
}

// A finalizer in the first kid's copy releases a kid still to come: the later kids' copies still find
// it whole, it is passed over, and it goes once the kids are copied.
TEST_F(HeldAtDepthZero, KidsWhoseCopyReleasesAKidStillToCome)
{
    Pivot* source = Pivot::Create();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pivot::Create(source)->SetScript("Scripts/Watching.lua"));
    std::vector<Entity*> kids(source->kids.begin(), source->kids.end());
    ASSERT_EQ(kids.size(), 3u);
    Pivot* target = Pivot::Create();
    Name("Watched", kids[1]);
    ArmFinalizers();
    doomed = kids[1];
    source->CopyKids(target, 1, true);
    Disarm();
    EXPECT_EQ(deletedatrelease, 0);
    EXPECT_EQ(Global("Seen"), "true true ") << "the kid went before the walk was over";
    EXPECT_EQ(source->kids.size(), 2u);
    EXPECT_EQ(target->kids.size(), 2u);
    target->Release();
    source->Release();
}

// A post effect's Start releases the camera (the script's reference): the camera stays whole until
// the effect is listed, and goes as the call returns.
TEST_F(HeldAtDepthZero, PostEffectWhoseStartReleasesTheCamera)
{
    WriteFile(folder / "Scripts/Effect.lua", R"(
        function Script:Start(camera)
            C:Release()
            Alive = tostring(pcall(camera.GetPosition, camera))
        end
    )");
    Camera* camera = Camera::Create();
    // The creation reference becomes the script's.
    ScriptPushMade(Interpreter::L, camera, static_cast<void*>(camera), "Camera");
    lua_setglobal(Interpreter::L, "C");
    EXPECT_EQ(camera->AddPostEffect("Scripts/Effect.lua"), 0);
    EXPECT_EQ(Global("Alive"), "true") << "the camera went in the middle of its Start";
    EXPECT_EQ(Run("assert(not pcall(C.GetPosition, C))"), "");
}
