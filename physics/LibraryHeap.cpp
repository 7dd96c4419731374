// Small blocks of the physics library in size classes, cut from chunks of their own; larger ones
// (arrays, meshes) from malloc as before. The library writes through whatever it is given: a block
// that cannot be had comes from the reserve, or else is std::bad_alloc, never a null, which unwinds
// to the script boundary as "not enough memory".
#include "physics/LibraryHeap.h"

#include "core/AddressChecks.h"
#include "core/LibraryBlocks.h"

#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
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
            // Where no block of that size can be had (memory given back lies between blocks still
            // in use), the reserve is made of pieces small enough for the gaps.
            constexpr size_t PieceSize = 64 * 1024;

            // The reserve's blocks, linked through their first bytes.
            struct Piece
            {
                Piece* next;
            };

            struct Reserved
            {
                // Taken after the heap's lock where both are held (the heap spends the reserve).
                std::mutex lock;
                Piece* pieces = nullptr;
                size_t size = 0;
                std::atomic<bool> whole{false};
            };

            // Never destroyed: library objects may be freed during the exit of the process.
            Reserved& TheReserve()
            {
                static Reserved* reserve = new Reserved;
                return *reserve;
            }

            // Frees the pieces taken since stop was the first, under the reserve's lock.
            void FreePiecesUntil(Reserved& reserve, Piece* stop)
            {
                while (reserve.pieces != stop)
                {
                    Piece* piece = reserve.pieces;
                    reserve.pieces = piece->next;
                    std::free(piece);
                }
            }

            // Gives the reserve back for the library's blocks; false when it is spent already.
            bool SpendReserve()
            {
                Reserved& reserve = TheReserve();
                std::lock_guard<std::mutex> guard(reserve.lock);
                if (!reserve.pieces) return false;
                FreePiecesUntil(reserve, nullptr);
                reserve.size = 0;
                reserve.whole.store(false);
                return true;
            }

            // Makes the reserve whole; false when memory is too short, with the pieces this call took
            // given back (held, they would starve the rest of the engine).
            bool FillReserve()
            {
                Reserved& reserve = TheReserve();
                std::lock_guard<std::mutex> guard(reserve.lock);
                Piece* before = reserve.pieces;
                size_t had = reserve.size;
                while (reserve.size < ReserveSize)
                {
                    size_t size = reserve.size == 0 ? ReserveSize : std::min(PieceSize, ReserveSize - reserve.size);
                    void* block = std::malloc(size);
                    if (!block && size > PieceSize) block = std::malloc(size = PieceSize);
                    if (!block)
                    {
                        FreePiecesUntil(reserve, before);
                        reserve.size = had;
                        return false;
                    }
                    Piece* piece = static_cast<Piece*>(block);
                    piece->next = reserve.pieces;
                    reserve.pieces = piece;
                    reserve.size += size;
                }
                reserve.whole.store(true);
                return true;
            }
        }

        void Reserve(size_t extra)
        {
            if (!TheReserve().whole.load(std::memory_order_relaxed) && !FillReserve()) throw std::bad_alloc();
            if (extra == 0) return;
            void* room = std::malloc(extra);
            if (!room) throw std::bad_alloc();
            std::free(room);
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
                    // Listed before it is used. The list's own room comes from the reserve too, so that
                    // a library call is not stopped halfway; failing that, the chunk goes back at once.
                    for (;;)
                    {
                        try
                        {
                            heap.chunks.insert(reinterpret_cast<uintptr_t>(chunk));
                            break;
                        }
                        catch (const std::bad_alloc&)
                        {
                            if (SpendReserve()) continue;
                            std::free(chunk);
                            throw;
                        }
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
                FillReserve();
            });
        }
#else
        void Install() {}
        void Reserve(size_t) {}
#endif
    }
}
