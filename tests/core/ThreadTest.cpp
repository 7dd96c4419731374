// Threads: polling, results and the wait semantics; mutexes.
#include "core/Mutex.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Morvantis;

namespace
{
    // An entry function held at a gate until the test opens it.
    struct Gate
    {
        // The test and the entry function use these two members from different threads, hence the
        // atomics. The plain value needs none, since just its address is passed around.
        std::atomic<bool> open{false};
        std::atomic<int> calls{0};
        int value = 0;
    };

    void* Gated(void* data)
    {
        Gate* gate = static_cast<Gate*>(data);
        // Counted before the wait, so a second start of the function would show up in the count.
        gate->calls++;
        while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The result points into the gate, so the gate has to outlive every use of it.
        return &gate->value;
    }

    // Opens the gate from another thread a little later.
    std::thread OpenLater(Gate& gate)
    {
        // The gate is captured by reference, so the caller must join this thread before the gate
        // goes out of scope.
        return std::thread([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate.open = true;
        });
    }

    void WaitUntilFinished(Thread* thread)
    {
        // The wait is bounded to 5000 sleeps of at least a millisecond, so a thread that does not
        // finish shows up as a failed expectation in the caller.
        for (int i = 0; i < 5000 && thread->GetState() == Thread::Running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(Thread, PollsThenCollectsTheResult)
{
    Gate gate;
    Thread* thread = Thread::Create(&Gated, &gate);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetClassName(), "Thread");
    // Running at once, before the new thread has even been scheduled; no result yet.
    EXPECT_EQ(thread->GetState(), Thread::Running);
    // The gate is still closed, so the function cannot have returned and the result is null.
    EXPECT_EQ(thread->GetResult(), nullptr);
    gate.open = true;
    WaitUntilFinished(thread);
    EXPECT_EQ(thread->GetState(), Thread::Finished);
    EXPECT_EQ(thread->GetResult(), &gate.value);
    // Waiting after the end returns at once, twice too; the release joins nothing more.
    thread->Wait();
    thread->Wait();
    EXPECT_EQ(thread->GetResult(), &gate.value);
    EXPECT_EQ(thread->Release(), 0);
    EXPECT_EQ(gate.calls, 1);
}

TEST(Thread, WaitBlocksUntilTheFunctionReturns)
{
    Gate gate;
    Thread* thread = Thread::Create(&Gated, &gate);
    ASSERT_NE(thread, nullptr);
    std::thread opener = OpenLater(gate);
    thread->Wait();
    // The gate opens about 100 ms later on the other thread; finding it open shows that Wait did
    // not return early.
    EXPECT_TRUE(gate.open);
    EXPECT_EQ(thread->GetState(), Thread::Finished);
    EXPECT_EQ(thread->GetResult(), &gate.value);
    thread->Release();
    opener.join();
}

TEST(Thread, ReleasingARunningThreadWaitsForIt)
{
    Gate gate;
    Thread* thread = Thread::Create(&Gated, &gate);
    ASSERT_NE(thread, nullptr);
    std::thread opener = OpenLater(gate);
    // The release must block until the function has returned, because the running thread still
    // uses the gate on this stack.
    EXPECT_EQ(thread->Release(), 0);
    EXPECT_TRUE(gate.open);
    opener.join();
}

TEST(Mutex, ExcludesOtherThreads)
{
    Mutex* mutex = Mutex::Create();
    EXPECT_EQ(mutex->GetClassName(), "Mutex");
    struct Shared
    {
        Mutex* mutex;
        // Deliberately not atomic: the mutex alone protects it.
        long counter = 0;
    } shared{mutex};
    auto work = [](void* data) -> void* {
        Shared* s = static_cast<Shared*>(data);
        for (int i = 0; i < 100000; ++i)
        {
            s->mutex->Lock();
            // Reading and writing are separate steps. Without the lock both threads could read 5
            // and both write 6, losing one count.
            long v = s->counter;
            s->counter = v + 1;
            s->mutex->Unlock();
        }
        return nullptr;
    };
    Thread* a = Thread::Create(work, &shared);
    Thread* b = Thread::Create(work, &shared);
    ASSERT_TRUE(a && b);
    // Each release waits for its thread, so both loops of 100000 are complete before the counter
    // is read and the mutex is released.
    a->Release();
    b->Release();
    EXPECT_EQ(shared.counter, 200000);
    mutex->Release();
}
