// What a body does after the ways a game gives it a shape and a mass: piles made box by box (shape,
// place, then mass), masses changed in place, bodies made static and dynamic again, bodies made,
// released and changed between steps. Each scene is checked for what the physics must show (boxes
// rest on the floor or on each other, none passes through the floor or another box, none leaves the
// scene) and is run twice in fresh worlds, which must end the same.
#include "BoxOverlap.h"
#include "PhysicsWorld.h"

#include "physics/Body.h"
#include "physics/Collision.h"
#include "physics/LibraryHeap.h"
#include "scene/PickInfo.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // A box of the scene and its edge.
    struct Piece
    {
        Entity* entity;
        float size;
    };

    class BodyState : public PhysicsWorld
    {
    protected:
        std::vector<Piece> pieces;

        // A box made the way scripts make most of them: the shape first, then the place, then the mass.
        Entity* MadeBox(const Vec3& position, float mass, int type = Collision::Prop)
        {
            Entity* e = Box(Vec3(1, 1, 1), position, type, mass);
            pieces.push_back({e, 1});
            return e;
        }

        // A floor whose top is at height 0.
        void Floor(float size) { Box(Vec3(size, 1, size), Vec3(0, -0.5f, 0), Collision::Scene, 0); }

        void Forget(Entity* e)
        {
            for (Piece& piece : pieces)
                if (piece.entity == e) piece.entity = nullptr;
        }

        static std::string Place(Entity* e)
        {
            Vec3 p = e->GetPosition(true);
            char text[64];
            std::snprintf(text, sizeof(text), "%.4f %.4f %.4f", p.x, p.y, p.z);
            return text;
        }

        // The piece as it stands: its entity's place and edges, its own size.
        static StandingBox Standing(const Piece& piece)
        {
            Mat4 m = piece.entity->GetMatrix(true);
            StandingBox box = {{m.t.x, m.t.y, m.t.z}, {}, {}};
            const Vec4* rows[3] = {&m.i, &m.j, &m.k};
            for (int e = 0; e < 3; ++e)
            {
                Vec3 axis = Vec3(rows[e]->x, rows[e]->y, rows[e]->z).Normalize();
                box.axes[e][0] = axis.x, box.axes[e][1] = axis.y, box.axes[e][2] = axis.z;
                box.half[e] = piece.size / 2;
            }
            return box;
        }

        // Every box of the scene lies on or above the floor and within the bounds; no box lies deeper
        // than that in the floor or in another (the separating-axis test of the two as they stand);
        // a box asleep counts.
        std::string Check(float bound, float deepest = 0.01f)
        {
            std::string out;
            std::vector<Piece> live;
            for (const Piece& piece : pieces)
                if (piece.entity) live.push_back(piece);
            std::vector<StandingBox> standing;
            for (const Piece& piece : live) standing.push_back(Standing(piece));
            int sleeping = 0;
            for (size_t i = 0; i < live.size(); ++i)
            {
                Vec3 p = live[i].entity->GetPosition(true);
                if (LowestCorner(standing[i]) < -deepest)
                    ADD_FAILURE() << "box " << i << " sank " << -LowestCorner(standing[i]) << " into the floor: " << Place(live[i].entity);
                if (std::fabs(p.x) > bound || std::fabs(p.z) > bound || p.y > bound)
                    ADD_FAILURE() << "box " << i << " left the scene: " << Place(live[i].entity);
                for (size_t j = 0; j < i; ++j)
                {
                    float depth = OverlapDepth(standing[i], standing[j]);
                    if (depth > deepest)
                        ADD_FAILURE() << "boxes " << j << " and " << i << " overlap by " << depth << ": " << Place(live[j].entity) << ", "
                                      << Place(live[i].entity);
                }
                sleeping += live[i].entity->body && !live[i].entity->body->Active() ? 1 : 0;
                out += Place(live[i].entity) + "\n";
            }
            return out + std::to_string(sleeping) + " asleep";
        }

        // Bodies in the library world besides those of the scene's boxes: what the scene made beside them.
        int LibraryBodies() { return Simulation()->dynamicsworld->getNumCollisionObjects(); }

        // Runs the scene in this world and again in a fresh one: both give the same description.
        std::string RunTwice(const std::function<std::string()>& scene)
        {
            std::string first = scene();
            world->Release();
            pieces.clear();
            Time::Reset();
            world = World::Create();
            std::string second = scene();
            EXPECT_EQ(first, second) << "the same scene ended otherwise in a second world";
            return second;
        }
    };
}

