// Reference counting, deferred deletion, hooks and the text forms of Object.
#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/Object.h"
#include "core/System.h"
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "math/Vec3.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Morvantis;

namespace
{
    // Records the order of destructions and destruction hooks.
    std::vector<std::string> journal;

    // Object's lifetime rules are checked by recording who goes and when: Tracked destructors and
    // the destroy hooks write to the shared journal, which the tests compare with the expected
    // order. The ObjectTest fixture empties the journal before each of its tests. Tests that
    // suspend collection must resume it as often, which the fixture checks at the end. The
    // remaining tests cover text forms, copies, class ids and the skipping of serialized data.
    struct Tracked : Object
    {
        std::string name;
        Object* other = nullptr;  // released by the destructor
        explicit Tracked(const std::string& n) : name(n) {}
        ~Tracked() override
        {
            journal.push_back("~" + name);
            // Comes after the journal entry, so an object's own name stands before that of the one
            // it releases.
            if (other) other->Release();
        }
    };

    // Two separate functions, so the journal tells which hook ran; the address shows that it was
    // given the right object.
    void DestroyHookA(Object* o) { journal.push_back("A " + Object::GetAddress(o)); }
    void DestroyHookB(Object* o) { journal.push_back("B " + Object::GetAddress(o)); }

    // AddHook takes a plain void*, to which a function pointer does not convert without a cast.
    void* Hook(void (*f)(Object*)) { return reinterpret_cast<void*>(f); }

    struct ObjectTest : testing::Test
    {
        void SetUp() override { journal.clear(); }
        // A depth left above 0 would hold back deletions in the tests that follow.
        void TearDown() override { EXPECT_EQ(System::gcdepth, 0); }
    };
}

TEST_F(ObjectTest, NewObjectState)
{
    Object o;
    EXPECT_EQ(o.GetRefCount(), 1);
    EXPECT_EQ(o.GetClass(), 0);
    EXPECT_EQ(o.GetClassName(), "Object");
    EXPECT_EQ(o.GetUserData(), nullptr);
    EXPECT_EQ(o.hooks, nullptr);
    EXPECT_TRUE(o.IsValid());
    EXPECT_EQ(o.Debug(), "{}");
    int data = 0;
    o.SetUserData(&data);
    EXPECT_EQ(o.GetUserData(), &data);
}

TEST_F(ObjectTest, ReleaseToZeroDeletesAtOnce)
{
    Tracked* t = new Tracked("t");
    EXPECT_EQ(t->AddRef(), 2);
    EXPECT_EQ(t->Release(), 1);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(journal, std::vector<std::string>{"~t"});
}

TEST_F(ObjectTest, SuspendedReleaseWaitsForTheLastResume)
{
    Tracked* t = new Tracked("t");
    // Suspensions nest: two of them need two resumes before anything is deleted.
    System::GCSuspend();
    System::GCSuspend();
    // Release reports 0 although the object still exists; it is only queued, which is why its
    // count can be read below.
    EXPECT_EQ(t->Release(), 0);
    // Queued: a second release changes nothing.
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(t->GetRefCount(), 0);
    System::GCResume();
    EXPECT_TRUE(journal.empty());
    // A collection asked for while suspended only queues: the walk that suspended may still use it.
    System::CollectGarbage();
    EXPECT_TRUE(journal.empty());
    System::GCResume();
    EXPECT_EQ(journal, std::vector<std::string>{"~t"});
    EXPECT_FALSE(Object::AnyQueued());
}

TEST_F(ObjectTest, DestructorReleasesDuringCollection)
{
    // At depth 0 the second object goes at once, inside the first one's destructor.
    Tracked* second = new Tracked("second");
    Tracked* first = new Tracked("first");
    // Hands the creator's reference to second over to first, whose destructor releases it.
    first->other = second;
    System::GCSuspend();
    first->Release();
    System::GCResume();
    EXPECT_EQ(journal, (std::vector<std::string>{"~first", "~second"}));

    // A destructor that suspends and resumes again collects in a nested walk without double deletes.
    journal.clear();
    struct Nested : Tracked
    {
        Object* queued;
        Nested(Object* q) : Tracked("nested"), queued(q) {}
        ~Nested() override
        {
            // Raises the depth during a running collection, so the release queues the object; the
            // resume then collects it before this destructor is done.
            System::GCSuspend();
            queued->Release();
            System::GCResume();
        }
    };
    Tracked* late = new Tracked("late");
    Tracked* other = new Tracked("other");
    Nested* nested = new Nested(late);
    System::GCSuspend();
    nested->Release();
    other->Release();
    System::GCResume();
    // "~nested" comes last because the body of ~Nested runs before the base destructor, which
    // writes the name. By then the inner resume has already deleted late.
    EXPECT_EQ(journal, (std::vector<std::string>{"~other", "~late", "~nested"}));
    EXPECT_FALSE(Object::AnyQueued());
}

TEST_F(ObjectTest, DestroyHooksRunInOrderWithTheObject)
{
    Object* o = new Object;
    std::string address = Object::GetAddress(o);
    o->AddHook(Object::DestroyHook, Hook(DestroyHookA));
    o->AddHook(Object::DestroyHook, Hook(DestroyHookB));
    // Registered under another id, so it must not run at destruction: the journal holds A once,
    // not twice.
    o->AddHook(2, Hook(DestroyHookA));
    o->Release();
    EXPECT_EQ(journal, (std::vector<std::string>{"A " + address, "B " + address}));
}

