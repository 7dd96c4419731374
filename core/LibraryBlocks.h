// The blocks that the engine's own heaps hand to libraries (Lua's allocator, the physics heap). A
// test's fault injector sets the hook to refuse one, as though the system had none to give, so that
// the heap's own answer to a failed block is what runs: most of these never reach the global
// operator new that it replaces. Null in the player, where it costs a load and a branch per block.
#pragma once

namespace Morvantis
{
    extern bool (*LibraryBlockHook)();

    // True when this block is to fail.
    inline bool LibraryBlockRefused()
    {
        return LibraryBlockHook && LibraryBlockHook();
    }

    // The physics heap's reserve, made again after a library call spent it: the injector refuses it
    // while memory is to look short, as it is after a block the system had none for.
    extern bool (*LibraryRefillHook)();

    inline bool LibraryRefillRefused()
    {
        return LibraryRefillHook && LibraryRefillHook();
    }
}
