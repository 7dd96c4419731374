// Emitters and their particles: defaults, colours, curves, the release schedule and its ages,
// pausing and self-release, boxes from the particles, quads and atlas cells, spawn shapes,
// colliders and bounces, copies, and the ruled handling of bad settings. One update is a sixtieth
// of a second at speed 1.
#include "RecordingBatch.h"
#include "core/Time.h"
#include "entities/Attractor.h"
#include "entities/Camera.h"
#include "entities/Emitter.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "physics/PhysicsDriver.h"
#include "scene/World.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Morvantis;
using MorvantisTest::RecordingBatch;

namespace
{
    class EmitterTest : public testing::Test
    {
    protected:
        World* world = nullptr;

        void SetUp() override
        {
            MorvantisTest::UsePlainGraphicsDriver();
            world = World::Create();
            Math::SeedRandom(7);
            ASSERT_EQ(Time::GetSpeed(), 1.0f);
        }
        void TearDown() override
        {
            world->Release();
            Time::Reset();
        }

        static void Run(Emitter* emitter, int updates)
        {
            for (int n = 0; n < updates; ++n) emitter->Update();
        }
    };

    // An emitter whose collider picks are answered by the test: the colliders it was offered, and
    // a wall of normal (0, 1, 0) below y = wall.
    class ProbeEmitter : public Emitter
    {
    public:
        std::set<Entity*> offered;
        float wall = -1e9f;

        ProbeEmitter()
        {
            particlecount = 10;
            interval = 300;
            Reset();
        }
        bool PickCollider(Entity* collider, const Vec3& p0, const Vec3& p1, float, Vec3& hit, Vec3& normal) override
        {
            offered.insert(collider);
            if (p1.y >= wall) return false;
            hit = p0;
            normal = Vec3(0, 1, 0);
            return true;
        }
    };

    void ExpectVec(const Vec3& v, float x, float y, float z, const std::string& what, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(v.x, x, tolerance) << what;
        EXPECT_NEAR(v.y, y, tolerance) << what;
        EXPECT_NEAR(v.z, z, tolerance) << what;
    }
}

TEST_F(EmitterTest, Defaults)
{
    Emitter* emitter = Emitter::Create();
    EXPECT_EQ(emitter->GetClass(), EmitterClass);
    EXPECT_EQ(emitter->GetClassName(), "Emitter");
    EXPECT_EQ(emitter->GetParticleCount(), 10);
    EXPECT_EQ(emitter->particles.size(), 10u);
    EXPECT_EQ(emitter->GetInterval(), 300);
    EXPECT_EQ(emitter->GetDuration(), 3000);
    ExpectVec(emitter->GetVelocity(0), 0, 0.3f, 0, "velocity");
    ExpectVec(emitter->GetVelocity(1), 0, 0, 0, "spread");
    ExpectVec(emitter->GetEmissionVolume(), 1, 1, 1, "volume");
    EXPECT_EQ(emitter->GetEmissionShape(), 0);
    EXPECT_EQ(emitter->GetViewMode(), 0);
    EXPECT_TRUE(emitter->GetLoopMode());
    EXPECT_FALSE(emitter->GetPaused());
    EXPECT_EQ(emitter->CountAlphaControlPoints(), 4);
    EXPECT_EQ(emitter->CountScaleControlPoints(), 0);
    EXPECT_EQ(emitter->GetMaxScale().x, 1);
    EXPECT_EQ(emitter->GetMaxScale().y, 1);
    EXPECT_EQ(emitter->GetCollisionType(), 0);
    for (int index = 0; index < 2; ++index)
    {
        EXPECT_TRUE(emitter->hsvcolors[index] == Vec4(0, 0, 255, 1)) << index;
        EXPECT_TRUE(emitter->GetParticleColor(index) == Vec4(1, 1, 1, 1)) << index;
    }
    // The quads are made at the first draw: a map's emitter that is never drawn makes none.
    ASSERT_NE(emitter->particlesurface, nullptr);
    EXPECT_EQ(emitter->particlesurface->CountVertices(), 0);
    Camera* camera = Camera::Create();
    emitter->Draw(camera, false, false);
    EXPECT_EQ(emitter->particlesurface->CountVertices(), 40);
    EXPECT_EQ(emitter->particlesurface->CountTriangles(), 20);
    camera->Release();
    EXPECT_EQ(world->CountEntities(EmitterClass), 1);
    // Draw slots are a permutation of the pool.
    std::set<int> slots;
    for (const Particle& particle : emitter->particles) slots.insert(particle.index);
    EXPECT_EQ(slots.size(), 10u);
    EXPECT_EQ(*slots.rbegin(), 9);
    emitter->Release();
    EXPECT_EQ(world->CountEntities(EmitterClass), 0);
}

