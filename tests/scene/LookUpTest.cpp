// Look-ups by position and by name against plain walks of the same lists, across the changes that
// move what they find: entities made and released (at, before and after where the last look-up
// stood, with their kids), renames, copies, re-parenting, keys added and removed, a second world.
#include "entities/Pivot.h"
#include "scene/Entity.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    // The answers as the lists themselves give them, walked from the front each time.
    Entity* PlainEntity(World* world, int index)
    {
        if (index < 0 || index >= int(world->entities.size())) return nullptr;
        return *std::next(world->entities.begin(), index);
    }

    Entity* PlainFind(World* world, const std::string& name)
    {
        for (Entity* e : world->entities)
        {
            auto it = e->keys.find("name");
            if ((it == e->keys.end() ? std::string() : it->second) == name) return e;
        }
        return nullptr;
    }

    Entity* PlainKid(Entity* parent, int index) { return *std::next(parent->kids.begin(), index); }

    std::string PlainKeyName(Entity* e, int index) { return std::next(e->keys.end(), -1 - index)->first; }

    // The positions a check asks for, in an order that starts each look-up from the last one's place:
    // first those around where the last walk stood (which a stale position would get wrong), then
    // up, down, in strides both ways, and last the middle, where the next change finds it.
    std::vector<int> Probes(int n, int stood)
    {
        std::vector<int> order;
        for (int i : {stood, stood - 1, stood + 1, stood - 2, stood + 2})
        {
            if (i >= 0 && i < n) order.push_back(i);
        }
        for (int i = 0; i < n; ++i) order.push_back(i);
        for (int i = n - 1; i >= 0; --i) order.push_back(i);
        for (int i = 0; i < n; i += 3) order.push_back(i);
        for (int i = n - 1; i >= 0; i -= 2) order.push_back(i);
        if (n > 0) order.push_back(n / 2);
        return order;
    }

    class LookUps : public MorvantisTest::PlainWorldTest
    {
    public:
        using PlainWorldTest::world;
        std::vector<Entity*> made;
        // Where the walks over the world's entities, the two parents' kids and the keys stood last.
        int stood[4] = {};
        Entity* parent = nullptr;
        Entity* other = nullptr;
        Entity* keyed = nullptr;
        std::string step;

        // Twelve named pivots (two pairs share a name, two have none), a parent with six kids, a
        // second parent, and a pivot with eight keys.
        void SetUp() override
        {
            PlainWorldTest::SetUp();
            const char* names[] = {"a", "b", "twin", "c", "", "twin", "d", "e", "pair", "", "pair", "f"};
            for (const char* name : names)
            {
                Entity* e = Pivot::Create();
                e->SetKeyValue("name", name);
                made.push_back(e);
            }
            parent = Pivot::Create();
            parent->SetKeyValue("name", "parent");
            for (int i = 0; i < 6; ++i) Pivot::Create(parent)->SetKeyValue("name", "kid" + std::to_string(i));
            other = Pivot::Create();
            keyed = Pivot::Create();
            for (char key = 'a'; key < 'i'; ++key) keyed->SetKeyValue(std::string(1, key), "v");
        }

    public:
        // A look-up by position that stands on the entity.
        void StandOn(Entity* e)
        {
            int index = 0;
            while (PlainEntity(world, index) != e) ++index;
            ASSERT_EQ(world->GetEntity(index), e);
            stood[0] = index;
        }

        // Every look-up agrees with the plain walk; each list's last look-up is left in its middle.
        void ExpectAgree()
        {
            SCOPED_TRACE("after " + step);
            int count = world->CountEntities();
            ASSERT_EQ(count, int(world->entities.size()));
            for (int i : Probes(count, stood[0])) ASSERT_EQ(world->GetEntity(i), PlainEntity(world, i)) << "entity " << i;
            stood[0] = count / 2;
            EXPECT_EQ(world->GetEntity(count), nullptr);
            EXPECT_EQ(world->GetEntity(-1), nullptr);

            std::set<std::string> names = {"", "none", "kid0", "copy"};
            for (Entity* e : world->entities) names.insert(e->GetKeyValue("name"));
            for (const std::string& name : names) EXPECT_EQ(world->FindEntity(name), PlainFind(world, name)) << name;

            Entity* parents[] = {parent, other};
            for (int p = 0; p < 2; ++p)
            {
                int kids = parents[p]->CountChildren();
                ASSERT_EQ(kids, int(parents[p]->kids.size()));
                for (int i : Probes(kids, stood[1 + p])) ASSERT_EQ(parents[p]->GetChild(i), PlainKid(parents[p], i)) << "kid " << i;
                stood[1 + p] = kids / 2;
            }

            int keys = keyed->CountKeys();
            for (int i : Probes(keys, stood[3])) ASSERT_EQ(keyed->GetKeyName(i), PlainKeyName(keyed, i)) << "key " << i;
            stood[3] = keys / 2;
            EXPECT_EQ(keyed->GetKeyName(keys), "");
        }
    };

    struct Change
    {
        const char* name;
        std::function<void(LookUps&)> apply;
    };

    // Each change runs on the same scene after the ones before it, with a check between any two;
    // the check leaves every walk in the middle of its list, and a change may first stand a walk on
    // an entity of its choice.
    const Change changes[] = {
        {"a new entity", [](LookUps&) { Pivot::Create()->SetKeyValue("name", "b"); }},
        {"releasing the entity the walk stands on",
         [](LookUps& t) {
             t.StandOn(t.made[7]);
             t.made[7]->Release();
         }},
        {"releasing a newer entity than the one the walk stands on",
         [](LookUps& t) {
             t.StandOn(t.made[6]);
             t.made[11]->Release();
         }},
        {"releasing an older one", [](LookUps& t) {
             t.StandOn(t.made[6]);
             t.made[0]->Release();
         }},
        {"releasing a parent whose kids the walk stands among",
         [](LookUps& t) {
             Entity* p = Pivot::Create();
             for (int i = 0; i < 3; ++i) Pivot::Create(p)->SetKeyValue("name", "gone");
             t.world->GetEntity(1);
             p->Release();
         }},
        {"releasing a parent and its kids, all newer than where the walk stands",
         [](LookUps& t) {
             Entity* p = Pivot::Create();
             for (int i = 0; i < 3; ++i) Pivot::Create(p)->SetKeyValue("name", "gone");
             t.StandOn(t.made[4]);
             p->Release();
         }},
        {"an older twin renamed to a newer one's name", [](LookUps& t) { t.made[1]->SetKeyValue("name", "pair"); }},
        {"the newest twin renamed away", [](LookUps& t) { t.made[10]->SetKeyValue("name", "single"); }},
        {"a name removed", [](LookUps& t) { t.made[3]->SetKeyValue("name", ""); }},
        {"keys cleared", [](LookUps& t) { t.made[5]->ClearKeys(); }},
        {"a copy takes its source's name", [](LookUps& t) { t.made[2]->Copy(false, false)->SetKeyValue("x", "1"); }},
        {"the kid the walk stands on moves", [](LookUps& t) { t.parent->GetChild(3)->SetParent(t.other, true); }},
        {"a kid before it moves", [](LookUps& t) { PlainKid(t.parent, 0)->SetParent(t.other, false); }},
        {"a kid after it moves back", [](LookUps& t) { PlainKid(t.other, 1)->SetParent(t.parent, true); }},
        {"the last kid detached",
         [](LookUps& t) { PlainKid(t.parent, t.parent->CountChildren() - 1)->SetParent(nullptr); }},
        {"a kid released", [](LookUps& t) { PlainKid(t.parent, 0)->Release(); }},
        {"a key added before the walk", [](LookUps& t) { t.keyed->SetKeyValue("z", "v"); }},
        {"a key added after the walk", [](LookUps& t) { t.keyed->SetKeyValue("0", "v"); }},
        {"the key the walk stands on removed",
         [](LookUps& t) { t.keyed->SetKeyValue(t.keyed->GetKeyName(t.keyed->CountKeys() / 2), ""); }},
        {"a key's value replaced", [](LookUps& t) { t.keyed->SetKeyValue("b", "other"); }},
        {"an entity of another world",
         [](LookUps& t) {
             World* first = t.world;
             World* second = World::Create();
             Entity* there = Pivot::Create();
             there->SetKeyValue("name", "a");
             there->SetKeyValue("name", "e");
             EXPECT_EQ(second->FindEntity("e"), there);
             EXPECT_EQ(second->GetEntity(0), there);
             World::SetCurrent(first);
             t.ExpectAgree();
             second->Release();
         }},
    };
}

