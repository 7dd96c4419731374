// The navigation library's blocks, taken through the engine's operator new: a failed one is
// std::bad_alloc, which the builder catches, where the library would have stored through a null.
#pragma once

namespace Morvantis
{
    namespace NavigationHeap
    {
        // Routes Recast's and Detour's allocations here from now on, before the first is made.
        void Install();
    }
}
