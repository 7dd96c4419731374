// The player with a fault injector: its scripts may make the engine's k-th C++ allocation from now
// fail with std::bad_alloc, or its k-th look-up of a script's table fail with a Lua error, to see what a failed
// engine call leaves behind. Runs Scripts/Main.lua and the App functions of the game folder it starts
// in, as the player does, with the player's command line ("+sandbox 1").
//   FailAllocation(k)   the k-th allocation of the engine's code on this thread from now on fails
//                       (0: the next one)
//   AllocationFailed()  whether that failure came, and the injector disarmed
//   FailLookUp(k, value)  the k-th protected look-up inside an engine call from now on (a table
//                       access that may run a script's metamethod) raises value in place of its
//                       work, as a metamethod that raised it would
//   LookUpFailed()      whether that failure came, and the injector disarmed
//   NavigationSettled() whether the current world's navigation mesh has no tile queued or building
//   NavigationPath(x0, z0, x1, z1)  the number of corners of the current world's path between the
//                       two points (at height 0), 0 without a whole path
// The engine's pools (brushes, faces, hulls, bodies) count each object they hand out as one
// allocation, through their hook (core/SlotBlocks.h); so do the engine's heaps for libraries
// (core/LibraryBlocks.h): each block of the physics heap, which then answers as it does when the
// system has none (its reserve, then std::bad_alloc; and once the failure came, the reserve is not
// made again until the injector is disarmed, so that the next library call fails before it starts,
// as it does while memory stays short), and each new or larger block of Lua's
// allocator while an engine call runs, which Lua raises as its memory error (the test script's
// own Lua code is never failed). The navigation heap takes its blocks through operator new, from
// the engine's code, and counts as such.
// Only allocations called from this program's own code count, the engine's: the libraries' (the
// GL driver's shader compiler among them) are not written for an exception out of operator new,
// and one unwound through their C frames would leave their locks held.
#include "app/App.h"
#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "core/FileSystem.h"
#include "core/LibraryBlocks.h"
#include "core/SlotBlocks.h"
#include "core/String.h"
#include "core/System.h"
#include "navigation/NavMesh.h"
#include "scene/World.h"

#include <cstdlib>
#include <lua.hpp>
#include <new>
#include <vector>

using namespace Morvantis;

// The linker's bounds of this program's code.
extern "C" char __executable_start;
extern "C" char etext;

namespace
{
    // An injector's count-down: armed with k (the script's first argument), the k-th event from
    // then on is the one to fail; disarmed, it tells the script whether that came.
    struct CountDown
    {
        long left = -1;
        bool came = false;

        int Arm(lua_State* L)
        {
            long k = long(luaL_checknumber(L, 1));
            came = false;
            left = k < 0 ? 0 : k;
            return 0;
        }
        bool Armed() const { return left >= 0; }
        bool Next()
        {
            if (left < 0 || left-- > 0) return false;
            came = true;
            return true;
        }
        int Disarm(lua_State* L)
        {
            left = -1;
            lua_pushboolean(L, came);
            came = false;
            return 1;
        }
    };

    // Only the thread that armed the injector counts: a failure in the driver's own threads would
    // end the process, which is not what the scripts test.
    thread_local CountDown allocations;

    // True when this allocation, called from caller, is the one to fail.
    bool Fails(void* caller)
    {
        if (!allocations.Armed()) return false;
        if (static_cast<char*>(caller) < &__executable_start || static_cast<char*>(caller) >= &etext) return false;
        return allocations.Next();
    }

    void* Allocate(std::size_t size, void* caller)
    {
        if (Fails(caller)) throw std::bad_alloc();
        if (void* block = std::malloc(size ? size : 1)) return block;
        throw std::bad_alloc();
    }

    void* AllocateAligned(std::size_t size, std::align_val_t alignment, void* caller)
    {
        if (Fails(caller)) throw std::bad_alloc();
        std::size_t align = std::size_t(alignment);
        if (align < sizeof(void*)) align = sizeof(void*);
        void* block = nullptr;
        if (posix_memalign(&block, align, size ? size : 1) == 0) return block;
        throw std::bad_alloc();
    }