TEST_F(LookUps, AgreeWithPlainWalksAcrossChanges)
{
    step = "making the scene";
    ExpectAgree();
    for (const Change& change : changes)
    {
        step = change.name;
        change.apply(*this);
        ExpectAgree();
        if (HasFatalFailure()) return;
    }
    world->Clear();
    EXPECT_EQ(world->GetEntity(0), nullptr);
    EXPECT_EQ(world->FindEntity(""), nullptr);
    EXPECT_TRUE(world->names.empty());
}

namespace
{
    class Names : public MorvantisTest::PlainWorldTest
    {
    };
}

// The newest of one name is found, whichever was named first, and a released one is found no more.
TEST_F(Names, FindEntityGivesTheNewestOfTheName)
{
    Entity* older = Pivot::Create();
    Entity* newer = Pivot::Create();
    newer->SetKeyValue("name", "twin");
    older->SetKeyValue("name", "twin");
    EXPECT_EQ(world->FindEntity("twin"), newer);
    newer->SetKeyValue("name", "Twin");
    EXPECT_EQ(world->FindEntity("twin"), older);
    EXPECT_EQ(world->FindEntity("Twin"), newer);
    older->Release();
    EXPECT_EQ(world->FindEntity("twin"), nullptr);
    // Without a name an entity answers to "": the newest such.
    Entity* plain = Pivot::Create();
    EXPECT_EQ(world->FindEntity(""), plain);
    plain->SetKeyValue("name", "x");
    EXPECT_EQ(world->FindEntity(""), nullptr);
}
