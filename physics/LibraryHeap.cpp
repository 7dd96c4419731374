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
#include <vector>

namespace Morvantis
{
    namespace LibraryHeap
    {
        namespace
        {
            // The room givers, each added once: a few, made with the pools and the worlds, and the
            // list grows as they come, so that none is left out.
            std::mutex giverslock;

            // Never destroyed: a pool may give back room during the exit of the process.
            std::vector<void (*)()>& Givers()
            {
                static auto* givers = new std::vector<void (*)()>;
                return *givers;
            }

            // Each giver is read under the lock and called outside it: a giver may make a pool,
            // which adds its own. Allocates nothing.
            void CallRoomGivers()
            {
                for (size_t i = 0;; ++i)
                {
                    void (*giver)() = nullptr;
                    {
                        std::lock_guard<std::mutex> guard(giverslock);
                        if (i >= Givers().size()) return;
                        giver = Givers()[i];
                    }
                    giver();
                }
            }
        }

        void AddRoomGiver(void (*giver)())
        {
            std::lock_guard<std::mutex> guard(giverslock);
            std::vector<void (*)()>& givers = Givers();
            if (std::find(givers.begin(), givers.end(), giver) == givers.end()) givers.push_back(giver);
        }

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
            // given back (held, they would starve the rest of the engine). A test's fault injector may
            // refuse it, as a system short of memory does after a block it refused.
            bool FillReserve()
            {
                if (LibraryRefillRefused()) return false;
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
            if (!TheReserve().whole.load(std::memory_order_relaxed) && !FillReserve())
            {
                GiveBack();
                if (!FillReserve()) throw std::bad_alloc();
            }
            if (extra == 0) return;
            void* room = std::malloc(extra);
            if (!room)
            {
                GiveBack();
                room = std::malloc(extra);
                if (!room) throw std::bad_alloc();
            }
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

            // What a chunk's first bytes hold: the class of its blocks, and where the trim counts
            // its free blocks.
            struct ChunkHeader
            {
                size_t index;
                size_t freeblocks;
            };
            static_assert(sizeof(ChunkHeader) <= Header, "a chunk's header fits before its blocks");

            ChunkHeader& HeaderOf(uintptr_t chunk) { return *reinterpret_cast<ChunkHeader*>(chunk); }

            uintptr_t ChunkOf(const void* block) { return reinterpret_cast<uintptr_t>(block) & ~uintptr_t(ChunkSize - 1); }

            struct Heap
            {
                // Blocks may be made and freed on any thread that builds shapes.
                std::mutex lock;
                void* free[Classes] = {};
                char* next[Classes] = {};
                char* end[Classes] = {};
                // Chunks stay until GiveBack finds none of their blocks taken: a block may be freed
                // after any of its users, and the process may end with blocks taken.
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
                    HeaderOf(reinterpret_cast<uintptr_t>(chunk)).index = index;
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
                uintptr_t chunk = ChunkOf(block);
                Heap& heap = TheHeap();
                {
                    std::lock_guard<std::mutex> guard(heap.lock);
                    if (heap.chunks.count(chunk))
                    {
                        size_t index = HeaderOf(chunk).index;
                        *static_cast<void**>(block) = heap.free[index];
                        heap.free[index] = block;
                        return;
                    }
                }
                // From malloc: a large block, or one made before the heap was installed.
                std::free(block);
            }
        }

        namespace
        {
            // Frees the chunks none of whose blocks is taken, under the heap's lock: each chunk's
            // free blocks are counted against those cut from it, the free lists are linked again
            // without the blocks of the chunks that go, and those go. Allocates nothing.
            size_t FreeEmptyChunks(Heap& heap)
            {
                constexpr size_t Going = ~size_t(0);
                for (uintptr_t chunk : heap.chunks) HeaderOf(chunk).freeblocks = 0;
                for (size_t c = 0; c < Classes; ++c)
                {
                    for (void* block = heap.free[c]; block; block = *static_cast<void**>(block)) ++HeaderOf(ChunkOf(block)).freeblocks;
                }
                for (uintptr_t chunk : heap.chunks)
                {
                    ChunkHeader& header = HeaderOf(chunk);
                    size_t blocksize = (header.index + 1) * Granule;
                    char* first = reinterpret_cast<char*>(chunk) + Header;
                    // The chunk that blocks of its class are still cut from holds those cut so far.
                    bool cutting = heap.end[header.index] == reinterpret_cast<char*>(chunk) + ChunkSize;
                    size_t cut = size_t(cutting ? heap.next[header.index] - first : ptrdiff_t(ChunkSize - Header)) / blocksize;
                    if (header.freeblocks == cut) header.freeblocks = Going;
                }
                for (size_t c = 0; c < Classes; ++c)
                {
                    void** link = &heap.free[c];
                    while (void* block = *link)
                    {
                        if (HeaderOf(ChunkOf(block)).freeblocks == Going) *link = *static_cast<void**>(block);
                        else link = static_cast<void**>(block);
                    }
                    if (heap.end[c] && HeaderOf(ChunkOf(heap.end[c] - 1)).freeblocks == Going) heap.next[c] = heap.end[c] = nullptr;
                }
                size_t freed = 0;
                for (auto chunk = heap.chunks.begin(); chunk != heap.chunks.end();)
                {
                    if (HeaderOf(*chunk).freeblocks != Going)
                    {
                        ++chunk;
                        continue;
                    }
                    std::free(reinterpret_cast<void*>(*chunk));
                    chunk = heap.chunks.erase(chunk);
                    freed += ChunkSize;
                }
                return freed;
            }
        }

        size_t GiveBack()
        {
            // The givers first: what they let go of may empty chunks.
            CallRoomGivers();
            Heap& heap = TheHeap();
            std::lock_guard<std::mutex> guard(heap.lock);
            size_t freed = FreeEmptyChunks(heap);
            return freed;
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

        size_t GiveBack()
        {
            CallRoomGivers();
            return 0;
        }
#endif
    }
}
