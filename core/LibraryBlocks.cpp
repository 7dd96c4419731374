// The library heaps' hooks, set only by a test's fault injector.
#include "core/LibraryBlocks.h"

namespace Morvantis
{
    bool (*LibraryBlockHook)() = nullptr;
    bool (*LibraryRefillHook)() = nullptr;
}
