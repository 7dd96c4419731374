// Bullet's own blocks, kept apart from the engine's: a step walks the library's small objects
// (broadphase proxies and tree nodes, pairs), which made one by one among the entities that own
// them would lie across many more pages and cache lines than the library's own scenes use.
#pragma once

namespace Morvantis
{
    namespace LibraryHeap
    {
        // Routes the library's allocations here from now on; blocks it had before go back to malloc.
        void Install();
    }
}