TEST_F(EmitterTest, ParticleColoursAreStoredAsHSV)
{
    Emitter* emitter = Emitter::Create();
    struct Case
    {
        Vec4 rgb;
        int index;
        Vec4 hsv;
    };
    const Case cases[] = {
        {Vec4(1, 0, 0, 1), 0, Vec4(0, 1, 255, 1)},
        {Vec4(0, 1, 0, 0.5f), 1, Vec4(120, 1, 255, 0.5f)},
        {Vec4(0, 0, 1, 1), 0, Vec4(240, 1, 255, 1)},
        {Vec4(0.5f, 0.5f, 0.5f, 1), 0, Vec4(0, 0, 127.5f, 1)},
        {Vec4(1, 0, 1.0f / 6, 1), 1, Vec4(350, 1, 255, 1)},
    };
    for (const Case& c : cases)
    {
        emitter->SetParticleColor(c.rgb.x, c.rgb.y, c.rgb.z, c.rgb.w, c.index);
        const Vec4& hsv = emitter->hsvcolors[c.index];
        std::string what = "hue " + std::to_string(c.hsv.x);
        EXPECT_NEAR(hsv.x, c.hsv.x, 1e-3f) << what;
        EXPECT_NEAR(hsv.y, c.hsv.y, 1e-5f) << what;
        EXPECT_NEAR(hsv.z, c.hsv.z, 1e-4f) << what;
        EXPECT_EQ(hsv.w, c.hsv.w) << what;
        EXPECT_TRUE(emitter->GetParticleColor(c.index) == c.rgb) << what;
        // And back: the particle's colour conversion gives the same colour.
        Vec3 rgb = Particle::HSVToRGB(hsv.x, hsv.y, hsv.z);
        ExpectVec(rgb, c.rgb.x, c.rgb.y, c.rgb.z, what, 1e-4f);
    }
    emitter->Release();
}

TEST_F(EmitterTest, CurvesAndIntervals)
{
    Emitter* emitter = Emitter::Create();
    const float times[][2] = {{-1, 0}, {0, 0}, {1.0f / 12, 0.5f}, {1.0f / 6, 1}, {0.5f, 1}, {2.0f / 3, 1}, {5.0f / 6, 0.5f}, {1, 0}, {1.5f, 0}};
    for (const auto& row : times) EXPECT_NEAR(emitter->GetAlphaAtTime(row[0]), row[1], 1e-5f) << row[0];
    EXPECT_EQ(emitter->GetScaleAtTime(0.3f), 1);
    emitter->AddScaleControlPoint(0, 0);
    emitter->AddScaleControlPoint(1000, 1);
    EXPECT_NEAR(emitter->GetScaleAtTime(500), 0.5f, 1e-6f);
    EXPECT_EQ(emitter->GetScaleAtTime(2000), 1);
    // Quantity 2 doubles the interval; ages go by pairs.
    emitter->SetReleaseQuantity(2);
    EXPECT_EQ(emitter->GetInterval(), 600);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(emitter->particles[size_t(i)].age, -600.0f * float(i / 2)) << i;
    emitter->SetDuration(6000);
    EXPECT_EQ(emitter->GetInterval(), 1200);
    // Duration times quantity past what an int holds (a map can carry such values).
    emitter->SetDuration(2000000);
    emitter->SetReleaseQuantity(5000);
    EXPECT_FLOAT_EQ(emitter->GetInterval(), 1e9f);
    emitter->Release();
}

