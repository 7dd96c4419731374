// The owner's holder: what it takes and gives back on Set, Adopt, Reset, Give and its own end.
#include "core/Held.h"
#include "core/Object.h"

#include <gtest/gtest.h>

using namespace Morvantis;

namespace
{
    int deletions = 0;
    // Whether the last object to go found its owner's holder empty.
    bool foundempty = false;

    struct Counted : Object
    {
        // Reaches back into its owner's holder when it goes, as a widget's kid may.
        Held<Counted>* owner = nullptr;
        ~Counted() override
        {
            ++deletions;
            foundempty = owner && owner->Get() == nullptr;
        }
    };
}

TEST(Held, CountsWhatItHoldsAndGivesItBack)
{
    deletions = 0;
    Counted* a = new Counted;
    Counted* b = new Counted;
    {
        Held<Counted> held;
        held.Set(a);
        EXPECT_EQ(a->GetRefCount(), 2);
        // The same object again changes no count.
        held.Set(a);
        EXPECT_EQ(a->GetRefCount(), 2);
        held.Set(b);
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(b->GetRefCount(), 2);
        EXPECT_EQ(held.Get(), b);
        EXPECT_EQ(static_cast<Counted*>(held), b);
        held.Reset();
        EXPECT_EQ(b->GetRefCount(), 1);
        EXPECT_EQ(held.Get(), nullptr);
        // Adopted: the caller's reference becomes the holder's, and goes with the holder.
        held.Adopt(a);
        EXPECT_EQ(a->GetRefCount(), 1);
        // A copy counts a reference of its own.
        {
            Held<Counted> copy = held;
            EXPECT_EQ(a->GetRefCount(), 2);
        }
        EXPECT_EQ(a->GetRefCount(), 1);
    }
    EXPECT_EQ(deletions, 1);
    b->Release();
    EXPECT_EQ(deletions, 2);
}

TEST(Held, ReleasingFindsTheHolderEmpty)
{
    Held<Counted> held;
    Counted* object = new Counted;
    object->owner = &held;
    held.Adopt(object);
    foundempty = false;
    held.Reset();
    EXPECT_TRUE(foundempty);
}

TEST(Held, AMakerHoldsWhatItMakesUntilItGivesItOut)
{
    deletions = 0;
    Counted* given = nullptr;
    {
        // The maker's reference is the holder's; an exception before Give would release it.
        Held<Counted> made(new Counted);
        EXPECT_EQ(made->GetRefCount(), 1);
        given = made.Give();
        EXPECT_EQ(made.Get(), nullptr);
    }
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(given->GetRefCount(), 1);
    given->Release();
    EXPECT_EQ(deletions, 1);
    {
        Held<Counted> unfinished(new Counted);
    }
    EXPECT_EQ(deletions, 2);
}