    // A pool's object: the pool is the engine's code.
    void FailPooledAllocation()
    {
        if (Fails(__builtin_return_address(0))) throw std::bad_alloc();
    }

    // A block of a library heap: the heap is the engine's code.
    bool FailLibraryBlock() { return Fails(__builtin_return_address(0)); }

    // The physics heap's reserve, made again: refused once a failure came, until AllocationFailed.
    bool FailLibraryRefill() { return allocations.came; }

    int FailAllocation(lua_State* L) { return allocations.Arm(L); }
    int AllocationFailed(lua_State* L) { return allocations.Disarm(L); }

    // The Lua-error injector: look-ups inside engine calls counted down to the one that raises the
    // value the script gave.
    CountDown lookups;
    int injected = LUA_NOREF;

    void FailProtected(lua_State* L)
    {
        if (!lookups.Next()) return;
        lua_rawgeti(L, LUA_REGISTRYINDEX, injected);
        lua_error(L);
    }

    int FailLookUp(lua_State* L)
    {
        lua_settop(L, 2);
        luaL_unref(L, LUA_REGISTRYINDEX, injected);
        injected = luaL_ref(L, LUA_REGISTRYINDEX);
        return lookups.Arm(L);
    }

    int LookUpFailed(lua_State* L) { return lookups.Disarm(L); }

    int NavigationSettled(lua_State* L)
    {
        World* world = World::GetCurrent();
        lua_pushboolean(L, world && world->navmesh && world->navmesh->queue.empty() && world->IsNavMeshReady());
        return 1;
    }

    int NavigationPath(lua_State* L)
    {
        Vec3 start(float(luaL_checknumber(L, 1)), 0, float(luaL_checknumber(L, 2)));
        Vec3 end(float(luaL_checknumber(L, 3)), 0, float(luaL_checknumber(L, 4)));
        World* world = World::GetCurrent();
        std::vector<Vec3> points;
        bool found = world && world->navmesh && world->navmesh->FindPath(start, end, points);
        lua_pushnumber(L, found ? lua_Number(points.size()) : 0);
        return 1;
    }
}

#define CALLER __builtin_return_address(0)
void* operator new(std::size_t size) { return Allocate(size, CALLER); }
void* operator new[](std::size_t size) { return Allocate(size, CALLER); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment, CALLER); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment, CALLER); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(size, CALLER);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(size, CALLER);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return AllocateAligned(size, alignment, CALLER);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return AllocateAligned(size, alignment, CALLER);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }

int main(int argc, char* argv[])
{
    System::ParseCommandLine(argc, argv);
    if (String::Int(System::GetProperty("sandbox")) != 0) FileSystem::sandbox = true;
    // The state the game's scripts run in, with the injectors' functions.
    PooledAllocationHook = FailPooledAllocation;
    LibraryBlockHook = FailLibraryBlock;
    LibraryRefillHook = FailLibraryRefill;
    ScriptBoundary::ProtectedCallHook = FailProtected;
    Interpreter::GetStackSize();
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<FailAllocation>());
    lua_setglobal(Interpreter::L, "FailAllocation");
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<AllocationFailed>());
    lua_setglobal(Interpreter::L, "AllocationFailed");
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<FailLookUp>());
    lua_setglobal(Interpreter::L, "FailLookUp");
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<LookUpFailed>());
    lua_setglobal(Interpreter::L, "LookUpFailed");
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<NavigationSettled>());
    lua_setglobal(Interpreter::L, "NavigationSettled");
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<NavigationPath>());
    lua_setglobal(Interpreter::L, "NavigationPath");

    App* app = new App;
    int status = 1;
    try
    {
        status = app->Start() ? 0 : 1;
        if (status == 0)
        {
            while (app->Loop())
            {
            }
        }
    }
    catch (...)
    {
        Interpreter::HandleUncaught();
    }
    delete app;
    System::Shutdown();
    System::Exit(status);
}
