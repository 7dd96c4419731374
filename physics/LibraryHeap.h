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
        void Reserve(size_t extra = 0);
    }
}