// Particle i is released at 300·i ms; all ten are alive from 2700 to 3000 ms; the first comes back
// at age 0 in the first update after its age passes 3000.
TEST_F(EmitterTest, ReleaseSchedule)
{
    Emitter* emitter = Emitter::Create();
    Run(emitter, 1);
    EXPECT_EQ(emitter->activecount, 1);
    Run(emitter, 16);  // 283 ms
    EXPECT_EQ(emitter->activecount, 1);
    Run(emitter, 2);   // 316 ms
    EXPECT_EQ(emitter->activecount, 2);
    Run(emitter, 161 - 19);
    EXPECT_EQ(emitter->activecount, 9);
    Run(emitter, 2);   // 2716 ms
    EXPECT_EQ(emitter->activecount, 10);
    Run(emitter, 16);  // 2983 ms
    EXPECT_EQ(emitter->activecount, 10);
    int updates = 179;
    while (emitter->particles[0].age <= 3000 && updates < 200)
    {
        emitter->Update();
        ++updates;
    }
    // Dead once its age passes 3000, and back at age 0 at the next update.
    EXPECT_NEAR(updates * 16.6667f, 3000, 17);
    EXPECT_EQ(emitter->activecount, 9);
    Run(emitter, 1);
    EXPECT_EQ(emitter->activecount, 10);
    EXPECT_NEAR(emitter->particles[0].age, 16.667f, 1e-3f);
    emitter->Release();
}

// The game clock's speed scales each update: at speed 2 an update ages the particles by 33.3 ms and
// moves them twice as far, at 0.5 by 8.3 ms and half as far; the release schedule keeps its
// milliseconds (the second particle out after 333 ms, all ten after 2833 ms).
TEST_F(EmitterTest, AgesAndMovesByTheClockSpeed)
{
    struct Case
    {
        float speed;
        int updates, active;
        float age, y;   // the first particle's; y < 0 is not checked
    };
    const Case cases[] = {
        {2, 1, 1, 33.333f, 0},      {2, 10, 2, 333.33f, 1.8f},    {2, 85, 10, 2833.3f, -1},
        {0.5f, 1, 1, 8.3333f, 0},   {0.5f, 40, 2, 333.33f, 1.95f}, {0.5f, 340, 10, 2833.3f, -1},
        {1, 20, 2, 333.33f, 1.9f},
    };
    for (const Case& c : cases)
    {
        std::string what = "speed " + std::to_string(c.speed) + ", " + std::to_string(c.updates) + " updates";
        Time::Set(5000, c.speed);
        Emitter* emitter = Emitter::Create();
        emitter->SetEmissionVolume(0, 0, 0);
        emitter->SetVelocity(0, 6, 0);
        Run(emitter, c.updates);
        EXPECT_EQ(emitter->activecount, c.active) << what;
        EXPECT_NEAR(emitter->particles[0].age, c.age, 0.05f) << what;
        // Moved from the second update on, by velocity × speed / 60 each time.
        if (c.y >= 0)
        {
            EXPECT_NEAR(emitter->particles[0].position.y, c.y, 1e-3f) << what;
        }
        emitter->Release();
    }
}

// Pausing stops releases and lets the released particles finish; then the emitter waits from the
// start of its schedule, which Play runs again.
TEST_F(EmitterTest, PauseAndPlay)
{
    Emitter* emitter = Emitter::Create();
    Run(emitter, 50);
    EXPECT_EQ(emitter->activecount, 3);
    emitter->Pause();
    Run(emitter, 100);
    EXPECT_EQ(emitter->activecount, 3);
    EXPECT_LT(emitter->particles[3].age, 0);
    Run(emitter, 200);
    EXPECT_EQ(emitter->activecount, 0);
    EXPECT_EQ(emitter->particles[0].age, 0);
    EXPECT_EQ(emitter->particles[1].age, -300);
    Run(emitter, 20);
    EXPECT_EQ(emitter->particles[0].age, 0);
    emitter->Play();
    Run(emitter, 1);
    EXPECT_EQ(emitter->activecount, 1);
    emitter->Release();
}

