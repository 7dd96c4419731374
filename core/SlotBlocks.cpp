// The pools' hook, set only by a test's fault injector.
#include "core/SlotBlocks.h"

namespace Morvantis
{
    void (*PooledAllocationHook)() = nullptr;
}
