// Small blocks of the physics library in size classes, cut from chunks of their own; larger ones
// (arrays, meshes) from malloc as before. The library writes through whatever it is given: a block
// that cannot be had comes from the reserve, or else is std::bad_alloc, never a null, which unwinds
// to the script boundary as "not enough memory".
#include "physics/LibraryHeap.h"

#include "core/AddressChecks.h"
#include "core/LibraryBlocks.h"

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace Morvantis
{
    namespace LibraryHeap
    {
// Under AddressSanitizer the library keeps malloc, so that its uses are checked.
#ifndef MORVANTIS_ADDRESS_CHECKS
        namespace
        {
            // Room for what one library call may still need once memory has run out: the largest
            // steps grow their arrays a few megabytes at a time. Never touched, so it costs address
            // space only, which is what runs out under a limit.
            constexpr size_t ReserveSize = 8 * 1024 * 1024;
            std::atomic<void*> reserve{nullptr};

            // Gives the reserve back for the library's blocks; false when it is spent already.
            bool SpendReserve()
            {
                void* block = reserve.exchange(nullptr);
                std::free(block);
                return block != nullptr;
            }
        }

        void Reserve()
        {
            if (reserve.load(std::memory_order_relaxed)) return;
            void* block = std::malloc(ReserveSize);
            if (!block) throw std::bad_alloc();
            void* none = nullptr;
            if (!reserve.compare_exchange_strong(none, block)) std::free(block);
        }

        namespace
        {
            // A chunk is aligned to its size, so a block's chunk is its address rounded down; the
            // chunk's first bytes say the size of its blocks.
            constexpr size_t ChunkSize = 64 * 1024;
            constexpr size_t Header = 64;
            constexpr size_t Granule = 16;
            constexpr size_t Largest = 1024;
            constexpr size_t Classes = Largest / Granule;

            struct Heap
            {
                // Blocks may be made and freed on any thread that builds shapes.
                std::mutex lock;
                void* free[Classes] = {};
                char* next[Classes] = {};
                char* end[Classes] = {};
                // Chunks stay until the process ends: a block may be freed after any of its users.
                std::unordered_set<uintptr_t> chunks;
            };

            // Never destroyed: library objects may be freed during the exit of the process.
            Heap& TheHeap()
            {
                static Heap* heap = new Heap;
                return *heap;
            }

            void* Take(size_t size)
            {
                // A block that a test's fault injector refuses is one that malloc had none for.
                if (LibraryBlockRefused() && !SpendReserve()) throw std::bad_alloc();
                if (size > Largest)
                {
                    void* block = std::malloc(size);
                    while (!block)
                    {
                        if (!SpendReserve()) throw std::bad_alloc();
                        block = std::malloc(size);
                    }
                    return block;
                }
                size_t index = size == 0 ? 0 : (size - 1) / Granule;
                size_t blocksize = (index + 1) * Granule;
                Heap& heap = TheHeap();
                std::lock_guard<std::mutex> guard(heap.lock);
                if (void* block = heap.free[index])
                {
                    heap.free[index] = *static_cast<void**>(block);
                    return block;
                }
                if (heap.end[index] - heap.next[index] < ptrdiff_t(blocksize))
                {
                    char* chunk = static_cast<char*>(std::aligned_alloc(ChunkSize, ChunkSize));
                    while (!chunk)
                    {
                        if (!SpendReserve()) throw std::bad_alloc();
                        chunk = static_cast<char*>(std::aligned_alloc(ChunkSize, ChunkSize));
                    }
                    // Listed before it is used: a chunk the list could not take goes back at once.
                    try
                    {
                        heap.chunks.insert(reinterpret_cast<uintptr_t>(chunk));
                    }
                    catch (...)
                    {
                        std::free(chunk);
                        throw;
                    }
                    *reinterpret_cast<size_t*>(chunk) = index;
                    heap.next[index] = chunk + Header;
                    heap.end[index] = chunk + ChunkSize;
                }
                void* block = heap.next[index];
                heap.next[index] += blocksize;
                return block;
            }

            void Give(void* block)
            {
                if (!block) return;
                uintptr_t chunk = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(ChunkSize - 1);
                Heap& heap = TheHeap();
                {
                    std::lock_guard<std::mutex> guard(heap.lock);
                    if (heap.chunks.count(chunk))
                    {
                        size_t index = *reinterpret_cast<const size_t*>(chunk);
                        *static_cast<void**>(block) = heap.free[index];
                        heap.free[index] = block;
                        return;
                    }
                }
                // From malloc: a large block, or one made before the heap was installed.
                std::free(block);
            }
        }

        void Install()
        {
            static std::once_flag once;
            std::call_once(once, [] {
                btAlignedAllocSetCustom(Take, Give);
                // Without room for it now, the first Reserve makes it.
                if (void* block = std::malloc(ReserveSize)) reserve.store(block);
            });
        }
#else
        void Install() {}
        void Reserve() {}
#endif
    }
}
