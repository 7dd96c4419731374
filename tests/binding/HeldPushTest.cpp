// A made object's push called from C++ outside any bound call, in a state whose protected-call
// runners are not made yet: their making allocates, and a finalizer there releases the object.
#include "ScriptState.h"
#include "support/Finalizers.h"

#include "core/Object.h"
#include "core/System.h"

#include <gtest/gtest.h>
#include <lua.hpp>

// The binding's push of a made object and its forgetting of a value (binding/BindingSupport.h needs tolua++'s own declarations).
void ScriptPushMade(lua_State* L, Morvantis::Object* object, void* value, const char* type);
void ScriptForgetValue(lua_State* L, void* value);

namespace
{
    Morvantis::Object* doomed = nullptr;
    int skip = 0;
    bool gone = false;
    // Whether the object was deleted right at the finalizer's release.
    int goneatrelease = -1;

    struct Counted : Morvantis::Object
    {
        ~Counted() override { gone = true; }
    };

    int Act(lua_State*)
    {
        if (doomed && skip-- == 0)
        {
            Morvantis::Object* object = doomed;
            doomed = nullptr;
            object->Release();
            goneatrelease = gone;
            // Told at once: the push may not survive the deletion.
            if (gone) ADD_FAILURE() << "deleted at its release, in the middle of the push";
        }
        return 0;
    }
}

TEST(HeldPush, MadeObjectReleasedWhileTheRunnersAreMade)
{
    ASSERT_EQ(Morvantis::System::gcdepth, 0);
    int reached = 0;
    for (int k = 0; k < 50; ++k)
    {
        SCOPED_TRACE("at check " + std::to_string(k));
        MorvantisTest::ScriptState state;
        lua_State* L = state.L();
        lua_register(L, "act", Act);
        // Plain Lua only: no bound call has made the runners yet. From here every allocation check
        // runs a whole cycle, and with it a finalizer that calls act.
        ASSERT_EQ(state.Run(MorvantisTest::ActAtEveryCycle), "");
        gone = false;
        goneatrelease = -1;
        Counted* object = new Counted;
        doomed = object;
        skip = k;
        int top = lua_gettop(L);
        ScriptPushMade(L, object, object, "Object");
        bool released = doomed == nullptr;
        doomed = nullptr;
        bool nil = lua_isnil(L, -1);
        // Releases forget an object's value in the interpreter's state only: this one's handle to
        // an object that went is forgotten here, as a release would.
        if (gone) ScriptForgetValue(L, object);
        lua_settop(L, top);
        state.Run("finished = true collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)");
        // Past the push's last check: the handle holds the object, and the state lets it go.
        if (!released) break;
        ++reached;
        EXPECT_EQ(goneatrelease, 0) << "deleted in the middle of the push";
        EXPECT_TRUE(gone || !nil);
    }
    EXPECT_GT(reached, 0);
}