// Without looping each particle lives once and the emitter then releases itself; with an interval
// longer than the duration the first gap already leaves nothing alive.
TEST_F(EmitterTest, SelfReleaseWithoutLoop)
{
    for (float interval : {300.0f, 5000.0f})
    {
        Emitter* emitter = Emitter::Create();
        if (interval != 300) emitter->SetInterval(interval);
        emitter->SetLoopMode(false, true);
        emitter->AddRef();
        int updates = 0;
        while (emitter->GetRefCount() == 2 && updates < 1000)
        {
            emitter->Update();
            ++updates;
        }
        EXPECT_EQ(emitter->GetRefCount(), 1) << interval;
        // The last release at 2700 ms lives to 5700 ms; with 5000 ms between releases the first
        // particle dies at 3000 ms with the others still waiting.
        EXPECT_NEAR(updates * 16.6667f, interval == 300 ? 5700 : 3000, 20) << interval;
        EXPECT_EQ(emitter->activecount, 0);
        if (interval != 300)
        {
            EXPECT_LT(emitter->particles[1].age, 0);
        }
        emitter->Release();
    }
}

// With particles alive, the global box is the union of position ± radius, not the emitter's position.
// A finished emitter drops its one reference once: another holder keeps it through the world's
// updates after that, until it lets go.
TEST_F(EmitterTest, SelfReleaseDropsOneReference)
{
    static bool deleted;
    deleted = false;
    Emitter* emitter = Emitter::Create();
    emitter->AddHook(Object::DestroyHook, reinterpret_cast<void*>(+[](Object*) { deleted = true; }));
    emitter->AddRef();
    emitter->SetLoopMode(false, true);
    // Done at 5700 ms; then as long again.
    for (int n = 0; n < 700 && !deleted; ++n) world->Update();
    ASSERT_FALSE(deleted);
    EXPECT_EQ(emitter->GetRefCount(), 1);
    EXPECT_EQ(emitter->activecount, 0);
    emitter->Release();
    EXPECT_TRUE(deleted);
}

TEST_F(EmitterTest, BoxIsTheParticlesUnion)
{
    Emitter* emitter = Emitter::Create();
    emitter->SetPosition(10, 0, 0);
    emitter->SetEmissionVolume(0, 0, 0);
    emitter->SetVelocity(3, 0, 0);
    emitter->Update();
    // One particle alive at the emitter: the box is ±0.1 around it.
    ExpectVec(emitter->aabb.min, 9.9f, -0.1f, -0.1f, "first min");
    Run(emitter, 99);
    Vec3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (size_t i = 0; i < emitter->particles.size(); ++i)
    {
        if (!emitter->alive[i]) continue;
        const Particle& p = emitter->particles[i];
        lo = Math::Min(lo, p.position - p.radius);
        hi = Math::Max(hi, p.position + p.radius);
    }
    ExpectVec(emitter->aabb.min, lo.x, lo.y, lo.z, "min");
    ExpectVec(emitter->aabb.max, hi.x, hi.y, hi.z, "max");
    EXPECT_GT(emitter->aabb.min.x, 10);
    // The particles' box stays for the global flag alone, and goes when another flag comes with it.
    emitter->UpdateAABB(Entity::GlobalAABB);
    EXPECT_GT(emitter->aabb.min.x, 10);
    emitter->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
    EXPECT_LE(emitter->aabb.min.x, 10);
    emitter->Release();
}