// The scenes' overlap check measures how deep boxes lie, however they are turned: a unit box sunk
// 0.04 into another's face, whose centre lies 0.96 from the other's (which a check of the distance
// between centres passes), an edge sunk 0.03 into a face, a box turned on the floor with an edge in
// it; boxes that only touch, face to face or standing on an edge, lie 0 deep.
TEST(BodyStateCheck, TheOverlapCheckMeasuresHowDeepBoxesLie)
{
    // A unit box at the place, turned by the angle (degrees) about y or z.
    auto unit = [](float x, float y, float z, float turny, float turnz) {
        float a = turny * 3.14159265f / 180, b = turnz * 3.14159265f / 180;
        float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // The turn about z first, then the turn about y.
        StandingBox box = {{x, y, z}, {{ca * cb, sb, -sa * cb}, {-ca * sb, cb, sa * sb}, {sa, 0, ca}}, {0.5f, 0.5f, 0.5f}};
        return box;
    };
    struct Case
    {
        const char* what;
        StandingBox a, b;
        float depth;
    };
    float edge = std::sqrt(0.5f);
    const Case cases[] = {
        {"face to face, touching", unit(0, 0.5f, 0, 0, 0), unit(1, 0.5f, 0, 0, 0), 0},
        {"face to face, sunk 0.04", unit(0, 0.5f, 0, 0, 0), unit(0.96f, 0.5f, 0, 0, 0), 0.04f},
        {"an edge sunk 0.03 into a face", unit(0, 0.5f, 0, 0, 0), unit(0.5f + edge - 0.03f, 0.5f, 0, 45, 0), 0.03f},
        {"apart along a diagonal", unit(0, 0.5f, 0, 0, 0), unit(1.2f, 0.5f, 1.2f, 0, 0), -0.2f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(OverlapDepth(c.a, c.b), c.depth, 1e-4f) << c.what;
        EXPECT_NEAR(OverlapDepth(c.b, c.a), c.depth, 1e-4f) << c.what << ", the other way";
    }
    // On the floor (its top at 0): lying flat, standing on an edge, turned 30 degrees about z in place.
    EXPECT_NEAR(LowestCorner(unit(0, 0.5f, 0, 0, 0)), 0, 1e-4f);
    EXPECT_NEAR(LowestCorner(unit(0, edge, 0, 0, 45)), 0, 1e-4f);
    EXPECT_NEAR(LowestCorner(unit(0, 0.5f, 0, 20, 30)), 0.5f - 0.5f * (std::cos(0.5236f) + std::sin(0.5236f)), 1e-3f);
}

// Three leaning columns of ten boxes on a floor topple and come to rest within the scene, on the
// floor or on each other, all asleep after ten seconds.
TEST_F(BodyState, APileMadeBoxByBoxTopplesAndComesToRest)
{
    std::string sleeping = RunTwice([&] {
        Floor(60);
        for (int column = 0; column < 3; ++column)
        {
            for (int level = 0; level < 10; ++level)
            {
                Vec3 at(float(column) * 3.0f + float(level) * 0.12f, 0.5f + float(level) * 1.001f, float(column) * 0.05f * float(level));
                MadeBox(at, 1);
            }
        }
        RunSteps(600);
        return Check(25);
    });
    EXPECT_NE(sleeping.find("\n30 asleep"), std::string::npos) << sleeping;
}

// Masses given and changed after the shape: each box starts 3 units up over a floor, and after a
// second lies where its last mass says, below where it started.
TEST_F(BodyState, MassesChangedAfterTheShapeLeaveEachBodyWhereItsLastMassSays)
{
    struct Case
    {
        const char* what;
        std::vector<float> masses;  // given in turn after the shape and the place
        int type;
        bool floor;                 // rests on the floor; otherwise static where it was put, or falls through
    };
    const Case cases[] = {
        {"dynamic, heavier in place", {1, 3}, Collision::Prop, true},
        {"dynamic, then static in the air", {1, 0}, Collision::Prop, false},
        {"static, then dynamic", {0, 1}, Collision::Prop, true},
        {"dynamic, static, dynamic again", {1, 0, 2}, Collision::Prop, true},
        {"a type the floor does not answer", {1}, 9, false},
        {"debris", {1}, Collision::Debris, true},
    };
    std::vector<Entity*> boxes;
    RunTwice([&] {
        Floor(40);
        boxes.clear();
        float x = -15;
        for (const Case& c : cases)
        {
            Entity* e = Pivot::Create();
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, 1, 1, 1);
            e->SetShape(shape);
            shape->Release();
            e->SetCollisionType(c.type);
            e->SetPosition(Vec3(x, 3, 0), true);
            for (float mass : c.masses) e->SetMass(mass);
            boxes.push_back(e);
            x += 5;
        }
        RunSteps(60);
        std::string out;
        for (Entity* e : boxes) out += Place(e) + "\n";
        return out;
    });
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const Case& c = cases[i];
        Vec3 p = boxes[i]->GetPosition(true);
        // Dropped straight down: none moves sideways.
        EXPECT_NEAR(p.x, -15 + 5 * float(i), 0.05f) << c.what;
        EXPECT_NEAR(p.z, 0, 0.05f) << c.what;
        if (c.floor) EXPECT_NEAR(p.y, 0.5f, 0.02f) << c.what;
        else if (c.masses.back() == 0) EXPECT_EQ(p.y, 3) << c.what;
        else EXPECT_LT(p.y, -1) << c.what;
    }
}

