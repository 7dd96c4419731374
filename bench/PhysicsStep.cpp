// Physics costs against Bullet used directly, in one run: 1,000 boxes falling onto a floor for 600
// steps through the world's simulation (with its records, dispatch and interpolation) beside the
// same scene stepped in raw Bullet; and a 100,000-triangle ".phy" load beside building the BVH
// mesh shape from the same arrays. Each pair's ratio is reported as a counter; both pairs are timed
// in the thread's CPU time.
// Targets: BM_BoxesEngineAgainstBullet ≤ 1.1, BM_PhyLoadAgainstBvh ≤ 1.5.
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/System.h"
#include "entities/Pivot.h"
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
    const int Steps = 600;
    const int Side = 200;   // 2 x 200 x 200 triangles

    // A 32 x 32 grid of boxes dropped from 2 units: each lands on the floor by itself, so that both
    // sides step the same contacts.
    btVector3 BoxPosition(int i) { return btVector3(float(i % 32) * 1.5f - 24, 2.0f, float(i / 32) * 1.5f - 24); }

    // The time this thread ran: other processes on a busy machine do not count against either side.
    double ThreadSeconds()
    {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    // The engine's rule for a pair's friction: the smaller coefficient.
    btScalar SmallerFriction(const btCollisionObject* a, const btCollisionObject* b)
    {
        return std::min(a->getFriction(), b->getFriction());
    }

    double EngineBoxes()
    {
        if (!GraphicsDriver::current) GraphicsDriver::SetCurrent(new GraphicsDriver);
        World* world = World::Create();
        std::vector<Entity*> entities;
        Shape* floorshape = Shape::Box(0, 0, 0, 0, 0, 0, 100, 1, 100);
        Shape* boxshape = Shape::Box();
        Entity* floor = Pivot::Create();
        floor->SetShape(floorshape);
        floor->SetCollisionType(2);
        floor->SetPosition(0, -0.5f, 0);
        for (int i = 0; i < Boxes; ++i)
        {
            Entity* e = Pivot::Create();
            e->SetShape(boxshape);
            e->SetCollisionType(1);
            btVector3 p = BoxPosition(i);
            e->SetPosition(p.x(), p.y(), p.z());
            e->SetMass(1);
            entities.push_back(e);
        }
        auto* simulation = static_cast<NewtonDynamicsSimulation*>(world->simulation);
        double start = ThreadSeconds();
        // As World::Update runs it: with collection suspended.
        System::GCSuspend();
        for (int s = 0; s < Steps; ++s)
        {
            simulation->Step();
            simulation->Interpolate(false);
        }
        System::GCResume();
        double seconds = ThreadSeconds() - start;
        for (Entity* e : entities) e->Release();
        floor->Release();
        floorshape->Release();
        boxshape->Release();
        world->Release();
        return seconds;
    }

    double RawBoxes()
    {
        // The engine's world set-up: multipoint convex contacts (box pairs do not use them) and
        // its friction rule, which would otherwise depend on which side ran first.
        btDefaultCollisionConfiguration configuration;
        configuration.setConvexConvexMultipointIterations(3, 3);
        gCalculateCombinedFrictionCallback = SmallerFriction;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0, -25, 0));
        btBoxShape floorshape(btVector3(50, 0.5f, 50));
        btBoxShape boxshape(btVector3(0.5f, 0.5f, 0.5f));
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(0, -0.5f, 0));
        btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &floorshape));
        floor.setWorldTransform(t);
        floor.setFriction(0.9f);
        floor.setRestitution(0.4f);
        world.addRigidBody(&floor);
        std::vector<btRigidBody*> bodies;
        btVector3 inertia;
        boxshape.calculateLocalInertia(1, inertia);
        for (int i = 0; i < Boxes; ++i)
        {
            auto* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &boxshape, inertia));
            t.setOrigin(BoxPosition(i));
            body->setWorldTransform(t);
            // The engine's defaults: friction 0.9, elasticity 0.4.
            body->setFriction(0.9f);
            body->setRestitution(0.4f);
            world.addRigidBody(body);
            bodies.push_back(body);
        }
        double start = ThreadSeconds();
        for (int s = 0; s < Steps; ++s) world.stepSimulation(1 / 60.f, 0, 1 / 60.f);
        double seconds = ThreadSeconds() - start;
        for (btRigidBody* body : bodies)
        {
            world.removeRigidBody(body);
            delete body;
        }
        world.removeRigidBody(&floor);
        return seconds;
    }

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

    void BM_BoxesEngineAgainstBullet(benchmark::State& state)
    {
        double engine = 0, raw = 0;
        for (auto _ : state)
        {
            engine += EngineBoxes();
            raw += RawBoxes();
        }
        state.counters["engine_s"] = engine / state.iterations();
        state.counters["bullet_s"] = raw / state.iterations();
        state.counters["ratio"] = engine / raw;
    }
    BENCHMARK(BM_BoxesEngineAgainstBullet)->Iterations(3)->Unit(benchmark::kSecond);

    void BM_PhyLoadAgainstBvh(benchmark::State& state)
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
    BENCHMARK(BM_PhyLoadAgainstBvh)->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