// One draw at once per camera with an identity matrix; view mode 2 with a downward facing
// direction lays every quad flat.
TEST_F(EmitterTest, DrawsFlatQuadsAtOnce)
{
    Camera* camera = Camera::Create();
    camera->SetPosition(3, 5, -8);
    Emitter* emitter = Emitter::Create();
    emitter->SetViewMode(2);
    emitter->SetFacingDirection(0, -2, 0);
    ExpectVec(emitter->GetFacingDirection(), 0, -1, 0, "facing");
    Run(emitter, 100);
    // The surface deletes its batches: this one goes before the emitter.
    std::unique_ptr<RecordingBatch> recorder(new RecordingBatch(emitter->particlesurface));
    RecordingBatch& batch = *recorder;
    emitter->Draw(camera, false, false);
    ASSERT_EQ(batch.instances.size(), 1u);
    EXPECT_TRUE(batch.instances[0].now);
    EXPECT_TRUE(batch.instances[0].matrix == Mat4());
    Surface* surface = emitter->particlesurface;
    int flat = 0;
    for (const Particle& particle : emitter->particles)
    {
        if (!(particle.age > 0 && particle.age < 3000)) continue;
        float y = particle.position.y;
        Vec3 corner0 = surface->GetVertexPosition(particle.index * 4);
        Vec3 corner2 = surface->GetVertexPosition(particle.index * 4 + 2);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(surface->GetVertexPosition(particle.index * 4 + k).y, y, 1e-5f);
        // The quad is 2 × radius across.
        EXPECT_NEAR((corner0 - corner2).Length(), 0.2f * std::sqrt(2.0f), 1e-4f);
        ++flat;
    }
    EXPECT_EQ(flat, 6);
    // A sorting material queues the emitter; the sorted pass then draws it.
    Material* glass = new Material;
    glass->SetSortMode(true);
    emitter->SetMaterial(glass);
    batch.instances.clear();
    emitter->Draw(camera, false, false);
    EXPECT_TRUE(batch.instances.empty());
    ASSERT_EQ(camera->sortedentities.size(), 1u);
    camera->DrawSortedEntities();
    EXPECT_EQ(batch.instances.size(), 1u);
    glass->Release();
    recorder.reset();
    emitter->Release();
}

// A 2 × 2 grid run once: the cell by age in set 0, the next cell in set 1, the last cell held.
TEST_F(EmitterTest, AtlasCells)
{
    Camera* camera = Camera::Create();
    Emitter* emitter = Emitter::Create();
    emitter->SetAnimationRows(2);
    emitter->SetAnimationColumns(2);
    Surface* surface = emitter->particlesurface;
    struct Case
    {
        int updates;        // the first particle's age is updates × 16.67 ms
        float set0[4][2], set1[4][2];
    };
    const Case cases[] = {
        // 900 ms: column 1 of row 0; next: column 0 of row 1.
        {54, {{1, 0}, {1, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}}, {{0.5f, 0.5f}, {0.5f, 1}, {0, 1}, {0, 0.5f}}},
        // 2500 ms: the last cell in both sets.
        {150, {{1, 0.5f}, {1, 1}, {0.5f, 1}, {0.5f, 0.5f}}, {{1, 0.5f}, {1, 1}, {0.5f, 1}, {0.5f, 0.5f}}},
    };
    int done = 0;
    for (const Case& c : cases)
    {
        Run(emitter, c.updates - done);
        done = c.updates;
        emitter->Draw(camera, false, false);
        int first = emitter->particles[0].index * 4;
        for (int k = 0; k < 4; ++k)
        {
            Vec2 st0 = surface->GetVertexTexCoords(first + k, 0), st1 = surface->GetVertexTexCoords(first + k, 1);
            EXPECT_NEAR(st0.x, c.set0[k][0], 1e-6f) << c.updates << " corner " << k;
            EXPECT_NEAR(st0.y, c.set0[k][1], 1e-6f) << c.updates << " corner " << k;
            EXPECT_NEAR(st1.x, c.set1[k][0], 1e-6f) << c.updates << " corner " << k;
            EXPECT_NEAR(st1.y, c.set1[k][1], 1e-6f) << c.updates << " corner " << k;
        }
    }
    emitter->Release();
}

// From hue 350 to hue 10 the particle passes through 0, not through 180.
TEST_F(EmitterTest, HueTakesTheShorterArc)
{
    Emitter* emitter = Emitter::Create();
    emitter->SetParticleColor(1, 0, 1.0f / 6, 1, 0);
    emitter->SetParticleColor(1, 1.0f / 6, 0, 1, 1);
    EXPECT_NEAR(emitter->hsvcolors[1].x, 10, 1e-3f);
    // The colour is worked out from the age before the update's ageing.
    Run(emitter, 46);
    EXPECT_NEAR(emitter->particles[0].color.x, 355, 0.1f);
    Run(emitter, 90);
    EXPECT_NEAR(emitter->particles[0].color.x, 5, 0.1f);
    emitter->Release();
}