// A heap of 160 boxes made box by box, each touching several made before it, collapses on a floor;
// then, in one frame, every third box is released and twenty more are dropped in. After each part
// the heap rests within the scene, no box in another or in the floor, and the new boxes came down.
TEST_F(BodyState, AHeapMadeBoxByBoxCollapsesAndTakesMore)
{
    RunTwice([&] {
        Floor(60);
        std::vector<Entity*> heap;
        for (int level = 0; level < 10; ++level)
        {
            for (int row = 0; row < 4; ++row)
            {
                for (int column = 0; column < 4; ++column)
                {
                    // Leaning a little more at each level, and unevenly, so that the heap falls apart.
                    int i = int(heap.size());
                    float lean = float(level) * (0.08f + float(i % 7) * 0.01f);
                    Vec3 at(float(column) * 1.01f + lean, 0.5f + float(level) * 1.001f, float(row) * 1.01f + lean * 0.5f);
                    heap.push_back(MadeBox(at, 1));
                }
            }
        }
        RunSteps(360);
        // Three boxes high, the heap rests with Bullet's solver holding a leaning box up to 0.012
        // into the one under it (ten iterations a step against a gravity of 25).
        std::string collapsed = Check(25, 0.015f);
        for (size_t i = 0; i < heap.size(); i += 3)
        {
            Forget(heap[i]);
            heap[i]->Release();
        }
        std::vector<Entity*> more;
        for (int i = 0; i < 20; ++i) more.push_back(MadeBox(Vec3(float(i % 5) * 1.2f, 6.0f + float(i / 5) * 1.1f, 1.5f), 1));
        RunSteps(360);
        for (Entity* e : more) EXPECT_LT(e->GetPosition(true).y, 6.0f) << "a box dropped onto the heap stayed up";
        // The floor and the boxes left: the released ones left the library world.
        EXPECT_EQ(LibraryBodies(), 1 + 160 - 54 + 20);
        return collapsed + "\n" + Check(25);
    });
}

// What the physics heap gives back where memory runs short (the chunks of blocks given back, the free
// blocks linked anew) changes nothing a world does: a heap that lost two thirds of its boxes and took
// more ends the same whether room was given back in the middle or not, and rests.
TEST_F(BodyState, GivingBackRoomChangesNothingAWorldDoes)
{
    int run = 0;
    RunTwice([&] {
        Floor(60);
        std::vector<Entity*> heap;
        for (int i = 0; i < 64; ++i)
        {
            int level = i / 16, row = (i / 4) % 4, column = i % 4;
            heap.push_back(MadeBox(Vec3(float(column) * 1.01f + float(level) * 0.3f, 0.5f + float(level) * 1.001f, float(row) * 1.01f), 1));
        }
        RunSteps(40);
        // Two in three go, and GiveBack frees the chunks their blocks emptied and links the free
        // blocks anew: the boxes made next take other blocks. (A world this small keeps its solver:
        // a new one comes from 512 bodies on.)
        for (size_t i = 0; i < heap.size(); ++i)
        {
            if (i % 3 == 0) continue;
            Forget(heap[i]);
            heap[i]->Release();
        }
        RunSteps(1);
        if (run++ == 0) LibraryHeap::GiveBack();
        for (int i = 0; i < 8; ++i) MadeBox(Vec3(float(i % 4) * 1.2f, 6.0f + float(i / 4) * 1.1f, 1.5f), 1);
        RunSteps(300);
        return Check(25);
    });
}