TEST_F(ObjectTest, HookTableLivesOnlyWhileItHoldsHooks)
{
    Object o;
    // A null function is not stored and creates no table.
    o.AddHook(Object::DestroyHook, nullptr);
    EXPECT_EQ(o.hooks, nullptr);
    o.RemoveHook(Object::DestroyHook, Hook(DestroyHookA));
    EXPECT_EQ(o.hooks, nullptr);
    o.AddHook(Object::DestroyHook, Hook(DestroyHookA));
    // The same pair is held twice, and a removal takes out one of them, so the table outlives the
    // first RemoveHook and goes with the second.
    o.AddHook(Object::DestroyHook, Hook(DestroyHookA));
    o.RemoveHook(Object::DestroyHook, Hook(DestroyHookA));
    ASSERT_NE(o.hooks, nullptr);
    EXPECT_EQ(o.hooks->size(), 1u);
    // Removing a pair that is not there still frees an empty table, and keeps a full one.
    o.RemoveHook(Object::DestroyHook, Hook(DestroyHookB));
    EXPECT_NE(o.hooks, nullptr);
    o.RemoveHook(Object::DestroyHook, Hook(DestroyHookA));
    EXPECT_EQ(o.hooks, nullptr);
}

TEST_F(ObjectTest, AddressAndText)
{
    Object o;
    EXPECT_EQ(Object::GetAddress(nullptr), "0x0000000000000000");
    EXPECT_EQ(o.ToString(), Object::GetAddress(&o));
    // "0x" and 16 hex digits, padded with zeros.
    EXPECT_EQ(o.ToString().size(), 18u);
    EXPECT_EQ(Math::Hex(0), "0x0000000000000000");
    EXPECT_EQ(Math::Hex(255), "0x00000000000000ff");
    EXPECT_EQ(Math::Hex(0x123456789abcLL), "0x0000123456789abc");
}

TEST_F(ObjectTest, CopiesAreNewObjects)
{
    Object o;
    // Raises the count to 2, so a copy that took it over would not show 1.
    o.AddRef();
    o.AddHook(Object::DestroyHook, Hook(DestroyHookA));
    o.classid = Vec3Class;
    {
        Object copy(o);
        EXPECT_EQ(copy.GetRefCount(), 1);
        EXPECT_EQ(copy.hooks, nullptr);
        EXPECT_EQ(copy.GetClass(), Vec3Class);
        Object assigned;
        assigned = o;
        EXPECT_EQ(assigned.GetRefCount(), 1);
        EXPECT_EQ(assigned.hooks, nullptr);
    }
    // Had the hook been copied, the end of copy or assigned would have written an entry.
    EXPECT_TRUE(journal.empty());
    // Keeps o's own destruction from writing to the journal.
    o.RemoveHook(Object::DestroyHook, Hook(DestroyHookA));
}

// Values carry their user data into copies, through construction and assignment alike.
TEST(ObjectCopies, CarryTheUserData)
{
    int data = 0;
    Vec3 v(1, 2, 3);
    v.SetUserData(&data);
    Vec3 copy(v);
    Vec3 assigned;
    assigned = v;
    EXPECT_EQ(copy.GetUserData(), &data);
    EXPECT_EQ(assigned.GetUserData(), &data);
    Mat4 m;
    m.SetUserData(&data);
    // The member i carries user data of its own, so copying a matrix must copy that of its members
    // too.
    m.i.SetUserData(&data);
    Mat4 mcopy = m;
    EXPECT_EQ(mcopy.GetUserData(), &data);
    EXPECT_EQ(mcopy.i.GetUserData(), &data);
    AABB box;
    box.SetUserData(&data);
    AABB boxcopy;
    boxcopy = box;
    EXPECT_EQ(boxcopy.GetUserData(), &data);
    // A computed result is a new value and doesn't inherit the operand's user data.
    EXPECT_EQ((v * 2.0f).GetUserData(), nullptr);
}

TEST(ObjectClassIds, Values)
{
    const int ids[] = {PivotClass, ModelClass, CameraClass, DirectionalLightClass, SpotLightClass, PointLightClass,
                       ListenerClass, Vec2Class, Vec3Class, Vec4Class, Mat4Class, SurfaceClass, BrushClass,
                       EmitterClass, AttractorClass};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ids[i], i + 1);
    const int later[] = {JointClass, LensFlareClass, BoneClass, TerrainClass, TerrainPatchClass, BufferClass,
                         ContextClass, ShaderClass, ComponentClass, TextureClass, MaterialClass, SpriteClass,
                         DecalClass, VegetationLayerClass};
    // These run from 17 to 30; id 16 is in neither list.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(later[i], i + 17);
}

TEST_F(ObjectTest, DeserializeSkipsItsBlock)
{
    struct Case
    {
        // written is the number of one-byte values really stored after the count. Positions are in
        // bytes: two ints take 8, so a count of 3 ends at 8 + 3 = 11. With a count of 1000 the
        // stream ends first, at 8 + 3 + 4 = 15.
        int count, written, expectedposition;
    } cases[] = {
        {3, 3, 11},        // the block is skipped, the next value follows
        {0, 0, 8},
        {1000, 3, 15},     // a count past the end stops at the end
        {-5, 3, 8},        // a negative count does not move back
    };
    for (auto& c : cases)
    {
        BankStream* stream = BankStream::Create(Bank::Create(0), true);
        stream->WriteInt(99);
        stream->WriteInt(c.count);
        for (int i = 0; i < c.written; ++i) stream->WriteUChar(7);
        // A marker after the block, to show that reading goes on at the right place.
        stream->WriteInt(77);
        stream->Seek(0);
        Object o;
        o.Deserialize(stream);
        EXPECT_EQ(stream->GetPos(), c.expectedposition) << c.count;
        // Only where count and written agree does the position fall on the marker.
        if (c.count == c.written) { EXPECT_EQ(stream->ReadInt(), 77); }
        stream->Release();
    }
}
