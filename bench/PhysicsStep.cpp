// Physics costs against Bullet used directly, in one run: a stacking scene (1,000 unit boxes of mass 1
// dropped in layers onto a floor and onto each other, so that they stack and touch while they settle)
// updated 600 times through World::Update as a game pays for it (the step, contact records and
// dispatch, interpolation, the script walk and the sound update) beside the same scene stepped in raw
// Bullet; the same scene's update split into its parts; and a 100,000-triangle ".phy" load beside
// building the BVH mesh shape from the same arrays. Each pair's ratio is reported as a counter;
// everything is timed in the thread's CPU time.
// Targets: WorldUpdateAgainstBullet ≤ 1.1, PhyLoadAgainstBvh ≤ 1.5.
#include "audio/SoundDriver.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/System.h"
#include "core/Time.h"
#include "entities/Model.h"
#include "physics/NewtonDynamicsSimulation.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace Morvantis;

namespace
{
    const int Boxes = 1000;
    const int Updates = 600;
    const int Side = 200;   // 2 x 200 x 200 triangles

    // Box (i, k) of a 40 x 25 grid, in ten layers 2 units apart: neighbours of a column land on each
    // other while they fall.
    btVector3 BoxPosition(int n)
    {
        int i = n % 40, k = n / 40;
        return btVector3((float(i) - 19.5f) * 1.5f, 1.0f + float((3 * i + 7 * k) % 10) * 2.0f, float(k - 12) * 1.5f);
    }

    // The static floor: 64 x 4 x 40, centred at (0, -2, 0).
    const btVector3 FloorSize(64, 4, 40);
    const btVector3 FloorCentre(0, -2, 0);