// Bodies made, released and changed between two steps in the orders scripts use them: a box made
// while older ones are released, one released before any step, one left static while others go and
// then given a mass, one given a new shape and a scale, a ray between the calls of another, one
// placed three times. The heap they fall on and around settles within the scene, and each of them
// ends where its last call says.
TEST_F(BodyState, BodiesMadeAndReleasedBetweenStepsInAnyOrderSettle)
{
    RunTwice([&] {
        Floor(60);
        std::vector<Entity*> heap;
        for (int i = 0; i < 48; ++i)
        {
            int level = i / 16, row = (i / 4) % 4, column = i % 4;
            float lean = float(level) * (0.2f + float(i % 5) * 0.03f);
            heap.push_back(MadeBox(Vec3(float(column) * 1.01f + lean, 0.5f + float(level) * 1.001f, float(row) * 1.01f), 1));
        }
        RunSteps(30);
        auto release = [&](int i) {
            Forget(heap[i]);
            heap[i]->Release();
        };
        auto shaped = [](Entity* e, float size) {
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, size, size, size);
            e->SetShape(shape);
            shape->Release();
        };
        MadeBox(Vec3(1.5f, 4, 1.5f), 1);
        release(5);
        MadeBox(Vec3(2.5f, 5.2f, 1.0f), 1);
        RunSteps(10);
        Entity* gone = MadeBox(Vec3(1, 6, 1), 1);
        Forget(gone);
        gone->Release();
        Entity* late = Pivot::Create();
        shaped(late, 1);
        late->SetPosition(Vec3(0.5f, 4.5f, 2.5f), true);
        release(10);
        release(11);
        late->SetMass(1);
        pieces.push_back({late, 1});
        Entity* reshaped = Pivot::Create();
        shaped(reshaped, 1);
        reshaped->SetPosition(Vec3(3, 5, 3), true);
        shaped(reshaped, 0.8f);
        reshaped->SetScale(1.2f);
        reshaped->SetMass(2);
        pieces.push_back({reshaped, 0.96f});
        // A ray finds a body made and placed since the last step, before its mass.
        Entity* seen = Pivot::Create();
        shaped(seen, 1);
        seen->SetPosition(Vec3(2, 7, 2), true);
        PickInfo pick;
        EXPECT_TRUE(Simulation()->RayCast(Vec3(2, 10, 2), Vec3(2, -1, 2), &pick, 0));
        EXPECT_EQ(pick.entity, seen);
        EXPECT_NEAR(pick.position.y, 7.5f, 0.01f);
        seen->SetMass(1);
        pieces.push_back({seen, 1});
        Entity* placed = Pivot::Create();
        shaped(placed, 1);
        placed->SetPosition(Vec3(9, 3, 9), true);
        placed->SetPosition(Vec3(1, 3, 1), true);
        placed->SetPosition(Vec3(9, 8, -6), true);
        placed->SetMass(1);
        pieces.push_back({placed, 1});
        Entity* wall = MadeBox(Vec3(6, 0.5f, 1), 0);
        release(20);
        RunSteps(150);
        // The box placed three times fell from its last place, away from the heap, onto the floor.
        EXPECT_NEAR(placed->GetPosition(true).x, 9, 0.05f);
        EXPECT_NEAR(placed->GetPosition(true).y, 0.5f, 0.02f);
        EXPECT_NEAR(placed->GetPosition(true).z, -6, 0.05f);
        EXPECT_EQ(wall->GetPosition(true), Vec3(6, 0.5f, 1));
        // Each made body fell from where it was made.
        for (Entity* e : {late, reshaped, seen}) EXPECT_LT(e->GetPosition(true).y, 4.5f);
        EXPECT_EQ(LibraryBodies(), 1 + 48 + 2 - 4 + 4 + 1);
        return Check(25);
    });
}

// A release that places the released entity's kids reaches nothing of the library beyond taking the
// entity's own body out: a body made since the last step goes on waiting, and the grandkid's body,
// moved with its parent's new place, is found where it stands by the next call that reads the world.
TEST_F(BodyState, AReleaseThatPlacesKidsLeavesWaitingBodiesToTheNextCall)
{
    Entity* parent = MadeBox(Vec3(0, 5, 0), 0);
    Entity* kid = Pivot::Create();
    kid->SetParent(parent, false);
    kid->SetPosition(Vec3(2, 0, 0), false);
    Entity* grandkid = MadeBox(Vec3(0, 0, 0), 0);
    grandkid->SetParent(kid, false);
    grandkid->SetPosition(Vec3(1, 0, 0), false);
    // The kids are held here: the parent's release gives back only the references it took.
    kid->AddRef();
    grandkid->AddRef();
    RunSteps(1);
    EXPECT_EQ(LibraryBodies(), 2);
    Entity* waiting = MadeBox(Vec3(-3, 5, 0), 0);
    parent->Release();
    EXPECT_EQ(LibraryBodies(), 1) << "the release joined a waiting body or left the parent's";
    PickInfo pick;
    EXPECT_TRUE(Simulation()->RayCast(Vec3(3, 10, 0), Vec3(3, -1, 0), &pick, 0));
    EXPECT_EQ(pick.entity, grandkid);
    EXPECT_NEAR(pick.position.y, 5.5f, 0.01f);
    EXPECT_TRUE(Simulation()->RayCast(Vec3(-3, 10, 0), Vec3(-3, -1, 0), &pick, 0));
    EXPECT_EQ(pick.entity, waiting);
    EXPECT_EQ(LibraryBodies(), 2);
    kid->Release();
    grandkid->Release();
}
