// What a body does after the ways a game gives it a shape and a mass: piles made box by box (shape,
// place, then mass), masses changed in place, bodies made static and dynamic again, and collision
// types, stepped and read back at fixed steps.
#include "PhysicsWorld.h"

#include "physics/Body.h"
#include "physics/Collision.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    class BodyState : public PhysicsWorld
    {
    protected:
        // A box made the way scripts make most of them: the shape first, then the place, then the mass.
        Entity* MadeBox(const Vec3& position, float mass, int type = Collision::Prop)
        {
            return Box(Vec3(1, 1, 1), position, type, mass);
        }

        static std::string Place(Entity* e)
        {
            Vec3 p = e->GetPosition(true);
            char text[64];
            std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", p.x, p.y, p.z);
            return text;
        }
    };
}

// Three leaning columns of ten boxes on a floor topple and come to rest: where each top box lies
// after ten seconds, and how many of the thirty sleep.
TEST_F(BodyState, APileMadeBoxByBoxTopplesAndRestsTheSameWay)
{
    Box(Vec3(40, 1, 40), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    std::vector<Entity*> pile;
    for (int column = 0; column < 3; ++column)
    {
        for (int level = 0; level < 10; ++level)
        {
            Vec3 at(float(column) * 3.0f + float(level) * 0.12f, 0.5f + float(level) * 1.001f, float(column) * 0.05f * float(level));
            pile.push_back(MadeBox(at, 1));
        }
    }
    RunSteps(600);
    std::string tops;
    for (int column = 0; column < 3; ++column) tops += Place(pile[column * 10 + 9]) + "\n";
    int sleeping = 0;
    for (Entity* e : pile) sleeping += e->body && !e->body->Active() ? 1 : 0;
    EXPECT_EQ(tops, "13.23 0.50 -1.71\n14.52 0.50 1.99\n16.47 0.50 5.69\n");
    EXPECT_EQ(sleeping, 30);
}

// Masses given and changed after the shape: each box starts 3 units up over a floor, and after a
// second lies where its last mass leaves it.
TEST_F(BodyState, MassesChangedAfterTheShapeLeaveEachBodyWhereItsLastMassSays)
{
    Box(Vec3(40, 1, 40), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    struct Case
    {
        const char* what;
        std::vector<float> masses;  // given in turn after the shape and the place
        int type;
        const char* place;          // after 60 steps
    };
    const Case cases[] = {
        {"dynamic, heavier in place", {1, 3}, Collision::Prop, "-15.00 0.50 0.02"},
        {"dynamic, then static in the air", {1, 0}, Collision::Prop, "-10.00 3.00 0.00"},
        {"static, then dynamic", {0, 1}, Collision::Prop, "-5.00 0.50 0.02"},
        {"dynamic, static, dynamic again", {1, 0, 2}, Collision::Prop, "0.00 0.50 0.02"},
        {"a type the floor does not answer", {1}, 9, "5.00 -9.49 0.00"},
        {"debris", {1}, Collision::Debris, "10.00 0.50 0.02"},
    };
    std::vector<Entity*> boxes;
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
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        EXPECT_EQ(Place(boxes[i]), cases[i].place) << cases[i].what;
    }
}

// A heap of 160 boxes made box by box, each touching several made before it, collapses on a floor;
// then, in one frame, every third box is released and twenty more are dropped in: where some of
// them lie and how many sleep, after each part.
TEST_F(BodyState, AHeapMadeBoxByBoxCollapsesAndTakesMoreTheSameWay)
{
    Box(Vec3(60, 1, 60), Vec3(0, -0.5f, 0), Collision::Scene, 0);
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
    auto places = [&] {
        std::string text;
        for (size_t i = 7; i < heap.size(); i += 31)
            if (heap[i]) text += Place(heap[i]) + "\n";
        int sleeping = 0;
        for (Entity* e : heap) sleeping += e && e->body && !e->body->Active() ? 1 : 0;
        return text + std::to_string(sleeping) + " asleep";
    };
    RunSteps(240);
    std::string collapsed = places();
    for (size_t i = 0; i < heap.size(); i += 3)
    {
        heap[i]->Release();
        heap[i] = nullptr;
    }
    for (int i = 0; i < 20; ++i) heap.push_back(MadeBox(Vec3(float(i % 5) * 1.2f, 6.0f + float(i / 5) * 1.1f, 1.5f), 1));
    RunSteps(240);
    std::string refilled = places();
    EXPECT_EQ(collapsed, "3.00 0.50 0.98\n2.21 2.49 1.05\n1.43 4.49 1.17\n0.54 6.49 1.19\n7.53 0.50 -0.15\n0 asleep");
    EXPECT_EQ(refilled, "3.16 0.50 1.03\n1.92 1.50 0.74\n-0.40 4.49 0.61\n7.54 0.50 -0.16\n2.12 4.50 1.28\n9 asleep");
}

// Bodies made, released and changed between two steps in the orders scripts use them: a box made
// while older ones are released, one released before any step, one left static while others go and
// then given a mass, one given a new shape and a scale, a ray between the calls of another, one
// placed three times: the heap they fall on and around settles where it did.
TEST_F(BodyState, BodiesMadeAndReleasedBetweenStepsInAnyOrderSettleWhereTheyDid)
{
    Box(Vec3(60, 1, 60), Vec3(0, -0.5f, 0), Collision::Scene, 0);
    std::vector<Entity*> heap;
    for (int i = 0; i < 48; ++i)
    {
        int level = i / 16, row = (i / 4) % 4, column = i % 4;
        float lean = float(level) * (0.2f + float(i % 5) * 0.03f);
        heap.push_back(MadeBox(Vec3(float(column) * 1.01f + lean, 0.5f + float(level) * 1.001f, float(row) * 1.01f), 1));
    }
    RunSteps(30);
    auto release = [&](int i) {
        heap[i]->Release();
        heap[i] = nullptr;
    };
    auto shaped = [](Entity* e, float size) {
        Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, size, size, size);
        e->SetShape(shape);
        shape->Release();
    };
    heap.push_back(MadeBox(Vec3(1.5f, 4, 1.5f), 1));
    release(5);
    heap.push_back(MadeBox(Vec3(2.5f, 5.2f, 1.0f), 1));
    RunSteps(10);
    MadeBox(Vec3(1, 6, 1), 1)->Release();
    Entity* late = Pivot::Create();
    shaped(late, 1);
    late->SetPosition(Vec3(0.5f, 4.5f, 2.5f), true);
    release(10);
    release(11);
    late->SetMass(1);
    heap.push_back(late);
    Entity* reshaped = Pivot::Create();
    shaped(reshaped, 1);
    reshaped->SetPosition(Vec3(3, 5, 3), true);
    shaped(reshaped, 0.8f);
    reshaped->SetScale(1.2f);
    reshaped->SetMass(2);
    heap.push_back(reshaped);
    Entity* seen = Pivot::Create();
    shaped(seen, 1);
    seen->SetPosition(Vec3(2, 7, 2), true);
    Simulation()->RayCast(Vec3(2, 10, 2), Vec3(2, -1, 2), nullptr, 0);
    seen->SetMass(1);
    heap.push_back(seen);
    Entity* placed = Pivot::Create();
    shaped(placed, 1);
    placed->SetPosition(Vec3(9, 3, 9), true);
    placed->SetPosition(Vec3(1, 3, 1), true);
    placed->SetPosition(Vec3(1.5f, 8, 0.5f), true);
    placed->SetMass(1);
    heap.push_back(placed);
    Entity* wall = MadeBox(Vec3(6, 0.5f, 1), 0);
    release(20);
    heap.push_back(wall);
    RunSteps(150);
    std::string places;
    for (size_t i = 3; i < heap.size(); i += 6)
        if (heap[i]) places += Place(heap[i]) + "\n";
    for (size_t i = 48; i < heap.size(); ++i) places += Place(heap[i]) + "\n";
    int sleeping = 0;
    for (Entity* e : heap) sleeping += e && e->body && !e->body->Active() ? 1 : 0;
    EXPECT_EQ(places + std::to_string(sleeping) + " asleep",
              "3.05 0.50 -0.03\n1.00 0.50 2.02\n3.07 0.50 3.10\n0.97 1.08 1.00\n3.30 0.50 2.02\n1.56 2.50 -0.12\n"
              "3.73 2.50 1.00\n1.53 2.50 3.06\n3.14 3.48 3.27\n1.25 3.50 1.54\n2.47 3.50 0.89\n0.48 3.50 2.53\n"
              "3.14 3.48 3.27\n2.50 3.88 2.10\n1.47 3.49 0.48\n6.00 0.50 1.00\n1 asleep");
}