// Every shape spawns on or in its volume, turned and placed with the emitter; no volume or an
// unknown shape spawns at the emitter.
TEST_F(EmitterTest, SpawnShapes)
{
    Emitter* emitter = Emitter::Create(50);
    emitter->SetPosition(5, 0, 0);
    emitter->SetEmissionVolume(1, 2, 3);
    auto sq = [](float v) { return v * v; };
    for (int shape = 0; shape <= 5; ++shape)
    {
        emitter->SetEmissionShape(shape);
        for (const Particle& p : emitter->particles)
        {
            const Vec3& o = p.spawnoffset;
            ExpectVec(p.position, o.x + 5, o.y, o.z, "placed");
            float flat = sq(o.x) + sq(o.z / 3);
            switch (shape)
            {
            case 0:
                EXPECT_LE(std::fabs(o.x), 1);
                EXPECT_LE(std::fabs(o.y), 2);
                EXPECT_LE(std::fabs(o.z), 3);
                break;
            case 1: EXPECT_NEAR(sq(o.x) + sq(o.y / 2) + sq(o.z / 3), 1, 1e-4f); break;
            case 2:
                EXPECT_LE(flat, 1 + 1e-5f);
                EXPECT_LE(std::fabs(o.y), 2);
                break;
            case 3:
                EXPECT_NEAR(flat, 1, 1e-4f);
                EXPECT_LE(std::fabs(o.y), 2);
                break;
            case 4:
            {
                float ring = std::sqrt(sq(o.x) + sq(o.z));
                float a = sq((ring - 1) / 3) + sq(o.y / 2), b = sq((-ring - 1) / 3) + sq(o.y / 2);
                EXPECT_TRUE(std::fabs(a - 1) < 1e-3f || std::fabs(b - 1) < 1e-3f) << o.x << " " << o.y << " " << o.z;
                break;
            }
            default:
                EXPECT_LE(o.y, 0);
                EXPECT_GE(o.y, -2);
                EXPECT_NEAR(sq(o.x) + sq(o.z / 3), sq(o.y / 2), 1e-4f);
                break;
            }
        }
    }
    // Turned a quarter about y: the box's x extent lies along −z... or +z, and its z extent along x.
    emitter->SetRotation(0, 90, 0);
    emitter->SetEmissionShape(0);
    for (const Particle& p : emitter->particles)
    {
        Vec3 placed = Entity::TransformVector(p.spawnoffset, emitter, nullptr);
        ExpectVec(p.position, placed.x + 5, placed.y, placed.z, "turned");
        EXPECT_LE(std::fabs(p.position.x - 5), 3 + 1e-4f);
        EXPECT_LE(std::fabs(p.position.z), 1 + 1e-4f);
    }
    // Waiting particles follow the emitter; released ones stay.
    Run(emitter, 1);
    Vec3 released = emitter->particles[0].position, waiting = emitter->particles[49].position;
    emitter->SetPosition(5, 10, 0);
    EXPECT_NEAR(emitter->particles[0].position.y, released.y, 1e-5f);
    EXPECT_NEAR(emitter->particles[49].position.y, waiting.y + 10, 1e-4f);
    for (int shape : {0, 6})
    {
        emitter->SetEmissionShape(shape);
        emitter->SetEmissionVolume(shape == 0 ? 0 : 1, 0, 0);
        if (shape == 0) emitter->SetEmissionVolume(0, 0, 0);
        for (const Particle& p : emitter->particles) ExpectVec(p.position, 5, 10, 0, "at the emitter");
    }
    emitter->Release();
}

