// The player with a fault injector: its scripts may make the engine's k-th C++ allocation from now
// fail with std::bad_alloc, to see what a failed engine call leaves behind. Runs Scripts/Main.lua
// and the App functions of the game folder it starts in, as the player does.
//   FailAllocation(k)   the k-th allocation of the engine's code on this thread from now on fails
//                       (0: the next one)
//   AllocationFailed()  whether that failure came, and the injector disarmed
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
#include "core/LibraryBlocks.h"
#include "core/SlotBlocks.h"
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
    // Only the thread that armed the injector counts: a failure in the driver's own threads would
    // end the process, which is not what the scripts test.
    thread_local long countdown = -1;
    thread_local bool failed = false;

    // True when this allocation, called from caller, is the one to fail.
    bool Fails(void* caller)
    {
        if (countdown < 0) return false;
        if (static_cast<char*>(caller) < &__executable_start || static_cast<char*>(caller) >= &etext) return false;
        if (countdown-- > 0) return false;
        failed = true;
        return true;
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
    bool FailLibraryRefill() { return failed; }

    int FailAllocation(lua_State* L)
    {
        long k = long(luaL_checknumber(L, 1));
        failed = false;
        countdown = k < 0 ? 0 : k;
        return 0;
    }

    int AllocationFailed(lua_State* L)
    {
        countdown = -1;
        lua_pushboolean(L, failed);
        failed = false;
        return 1;
    }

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

int main()
{
    // The state the game's scripts run in, with the injector's two functions.
    PooledAllocationHook = FailPooledAllocation;
    LibraryBlockHook = FailLibraryBlock;
    LibraryRefillHook = FailLibraryRefill;
    Interpreter::GetStackSize();
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<FailAllocation>());
    lua_setglobal(Interpreter::L, "FailAllocation");
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<AllocationFailed>());
    lua_setglobal(Interpreter::L, "AllocationFailed");
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<NavigationSettled>());
    lua_setglobal(Interpreter::L, "NavigationSettled");
    ScriptBoundary::Push(Interpreter::L, ScriptFunction::Of<NavigationPath>());
    lua_setglobal(Interpreter::L, "NavigationPath");

    App* app = new App;
    int status = app->Start() ? 0 : 1;
    if (status == 0)
    {
        while (app->Loop())
        {
        }
    }
    delete app;
    System::Shutdown();
    System::Exit(status);
}
