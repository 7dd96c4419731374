// Bullet's own blocks, kept apart from the engine's: a step walks the library's small objects
// (broadphase proxies and tree nodes, pairs), which made one by one among the entities that own
// them would lie across many more pages and cache lines than the library's own scenes use.
#pragma once

#include <cstddef>

namespace Morvantis
{
    namespace LibraryHeap
    {
        // Routes the library's allocations here from now on; blocks it had before go back to malloc.
        void Install();

        // The library is not written for a block that fails halfway through one of its calls (a tree
        // or a table changed in part is used again later): a block that cannot be had is taken from
        // a reserve set aside for the purpose, and only once that is spent is it std::bad_alloc.
        // Called before a library call that may allocate: makes the reserve again if it was spent,
        // or throws std::bad_alloc, before anything has changed, when memory is too short for it.
        // Where memory given back lies in pieces, the reserve is made of pieces. With extra, the
        // call also needs that many bytes beside the reserve: they are tried for now, and given back.
        // Before it fails, it gives back what is kept for later (GiveBack) and tries once more.
        void Reserve(size_t extra = 0);

        // Gives back to the system what the library's blocks no longer use, the chunks none of
        // whose blocks is taken, and lets each room giver go of what it keeps: a crowded world that
        // has gone leaves them between the blocks still in use, where the reserve finds no room.
        // Returns the bytes of the chunks given back.
        size_t GiveBack();
        // Adds a function that lets go of room kept for later (free blocks of a pool, the arrays a
        // library object keeps at their largest), for GiveBack; one added before is not added
        // again. May throw std::bad_alloc (the list grows), with nothing added.
        void AddRoomGiver(void (*giver)());
    }
}
