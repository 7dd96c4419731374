// The navigation library's blocks, taken through the engine's operator new: a failed one is
// std::bad_alloc, which the builder catches, where the library would have stored through a null.
#pragma once

namespace Morvantis
{
    namespace NavigationHeap
    {
        // Routes Recast's and Detour's allocations here from now on, before the first is made.
        void Install();

        // The library's blocks made on this thread while one lives (the outermost counts). The
        // library keeps a block it was making when a throw came in a local of its own, which no
        // destructor frees: Abandon, and an end by an exception, free the blocks still held. Its
        // owner frees what it holds of the library's first.
        class Transaction
        {
        public:
            Transaction();
            ~Transaction();
            Transaction(const Transaction&) = delete;
            Transaction& operator=(const Transaction&) = delete;
            // Frees the blocks made since the transaction began and not yet given back.
            void Abandon();

        private:
            bool outermost = false;
            int exceptions = 0;
        };
    }
}