    // The time this thread ran: other processes on a busy machine do not count against either side.
    double ThreadSeconds()
    {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    // The time spent in the library's own steps, marked by its tick callbacks: what is left of an
    // update is the engine's (or, on the raw side, Bullet's own stepSimulation around its step).
    struct LibraryTicks
    {
        double started = 0, seconds = 0;

        static void Before(btDynamicsWorld* world, btScalar)
        {
            static_cast<LibraryTicks*>(world->getWorldUserInfo())->started = ThreadSeconds();
        }

        static void After(btDynamicsWorld* world, btScalar)
        {
            auto* ticks = static_cast<LibraryTicks*>(world->getWorldUserInfo());
            ticks->seconds += ThreadSeconds() - ticks->started;
        }

        void Attach(btDynamicsWorld* world)
        {
            world->setInternalTickCallback(Before, this, true);
            world->setInternalTickCallback(After, this, false);
        }
    };

    // The engine's rule for a pair's friction: the smaller coefficient.
    btScalar SmallerFriction(const btCollisionObject* a, const btCollisionObject* b)
    {
        return std::min(a->getFriction(), b->getFriction());
    }

    // The stacking scene as a game makes it: drawn boxes with box shapes on a drawn floor.
    struct EngineScene
    {
        World* world;
        std::vector<Entity*> entities;
        Shape* floorshape;
        Shape* boxshape;
        NewtonDynamicsSimulation* simulation;
        // The engine clock of the last update; updates advance it by exactly one step (Time:Step(60)
        // adds 16 whole milliseconds, which would leave out every 25th step).
        int64_t base = 1000;
        int updates = 0;

        EngineScene()
        {
            if (!GraphicsDriver::current) GraphicsDriver::SetCurrent(new GraphicsDriver);
            // Made before the clock starts, as a game's first sound would make it.
            SoundDriver::GetCurrent();
            world = World::Create();
            floorshape = Shape::Box(0, 0, 0, 0, 0, 0, FloorSize.x(), FloorSize.y(), FloorSize.z());
            boxshape = Shape::Box();
            Model* floor = Model::Box(FloorSize.x(), FloorSize.y(), FloorSize.z());
            floor->SetShape(floorshape);
            floor->SetCollisionType(Collision::Scene);
            floor->SetPosition(FloorCentre.x(), FloorCentre.y(), FloorCentre.z());
            entities.push_back(floor);
            for (int n = 0; n < Boxes; ++n)
            {
                Model* box = Model::Box();
                box->SetShape(boxshape);
                btVector3 p = BoxPosition(n);
                box->SetPosition(p.x(), p.y(), p.z());
                box->SetMass(1);
                entities.push_back(box);
            }
            simulation = static_cast<NewtonDynamicsSimulation*>(world->simulation);
            // The first update starts the simulation's clock; it steps nothing.
            Time::Set(base, 1);
            world->Update();
        }

        ~EngineScene()
        {
            for (Entity* e : entities) e->Release();
            floorshape->Release();
            boxshape->Release();
            world->Release();
        }

        // The clock one step on: whole milliseconds past the step's time, by less than one (exactly
        // at it, rounding could leave the step for the next update).
        void Advance()
        {
            ++updates;
            Time::Set(base + updates * 1000 / 60 + 1, 1);
        }
    };

    struct RawScene
    {
        // The engine's world set-up: multipoint convex contacts (box pairs do not use them) and
        // its friction rule, which would otherwise depend on which side ran first.
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher{&configuration};
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
        btBoxShape floorshape{FloorSize * 0.5f};
        btBoxShape boxshape{btVector3(0.5f, 0.5f, 0.5f)};
        btRigidBody floor{btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &floorshape)};
        std::vector<btRigidBody*> bodies;

        RawScene()
        {
            configuration.setConvexConvexMultipointIterations(3, 3);
            gCalculateCombinedFrictionCallback = SmallerFriction;
            world.setGravity(btVector3(0, -25, 0));
            btTransform t;
            t.setIdentity();
            t.setOrigin(FloorCentre);
            floor.setWorldTransform(t);
            // The engine's defaults: friction 0.9, elasticity 0.4.
            floor.setFriction(0.9f);
            floor.setRestitution(0.4f);
            world.addRigidBody(&floor);
            btVector3 inertia;
            boxshape.calculateLocalInertia(1, inertia);
            for (int n = 0; n < Boxes; ++n)
            {
                auto* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &boxshape, inertia));
                t.setOrigin(BoxPosition(n));
                body->setWorldTransform(t);
                body->setFriction(0.9f);
                body->setRestitution(0.4f);
                world.addRigidBody(body);
                bodies.push_back(body);
            }
        }

        ~RawScene()
        {
            for (btRigidBody* body : bodies)
            {
                world.removeRigidBody(body);
                delete body;
            }
            world.removeRigidBody(&floor);
        }
    };

    double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    // The full path against raw Bullet, in turns. Counters: each side's seconds for the 600 updates
    // and the part of them in the library's own steps, and their ratio: medians of the turns, so
    // that a burst of load on a shared machine moves one turn, not the figure.
    void WorldUpdateAgainstBullet(benchmark::State& state)
    {
        std::vector<double> engine, raw, enginelibrary, rawlibrary, ratios;
        for (auto _ : state)
        {
            {
                EngineScene scene;
                LibraryTicks ticks;
                ticks.Attach(scene.simulation->dynamicsworld);
                double start = ThreadSeconds();
                for (int u = 0; u < Updates; ++u)
                {
                    scene.Advance();
                    scene.world->Update();
                }
                engine.push_back(ThreadSeconds() - start);
                enginelibrary.push_back(ticks.seconds);
                // The counter starts at -1.
                if (scene.simulation->stepcounter != Updates - 1) state.SkipWithError("not one step an update");
            }
            {
                RawScene scene;
                LibraryTicks ticks;
                ticks.Attach(&scene.world);
                double start = ThreadSeconds();
                for (int u = 0; u < Updates; ++u) scene.world.stepSimulation(1 / 60.f, 0);
                raw.push_back(ThreadSeconds() - start);
                rawlibrary.push_back(ticks.seconds);
            }
            ratios.push_back(engine.back() / raw.back());
        }
        state.counters["engine_s"] = Median(engine);
        state.counters["bullet_s"] = Median(raw);
        state.counters["engine_library_s"] = Median(enginelibrary);
        state.counters["bullet_library_s"] = Median(rawlibrary);
        state.counters["ratio"] = Median(ratios);
    }
    BENCHMARK(WorldUpdateAgainstBullet)->Iterations(5)->Unit(benchmark::kSecond);

    // The same updates in the order World::Update runs them, each part timed: microseconds a step of
    // what comes before the library's step (moved list, UpdatePhysics callbacks, forces), the
    // library's step, what follows it in the step (contact records, Collision dispatch, placements
    // copied), interpolation (entities placed), and the rest of the update (the script walk, the
    // sound update).
    void WorldUpdateParts(benchmark::State& state)
    {
        double before = 0, library = 0, after = 0, interpolation = 0, rest = 0;
        for (auto _ : state)
        {
            EngineScene scene;
            LibraryTicks ticks;
            ticks.Attach(scene.simulation->dynamicsworld);
            for (int u = 0; u < Updates; ++u)
            {
                scene.Advance();
                double elapsed = double(Time::GetCurrent()) - scene.simulation->laststeptime;
                double t0 = ThreadSeconds();
                ticks.seconds = 0;
                System::GCSuspend();
                scene.simulation->Step();
                double t1 = ThreadSeconds();
                before += ticks.started - t0;
                library += ticks.seconds;
                after += t1 - t0 - (ticks.started - t0) - ticks.seconds;
                scene.simulation->laststeptime = double(Time::GetCurrent()) - (elapsed - Simulation::StepMilliseconds);
                scene.simulation->Interpolate(false);
                System::GCResume();
                double t2 = ThreadSeconds();
                interpolation += t2 - t1;
                // The rest of World::Update: its simulation has stepped.
                scene.world->physicspaused = true;
                scene.world->Update();
                scene.world->physicspaused = false;
                rest += ThreadSeconds() - t2;
            }
        }
        double steps = double(state.iterations()) * Updates;
        state.counters["before_us"] = before / steps * 1e6;
        state.counters["library_us"] = library / steps * 1e6;
        state.counters["after_us"] = after / steps * 1e6;
        state.counters["interpolation_us"] = interpolation / steps * 1e6;
        state.counters["rest_us"] = rest / steps * 1e6;
    }
    BENCHMARK(WorldUpdateParts)->Iterations(1)->Unit(benchmark::kSecond);

    void GridArrays(std::vector<float>& positions, std::vector<int>& triangles)
    {
        for (int z = 0; z <= Side; ++z)
            for (int x = 0; x <= Side; ++x) positions.insert(positions.end(), {float(x), float((x * 7 + z * 3) % 5) * 0.1f, float(z)});
        for (int z = 0; z < Side; ++z)
            for (int x = 0; x < Side; ++x)
            {
                int a = z * (Side + 1) + x, b = a + 1, c = a + Side + 1, d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
    }

    void PhyLoadAgainstBvh(benchmark::State& state)
    {
        std::vector<float> positions;
        std::vector<int> triangles;
        GridArrays(positions, triangles);
        char pattern[] = "/tmp/morvantis-bench-XXXXXX";
        std::string folder = mkdtemp(pattern);
        std::string path = folder + "/grid.phy";
        {
            Stream* out = FileSystem::WriteFile(path);
            out->WriteString("PHY");
            out->WriteInt(2);
            out->WriteInt(1);
            out->WriteInt(6);
            out->WriteInt(int(positions.size() / 3));
            out->WriteInt(int(triangles.size() / 3));
            for (float f : positions) out->WriteFloat(f);
            for (int i : triangles) out->WriteInt(i);
            out->Release();
        }
        double load = 0, bvh = 0;
        for (auto _ : state)
        {
            double start = ThreadSeconds();
            Shape* shape = Shape::Load(path, Asset::Unmanaged | Asset::LoadQuiet);
            load += ThreadSeconds() - start;
            if (!shape || shape->CountCollisions() != 1) state.SkipWithError("load failed");
            if (shape) shape->Release();

            start = ThreadSeconds();
            btTriangleMesh mesh(true, false);
            for (size_t i = 0; i + 2 < triangles.size(); i += 3)
            {
                const float* a = &positions[size_t(triangles[i]) * 3];
                const float* b = &positions[size_t(triangles[i + 1]) * 3];
                const float* c = &positions[size_t(triangles[i + 2]) * 3];
                mesh.addTriangle(btVector3(a[0], a[1], a[2]), btVector3(b[0], b[1], b[2]), btVector3(c[0], c[1], c[2]), false);
            }
            btBvhTriangleMeshShape direct(&mesh, true);
            bvh += ThreadSeconds() - start;
        }
        std::filesystem::remove_all(folder);
        state.counters["load_s"] = load / state.iterations();
        state.counters["bvh_s"] = bvh / state.iterations();
        state.counters["ratio"] = load / bvh;
    }
    BENCHMARK(PhyLoadAgainstBvh)->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
