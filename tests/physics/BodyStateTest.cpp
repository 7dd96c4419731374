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
            Entity* e = Pivot::Create();
            Shape* shape = Shape::Box(0, 0, 0, 0, 0, 0, 1, 1, 1);
            e->SetShape(shape);
            shape->Release();
            e->SetCollisionType(type);
            e->SetPosition(position, true);
            e->SetMass(mass);
            return e;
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
