// Events and the bounded event queue.
#include "core/Event.h"
#include "core/EventQueue.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace Morvantis;
using namespace MorvantisTest;

// Checks what an Event stores and how the static EventQueue hands events back. The Event tests
// cover id numbering, the debug text, positions turned into ints and the reference held on a
// source. The EventQueue tests cover order, the limit of 100 and the fatal wait on an empty queue.
// The queue is shared by the whole process, so a test that uses it here calls Flush first.
TEST(Event, BuiltInIdsAndNewIds)
{
    const int ids[] = {Event::TouchDown,  Event::TouchMove,      Event::TouchUp,          Event::WindowClose,
                       Event::WindowSize, Event::WindowMove,     Event::WindowActivate,   Event::WindowDeactivate,
                       Event::KeyDown,    Event::KeyUp,          Event::MouseDown,        Event::MouseUp,
                       Event::MouseMove,  Event::WidgetAction,   Event::WidgetSelect};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ids[i], i + 1);
    // The first id of the game's own is 16 (no other test in this program asks for one).
    EXPECT_EQ(Event::NewId(), 16);
    // Ids count up by one per call, so the two expectations depend on their order.
    EXPECT_EQ(Event::NewId(), 17);
}

TEST(Event, FieldsAndDebugText)
{
    Event e(Event::WidgetAction, nullptr, 3, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(e.GetClassName(), "Event");
    EXPECT_EQ(e.Debug(), "{id=14,source=0x0000000000000000,data=3,x=1,y=2,z=3}");
    // Positions are cut toward zero, not rounded or floored: 2.9 gives 2 and -2.9 gives -2.
    Event truncated(1, nullptr, 0, 2.9f, -2.9f, 0.5f);
    EXPECT_EQ(truncated.x, 2);
    EXPECT_EQ(truncated.y, -2);
    EXPECT_EQ(truncated.z, 0);
    Object source;
    Event withsource(5, &source, -7);
    EXPECT_EQ(withsource.Debug(), "{id=5,source=" + Object::GetAddress(&source) + ",data=-7,x=0,y=0,z=0}");
}

// An event counts a reference on its source for as long as it (or a copy of it) carries it.
TEST(Event, HoldsItsSource)
{
    Object* source = new Object;
    {
        Event e(1, source);
        EXPECT_EQ(source->GetRefCount(), 2);
        Event copy(e);
        Event assigned;
        assigned = copy;
        // Four references: the creator's own and one each for e, copy and assigned.
        EXPECT_EQ(source->GetRefCount(), 4);
        assigned.SetSource(nullptr);
        EXPECT_EQ(source->GetRefCount(), 3);
        EventQueue::Flush();
        EventQueue::Emit(e);
        EXPECT_EQ(source->GetRefCount(), 4);
        // Drops the queued copy and its reference, so only the creator's is left after the scope.
        EventQueue::Flush();
    }
    EXPECT_EQ(source->GetRefCount(), 1);
    EXPECT_EQ(source->Release(), 0);
    // Positions beyond the int range wrap rather than convert undefinedly.
    Event far(1, nullptr, 0, 1e30f, -3e9f, std::nanf(""));
    EXPECT_EQ(far.z, 0);
    // -3e9 is below the int range; adding 2^32 once gives 1294967296.
    EXPECT_EQ(far.y, int(int64_t(-3000000000) + 4294967296));
}

TEST(EventQueue, KeepsTheNewestHundredInOrder)
{
    EventQueue::Flush();
    EXPECT_FALSE(EventQueue::Peek());
    // One more than the queue holds: the event with data 1 is dropped, so reading starts at 2.
    for (int i = 1; i <= 101; ++i) EventQueue::Emit(Event(20, nullptr, i));
    for (int i = 2; i <= 101; ++i)
    {
        ASSERT_TRUE(EventQueue::Peek());
        Event e = EventQueue::Wait();
        EXPECT_EQ(e.data, i);
        EXPECT_EQ(e.id, 20);
        EXPECT_EQ(e.GetRefCount(), 1);
    }
    EXPECT_FALSE(EventQueue::Peek());
    EventQueue::Emit(Event(1));
    EventQueue::Flush();
    EXPECT_FALSE(EventQueue::Peek());
}

TEST(EventQueue, WaitOnAnEmptyQueueIsFatal)
{
    TempFolder home;
    // The wait ends the process with status 1, so it has to happen in a child.
    RunResult r = RunProgram({ProbePath("CoreProbe"), "event-wait-empty"}, home.Path(), {{"HOME", home.Path()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Error: Event queue error.\n");
}
