// Recast and Detour allocate through hooks of their own. Recast's arrays store into a block without
// checking that it came, so a failed block must never return: it throws instead, out through the
// library's frames (which free their arrays on the way) to NavTile::BuildMesh or the script boundary.
// Every block starts zeroed: a structure whose member was being allocated when the throw came
// holds a null there, not a stale pointer that its free would follow.
#include "navigation/NavigationHeap.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/RecastAlloc.h>

#include <cstring>
#include <mutex>
#include <new>

namespace Morvantis
{
    namespace NavigationHeap
    {
        namespace
        {
            void* Take(size_t size)
            {
                void* block = ::operator new(size ? size : 1);
                std::memset(block, 0, size);
                return block;
            }

            void* TakeForRecast(size_t size, rcAllocHint) { return Take(size); }
            void* TakeForDetour(size_t size, dtAllocHint) { return Take(size); }
            void Give(void* block) { ::operator delete(block); }
        }

        void Install()
        {
            static std::once_flag once;
            std::call_once(once, [] {
                rcAllocSetCustom(TakeForRecast, Give);
                dtAllocSetCustom(TakeForDetour, Give);
            });
        }
    }
}