// With a colliding type the emitter offers its particles the entities around it (also below it
// when the velocity points down), and a particle whose move would cross a wall stays and leaves
// with half the reflected velocity. Type 0 gathers nothing.
TEST_F(EmitterTest, CollidersAndBounces)
{
    PhysicsDriver* previous = PhysicsDriver::current;
    PhysicsDriver* physics = new PhysicsDriver;
    PhysicsDriver::current = physics;
    {
        Model* floor = Model::Box(4, 0.2f, 4);
        floor->SetPosition(0, -3, 0);
        ProbeEmitter* emitter = new ProbeEmitter;
        emitter->SetEmissionVolume(0, 0, 0);
        emitter->SetVelocity(0, -2, 0);
        Run(emitter, 2);
        EXPECT_TRUE(emitter->offered.empty());
        emitter->SetCollisionType(Collision::Prop);
        emitter->Reset();
        // Picks are asked for released particles that move: from the second update on.
        Run(emitter, 2);
        EXPECT_EQ(emitter->offered.count(floor), 1u);
        EXPECT_TRUE(emitter->colliders.empty());
        // The next move of the first particle goes below the wall at −0.01: it stays and bounces.
        emitter->wall = -0.01f;
        Vec3 before = emitter->particles[0].position;
        emitter->Update();
        const Particle& bounced = emitter->particles[0];
        ExpectVec(bounced.position, before.x, before.y, before.z, "stayed");
        ExpectVec(bounced.velocity, 0, 1, 0, "half the reflected velocity");
        emitter->Release();
        floor->Release();
    }
    PhysicsDriver::current = previous;
    delete physics;
}

// A copy has the source's particle count and settings, restarted, with its own surface and the
// default grid, facing direction and release-when-done.
TEST_F(EmitterTest, CopyKeepsItsOwnSurfaceAndGrid)
{
    Emitter* emitter = Emitter::Create(12);
    emitter->SetPosition(50, 0, 0);
    emitter->SetVelocity(1, 2, 3);
    emitter->SetAnimationRows(3);
    emitter->SetFacingDirection(1, 0, 0);
    emitter->SetLoopMode(false, true);
    emitter->SetMaxScale(2, 3);
    Run(emitter, 20);
    Emitter* copy = dynamic_cast<Emitter*>(emitter->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParticleCount(), 12);
    ExpectVec(copy->GetVelocity(), 1, 2, 3, "velocity");
    EXPECT_EQ(copy->GetMaxScale().y, 3);
    EXPECT_FALSE(copy->GetLoopMode());
    EXPECT_FALSE(copy->releasewhendone);
    EXPECT_EQ(copy->GetAnimationRows(), 1);
    ExpectVec(copy->GetFacingDirection(), 0, -1, 0, "facing");
    EXPECT_NE(copy->particlesurface, emitter->particlesurface);
    Camera* camera = Camera::Create();
    copy->Draw(camera, false, false);
    camera->Release();
    EXPECT_EQ(copy->particlesurface->CountVertices(), 48);
    EXPECT_EQ(copy->particles[0].age, 0);
    EXPECT_EQ(copy->particles[0].emitter, copy);
    // Its particles wait at the copy's place, not where the copy was made.
    for (const Particle& particle : copy->particles) EXPECT_NEAR(particle.position.x, 50, 1 + 1e-4f);
    copy->Release();
    emitter->Release();
}

// Indices other than 0 and 1 are ignored and read as zero; counts below 0 are 0; rows, columns,
// cycles, quantity and duration below 1 are 1, so no age or cell is ever NaN.
TEST_F(EmitterTest, BadSettingsAsRuled)
{
    Camera* camera = Camera::Create();
    Emitter* emitter = Emitter::Create();
    for (int index : {5, -1, 2})
    {
        emitter->SetVelocity(7, 7, 7, index);
        emitter->SetParticleColor(0, 0, 0, 0, index);
        ExpectVec(emitter->GetVelocity(index), 0, 0, 0, "velocity " + std::to_string(index));
        EXPECT_TRUE(emitter->GetParticleColor(index) == Vec4(0, 0, 0, 0)) << index;
    }
    ExpectVec(emitter->GetVelocity(0), 0, 0.3f, 0, "velocity kept");
    EXPECT_TRUE(emitter->GetParticleColor(1) == Vec4(1, 1, 1, 1));
    emitter->SetAnimationRows(0);
    emitter->SetAnimationColumns(-3);
    emitter->SetAnimationCycles(0);
    EXPECT_EQ(emitter->GetAnimationRows(), 1);
    EXPECT_EQ(emitter->GetAnimationColumns(), 1);
    EXPECT_EQ(emitter->GetAnimationCycles(), 1);
    emitter->SetAnimationColumns(3);
    emitter->SetReleaseQuantity(0);
    EXPECT_EQ(emitter->GetReleaseQuantity(), 1);
    emitter->SetDuration(-5);
    EXPECT_EQ(emitter->GetDuration(), 1);
    Run(emitter, 3);
    emitter->Draw(camera, false, false);
    for (const Particle& p : emitter->particles)
    {
        EXPECT_FALSE(std::isnan(p.age));
        EXPECT_FALSE(std::isnan(p.position.x));
        EXPECT_FALSE(std::isnan(emitter->particlesurface->GetVertexTexCoords(p.index * 4).x));
    }
    emitter->SetParticleCount(-4);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    EXPECT_TRUE(emitter->particles.empty());
    Run(emitter, 2);
    emitter->Draw(camera, false, false);
    EXPECT_EQ(emitter->particlesurface->CountVertices(), 0);
    emitter->Release();
}

