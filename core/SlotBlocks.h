// Heap memory for objects of one class made by the thousand (a map's faces, hulls and brushes): each
// object takes the next slot of its thread's current block, and a block goes back to the heap with
// the last of its objects. A heap block of such a size is slow to get from a heap of many small ones,
// and each one freed alone feeds the heap's merging of free blocks again.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace Morvantis
{
    // Called before a pool hands out an object's memory. A test's fault injector sets it to fail
    // these allocations too: most of them never reach the global operator new it replaces. Null in
    // the player, where it costs a load and a branch per object.
    extern void (*PooledAllocationHook)();

    inline void PooledAllocation()
    {
        if (PooledAllocationHook) PooledAllocationHook();
    }

    // T's operator new and delete call New and Delete; a subclass of another size gets a heap block.
    template <typename T, int SlotsPerBlock>
    class SlotBlocks
    {
    public:
        static void* New(std::size_t size)
        {
            PooledAllocation();
            if (size != sizeof(T))
            {
                char* memory = static_cast<char*>(::operator new(SlotHeader + size));
                *reinterpret_cast<Block**>(memory) = nullptr;
                return memory + SlotHeader;
            }
            static thread_local Current current;
            if (!current.block || current.block->used >= SlotsPerBlock)
            {
                // The new block first: a failed allocation leaves the thread its old block, never
                // one already dropped.
                Block* fresh = NewBlock();
                Drop(current.block);
                current.block = fresh;
            }
            Block* block = current.block;
            char* memory = reinterpret_cast<char*>(block) + BlockHeader() + SlotSize() * std::size_t(block->used++);
            block->references.fetch_add(1);
            *reinterpret_cast<Block**>(memory) = block;
            return memory + SlotHeader;
        }

        static void Delete(void* memory)
        {
            if (!memory) return;
            char* start = static_cast<char*>(memory) - SlotHeader;
            Block* block = *reinterpret_cast<Block**>(start);
            if (block)
                Drop(block);
            else
                ::operator delete(start);
        }

    private:
        // This header, then each slot's own header (its block) and the object.
        struct Block
        {
            // The thread's while it is current, and one per object in a slot; objects may go on any thread.
            std::atomic<int> references;
            int used;
        };

        // The thread's current block, dropped when the thread ends.
        struct Current
        {
            Block* block = nullptr;
            ~Current() { Drop(block); }
        };

        static const std::size_t SlotHeader = 16;

        static std::size_t SlotSize() { return (SlotHeader + sizeof(T) + 15) / 16 * 16; }
        static std::size_t BlockHeader() { return (sizeof(Block) + 15) / 16 * 16; }

        static Block* NewBlock()
        {
            void* memory = ::operator new(BlockHeader() + SlotSize() * std::size_t(SlotsPerBlock));
            Block* block = new (memory) Block;
            block->references = 1;
            block->used = 0;
            return block;
        }

        static void Drop(Block* block)
        {
            if (block && block->references.fetch_sub(1) == 1)
            {
                block->~Block();
                ::operator delete(block);
            }
        }
    };
}
