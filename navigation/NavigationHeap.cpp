// Recast and Detour allocate through hooks of their own. Recast's arrays store into a block without
// checking that it came, so a failed block must never return: it throws instead, out through the
// library's frames (which free their arrays on the way) to NavTile::BuildMesh or the script boundary.
// Every block starts zeroed: a structure whose member was being allocated when the throw came
// holds a null there, not a stale pointer that its free would follow.
#include "navigation/NavigationHeap.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/RecastAlloc.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_set>

namespace Morvantis
{
    namespace NavigationHeap
    {
        namespace
        {
            // The blocks of this thread's transaction, while one lives.
            thread_local std::unordered_set<void*>* noted = nullptr;

            void* Take(size_t size)
            {
                void* block = ::operator new(size ? size : 1);
                std::memset(block, 0, size);
                if (noted)
                {
                    try
                    {
                        noted->insert(block);
                    }
                    catch (...)
                    {
                        ::operator delete(block);
                        throw;
                    }
                }
                return block;
            }

            void* TakeForRecast(size_t size, rcAllocHint) { return Take(size); }
            void* TakeForDetour(size_t size, dtAllocHint) { return Take(size); }

            void Give(void* block)
            {
                if (noted) noted->erase(block);
                ::operator delete(block);
            }
        }

        void Install()
        {
            static std::once_flag once;
            std::call_once(once, [] {
                rcAllocSetCustom(TakeForRecast, Give);
                dtAllocSetCustom(TakeForDetour, Give);
            });
        }

        Transaction::Transaction()
        {
            if (noted) return;
            noted = new std::unordered_set<void*>;
            outermost = true;
            exceptions = std::uncaught_exceptions();
        }

        Transaction::~Transaction()
        {
            if (!outermost) return;
            if (std::uncaught_exceptions() > exceptions) Abandon();
            delete noted;
            noted = nullptr;
        }

        void Transaction::Abandon()
        {
            if (!outermost || !noted) return;
            for (void* block : *noted) ::operator delete(block);
            noted->clear();
        }
    }
}