TEST_F(EmitterTest, AttractorsStoreTheirSettings)
{
    Attractor* attractor = Attractor::Create();
    EXPECT_EQ(attractor->GetClass(), AttractorClass);
    EXPECT_EQ(attractor->GetClassName(), "Attractor");
    EXPECT_EQ(attractor->GetRange(), 10);
    EXPECT_EQ(attractor->GetForce(), 1);
    EXPECT_TRUE(attractor->GetAlphaMode());
    EXPECT_EQ(attractor->GetCollisionType(), 1);
    ASSERT_FALSE(world->attractors.empty());
    EXPECT_EQ(world->attractors.front(), attractor);
    attractor->SetAlphaMode();
    EXPECT_FALSE(attractor->fadeOut);
    attractor->SetRange(3);
    attractor->SetForce(4);
    attractor->SetRange();
    attractor->SetForce();
    EXPECT_EQ(attractor->range, 10);
    EXPECT_EQ(attractor->force, 1);
    EXPECT_EQ(attractor->Copy(), nullptr);
    EXPECT_EQ(attractor->Instance(), nullptr);
    Attractor* second = Attractor::Create(5, 2);
    EXPECT_EQ(world->attractors.front(), second);
    EXPECT_EQ(second->range, 5);
    attractor->Release();
    EXPECT_EQ(world->attractors.size(), 1u);
    second->Release();
    EXPECT_TRUE(world->attractors.empty());
}

// Through the models' own picking: a particle flying at a box wall of a colliding type stops short
// of it, by its radius, and leaves with half the reflected velocity.
TEST_F(EmitterTest, ParticlesBounceOffAModelWall)
{
    // Model picks test the triangles through the physics driver's mesh shapes.
    PhysicsDriver::GetCurrent();
    {
        Model* wall = Model::Box(4, 4, 0.2f);
        wall->SetPosition(0, 0, 1);
        Emitter* emitter = Emitter::Create(1);
        emitter->SetEmissionVolume(0, 0, 0);
        emitter->SetVelocity(0, 0, 3);
        emitter->SetCollisionType(Collision::Prop);
        int updates = 0;
        while (emitter->particles[0].velocity.z > 0 && updates < 100)
        {
            emitter->Update();
            ++updates;
        }
        const Particle& particle = emitter->particles[0];
        ExpectVec(particle.velocity, 0, 0, -1.5f, "bounced");
        // Stopped before the wall's face at 0.9, at most one move and a radius short of it.
        EXPECT_LT(particle.position.z, 0.9f - 0.1f + 1e-4f);
        EXPECT_GT(particle.position.z, 0.9f - 0.1f - 0.05f - 1e-4f);
        float stopped = particle.position.z;
        emitter->Update();
        EXPECT_NEAR(particle.position.z, stopped - 1.5f / 60, 1e-4f);
        // A type that does not collide with the wall lets the particles through.
        emitter->SetCollisionType(Collision::Trigger);
        emitter->Reset();
        Run(emitter, 60);
        EXPECT_GT(emitter->particles[0].position.z, 1.1f);
        emitter->Release();
        wall->Release();
    }
}
