// The fixed-step simulation over a Bullet dynamics world: the clock, the per-step script functions
// and hooks, the near callback that applies the response table, contact records and interpolation.
#include "physics/NewtonDynamicsSimulation.h"

#include "core/Debug.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "core/System.h"
#include "core/Time.h"
#include "math/Math.h"
#include "math/MatrixRules.h"
#include "navigation/NavMesh.h"
#include "physics/LibraryHeap.h"
#include "physics/LibraryMath.h"
#include "physics/NewtonDynamicsBody.h"
#include "physics/NewtonDynamicsCharacterController.h"
#include "physics/NewtonDynamicsJoint.h"
#include "physics/NewtonDynamicsShape.h"
#include "physics/NewtonDynamicsVehicle.h"
#include "physics/PhysicsDriver.h"
#include "scene/Entity.h"
#include "scene/PickInfo.h"
#include "scene/World.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Morvantis
{
    namespace
    {
        // The simulation whose step is in progress: the near callback files its trigger pairs there.
        NewtonDynamicsSimulation* stepping = nullptr;
        // The first of every simulation (see GiveBackRoom).
        NewtonDynamicsSimulation* firstsimulation = nullptr;

        NewtonDynamicsBody* BodyOf(const btCollisionObject* object)
        {
            return object ? static_cast<NewtonDynamicsBody*>(object->getUserPointer()) : nullptr;
        }

        // Contacts of a pair that must not collide are dropped, so that the solver never sees them.
        void ClearPair(btBroadphasePair& pair)
        {
            if (!pair.m_algorithm) return;
            // Kept between calls: pairs of triggers and walkers come here every step.
            static btManifoldArray manifolds;
            manifolds.resize(0);
            pair.m_algorithm->getAllContactManifolds(manifolds);
            for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
        }

        void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
        {
            auto* objectA = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
            auto* objectB = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
            // Most pairs are of two visible entities' bodies that collide: they are decided on what the
            // library objects carry (the collision type, the entity's state), without our bodies or
            // entities. Resting pairs are passed over: the library leaves their contacts as they are,
            // and a hidden entity is kept out of the records (see RecordContacts).
            int flagsA = NewtonDynamicsBody::EntityFlags(objectA);
            int flagsB = NewtonDynamicsBody::EntityFlags(objectB);
            if (stepping && (flagsA & flagsB & NewtonDynamicsBody::AttachedFlag) &&
                stepping->driver->GetCollisionResponse(objectA->getUserIndex(), objectB->getUserIndex()) == Collision::Collide)
            {
                if (!objectA->isActive() && !objectB->isActive()) return;
                // Characters only wake on an overlap: their library bodies are kinematic.
                if (!((flagsA | flagsB) & NewtonDynamicsBody::HiddenFlag) && !objectA->isKinematicObject() &&
                    !objectB->isKinematicObject())
                {
                    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
                    return;
                }
            }
            NewtonDynamicsBody* a = BodyOf(objectA);
            NewtonDynamicsBody* b = BodyOf(objectB);
            if (!a || !b || !a->entity || !b->entity)
            {
                ClearPair(pair);
                return;
            }
            if (a->entity->Hidden() || b->entity->Hidden())
            {
                ClearPair(pair);
                return;
            }
            // Characters resolve their own contacts; an overlap only wakes them. Their library bodies
            // are kinematic: other pairs need not read the mode.
            bool kinematic = objectA->isKinematicObject() || objectB->isKinematicObject();
            if (kinematic && (a->entity->physicsmode == Entity::CharacterPhysics || b->entity->physicsmode == Entity::CharacterPhysics))
            {
                for (Entity* e : {a->entity, b->entity})
                {
                    if (e->physicsmode == Entity::CharacterPhysics && e->charactercontroller) e->charactercontroller->Wake();
                }
                ClearPair(pair);
                return;
            }
            int response = a->driver->GetCollisionResponse(a->collisiontype, b->collisiontype);
            if (response == Collision::None)
            {
                ClearPair(pair);
                return;
            }
            if (response == Collision::Trigger)
            {
                ClearPair(pair);
                if (stepping) stepping->triggerpairs.emplace_back(a, b);
                return;
            }
            btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
        }

        // Pairs combine the smaller friction; restitutions multiply (Bullet's default).
        btScalar CombinedFriction(const btCollisionObject* a, const btCollisionObject* b)
        {
            return std::min(a->getFriction(), b->getFriction());
        }

        // A library basis read as the rows of a matrix, for the engine's quaternion rule.
        struct Rows
        {
            struct Row
            {
                float x, y, z;
            } i, j, k;
        };

        // Placing a thousand moving entities a step misses the cache on every field, the entities
        // being large: interpolation fetches the lines a few bodies ahead, so that the misses
        // overlap. A prefetch never faults and changes nothing.
        const size_t BodiesAhead = 8;
        const size_t EntitiesAhead = 4;

        void Prefetch(const void* address) { __builtin_prefetch(address, 1); }

        void PrefetchBody(const NewtonDynamicsBody* body)
        {
            Prefetch(&body->entity);
            Prefetch(&body->previousrotation[3]);
        }

        // What placing an entity by its matrix reads and writes: the fields up to its box, which the
        // entity keeps together ahead of the rest, and its local box's radius.
        void PrefetchPlacement(const Entity* e)
        {
            const char* end = reinterpret_cast<const char*>(&e->aabb + 1);
            for (const char* p = reinterpret_cast<const char*>(e); p < end; p += 64) Prefetch(p);
            Prefetch(&e->localaabb.radius);
        }

        // Collects whether two shapes touch, for triggers.
        struct TouchResult : btCollisionWorld::ContactResultCallback
        {
            bool touching = false;
            btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                                     const btCollisionObjectWrapper*, int, int) override
            {
                if (point.getDistance() <= 0) touching = true;
                return 0;
            }
        };
    }

    NewtonDynamicsSimulation::NewtonDynamicsSimulation()
    {
        // First: the giver's list may grow, and a throw must come before anything is made.
        LibraryHeap::AddRoomGiver(GiveBackEveryRoom);
        LibraryHeap::Reserve();
        // Held until all are made: a failed allocation frees the parts made before it.
        std::unique_ptr<btDefaultCollisionConfiguration> defaults(new btDefaultCollisionConfiguration);
        // Convex pairs other than box-box get one contact point a step by default, too few for a box
        // to rest on a hull away from its middle: perturbed points fill the manifold at once.
        defaults->setConvexConvexMultipointIterations(3, 3);
        std::unique_ptr<btCollisionDispatcher> madedispatcher(new btCollisionDispatcher(defaults.get()));
        madedispatcher->setNearCallback(NearCallback);
        std::unique_ptr<btDbvtBroadphase> madebroadphase(new btDbvtBroadphase);
        std::unique_ptr<btSequentialImpulseConstraintSolver> madesolver(new btSequentialImpulseConstraintSolver);
        dynamicsworld =
            new btDiscreteDynamicsWorld(madedispatcher.get(), madebroadphase.get(), madesolver.get(), defaults.get());
        configuration = defaults.release();
        dispatcher = madedispatcher.release();
        broadphase = madebroadphase.release();
        solver = madesolver.release();
        // Gravity is each body's own force.
        dynamicsworld->setGravity(btVector3(0, 0, 0));
        gCalculateCombinedFrictionCallback = CombinedFriction;
        nextsimulation = firstsimulation;
        if (firstsimulation) firstsimulation->previoussimulation = this;
        firstsimulation = this;
    }

    NewtonDynamicsSimulation::~NewtonDynamicsSimulation()
    {
        if (previoussimulation) previoussimulation->nextsimulation = nextsimulation;
        else firstsimulation = nextsimulation;
        if (nextsimulation) nextsimulation->previoussimulation = previoussimulation;
        ProcessDeletions();
        // Joints that outlive the world keep no constraint in it. Each leaves its list by its own
        // entry: the walk steps past it first, and copies nothing (a destructor allocates nothing).
        for (auto joint = joints.begin(); joint != joints.end();) (*joint++)->Detach(nullptr);
        for (auto vehicle = vehicles.begin(); vehicle != vehicles.end();) (*vehicle++)->Detach();
        // Nothing joins a world that goes.
        while (NewtonDynamicsBody* body = firstpending)
        {
            firstpending = body->nextpending;
            body->pending = false;
            body->previouspending = body->nextpending = nullptr;
            body->simulation = nullptr;
        }
        lastpending = nullptr;
        // Bodies still in the world (their entities outlive us only on a broken shutdown) are let go.
        for (int i = dynamicsworld->getNumCollisionObjects() - 1; i >= 0; --i)
        {
            btCollisionObject* object = dynamicsworld->getCollisionObjectArray()[i];
            if (NewtonDynamicsBody* body = BodyOf(object))
            {
                body->simulation = nullptr;
                body->moved = false;
            }
            dynamicsworld->removeCollisionObject(object);
        }
        for (NewtonDynamicsCharacterController* controller : controllers) controller->simulation = nullptr;
        controllers.clear();
        movedbodies.clear();
        delete dynamicsworld;
        delete solver;
        delete broadphase;
        delete dispatcher;
        delete configuration;
    }

    namespace
    {
        // Bullet's broadphase tree grows by one insert after another, each leaf placed beside the
        // nearest: bodies made along a row, joined in that order, make it a chain as deep as the row.
        // A large batch joins in runs of this many bodies, the runs in the bit-reversed order of their
        // positions (the middle first, then the quarters, ...), which spreads a row or a grid over
        // the tree as a top-down split would; within a run the bodies keep their order, so that the
        // world's lists, which every step walks, keep bodies made together together.
        const size_t JoinRun = 64;
        // The tree is rebuilt balanced once as many bodies have joined since the last rebuild as a
        // quarter of the world holds, from this many on: the rebuild's cost is then shared by them.
        const int BalanceAfter = 256;
        // A world gives back room (GiveBackRoom, from its join or from the heap's giver) once it has
        // lost half of this many bodies or more: the lists of fewer take little, and a small world
        // would make a new solver at every other release.
        const int GiveBackFrom = 512;
        // The rebuild splits its leaves top-down until this many are left, which it pairs bottom-up
        // at a cost that grows with their square: btDbvtBroadphase::optimize pairs 128, some 10 us a
        // body (one update of 95 ms among 10 ms ones), where 16 take under 1 us and leave the steps
        // as good a tree.
        const int BottomUpLeaves = 16;

        size_t Reversed(size_t value, int bits)
        {
            size_t out = 0;
            for (int b = 0; b < bits; ++b, value >>= 1) out = (out << 1) | (value & 1);
            return out;
        }
    }

    namespace
    {
        // Wakes each moving body in a box the broadphase is asked for. Static and kinematic bodies
        // are left as they are: an awake static body keeps its pairs in the narrow phase.
        struct Waker : btBroadphaseAabbCallback
        {
            bool process(const btBroadphaseProxy* proxy) override
            {
                auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
                if (!object->isStaticOrKinematicObject()) object->activate(true);
                return true;
            }
        };
    }

    void NewtonDynamicsSimulation::NoteLeftBox(const btVector3& low, const btVector3& high)
    {
        // JoinPending keeps the room: a body in the world leaves it at most once until the next join.
        Debug::Assert(leftboxes.size() < leftboxes.capacity());
        leftboxes.push_back({{low.x(), low.y(), low.z()}, {high.x(), high.y(), high.z()}});
    }

    void NewtonDynamicsSimulation::WakeBodiesIn(const btVector3& low, const btVector3& high)
    {
        Waker waker;
        broadphase->aabbTest(low, high, waker);
    }

    void NewtonDynamicsSimulation::JoinPending()
    {
        LibraryHeap::Reserve();
        // What the bodies that left held or touched wakes first; their boxes stay noted until it has.
        for (const LeftBox& box : leftboxes)
            WakeBodiesIn(btVector3(box.low[0], box.low[1], box.low[2]), btVector3(box.high[0], box.high[1], box.high[2]));
        leftboxes.clear();
        if (firstpending) JoinWaiting();
        // A world that has lost half the bodies its solver's lists were made for gives back what it
        // no longer needs (see GiveBackRoom): memory a crowd took is had again without waiting for
        // it to run out. Its own lists only: the heaps' free blocks wait for a reserve that finds
        // no room (LibraryHeap::GiveBack), whose walk of every free block in every pool would make
        // each release cost more the more the world had held.
        int held = dynamicsworld->getNumCollisionObjects();
        if (held > solverbodies) solverbodies = held;
        else if (held * 2 < solverbodies) GiveBackRoom();
    }

    void NewtonDynamicsSimulation::JoinWaiting()
    {
        // Moved bodies first, in order; the bodies to join are gathered. Each library call stands
        // after the reserve is whole, and a body leaves the list only once its call is done.
        joiningbodies.clear();
        for (NewtonDynamicsBody* body = firstpending; body;)
        {
            NewtonDynamicsBody* next = body->nextpending;
            if (body->Joining())
            {
                joiningbodies.push_back(body);
            }
            else
            {
                LibraryHeap::Reserve();
                body->Join(dynamicsworld);
            }
            body = next;
        }
        size_t count = joiningbodies.size();
        // Room to note the box of each body in the world once these have joined (see leftboxes).
        size_t inworld = size_t(dynamicsworld->getNumCollisionObjects()) + count;
        if (leftboxes.capacity() < inworld) leftboxes.reserve(std::max(inworld, 2 * leftboxes.capacity()));
        size_t runs = (count + JoinRun - 1) / JoinRun;
        int bits = 0;
        while ((size_t(1) << bits) < runs) ++bits;
        for (size_t i = 0; i < (size_t(1) << bits); ++i)
        {
            size_t run = Reversed(i, bits);
            if (run >= runs) continue;
            for (size_t at = run * JoinRun; at < count && at < (run + 1) * JoinRun; ++at)
            {
                LibraryHeap::Reserve();
                joiningbodies[at]->Join(dynamicsworld);
            }
        }
        joiningbodies.clear();
        joinedsincebalance += int(count);
        if (joinedsincebalance >= BalanceAfter && joinedsincebalance * 4 >= dynamicsworld->getNumCollisionObjects())
        {
            // The rebuild takes its leaves out of the tree before it lays them out again: it starts
            // only with room for its lists beside the reserve, so that it never stops halfway.
            LibraryHeap::Reserve(size_t(dynamicsworld->getNumCollisionObjects()) * 3 * sizeof(void*));
            for (btDbvt& tree : static_cast<btDbvtBroadphase*>(broadphase)->m_sets) tree.optimizeTopDown(BottomUpLeaves);
            joinedsincebalance = 0;
        }
    }

    void NewtonDynamicsSimulation::GiveBackRoom()
    {
        // The solver keeps its lists as large as the most crowded step needed (some 500 bytes for
        // each contact): a new one starts without them, and the steps grow them again as they need.
        // Not while the world holds half as many bodies as then, whose next step would need as much
        // again at once.
        int held = dynamicsworld->getNumCollisionObjects();
        if (stepping == this || solverbodies < GiveBackFrom || held * 2 >= solverbodies) return;
        solverbodies = held;
        btSequentialImpulseConstraintSolver* fresh = nullptr;
        try
        {
            fresh = new btSequentialImpulseConstraintSolver;
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
        dynamicsworld->setConstraintSolver(fresh);
        delete solver;
        solver = fresh;
        dynamicsworld->getSimulationIslandManager()->getUnionFind().Free();
    }

    void NewtonDynamicsSimulation::GiveBackEveryRoom()
    {
        for (NewtonDynamicsSimulation* simulation = firstsimulation; simulation; simulation = simulation->nextsimulation)
            simulation->GiveBackRoom();
    }

    void NewtonDynamicsSimulation::SetThreadCount(int count)
    {
        if (count >= 1 && count <= GetMaxThreads()) threadcount = count;
    }

    namespace
    {
        // The nearest visible body that the type responds to, with its triangle on a mesh.
        struct WorldRay : btCollisionWorld::ClosestRayResultCallback
        {
            int collisiontype;
            int triangle = -1;
            WorldRay(const btVector3& from, const btVector3& to, int type) : ClosestRayResultCallback(from, to), collisiontype(type) {}
            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
                NewtonDynamicsBody* body = BodyOf(object);
                if (!body || !body->entity || body->entity->Hidden() || NewtonDynamicsShape::IgnoresRays(object)) return false;
                if (collisiontype == 0) return true;
                return body->driver->GetCollisionResponse(collisiontype, body->entity->GetCollisionType()) == Collision::Collide;
            }
            btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
            {
                triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
                return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
            }
        };
    }

    bool NewtonDynamicsSimulation::RayCast(const Vec3& p0, const Vec3& p1, PickInfo* pick, int collisiontype)
    {
        JoinPending();
        WorldRay ray(ToLibrary(p0), ToLibrary(p1), collisiontype);
        dynamicsworld->rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
        if (!ray.hasHit()) return false;
        if (pick)
        {
            pick->position = FromLibrary(ray.m_hitPointWorld);
            pick->normal = FromLibrary(ray.m_hitNormalWorld);
            pick->entity = BodyOf(ray.m_collisionObject)->entity;
            pick->triangle = ray.triangle;
            pick->mat = pick->entity->GetMatrix(true);
        }
        return true;
    }

    double NewtonDynamicsSimulation::GetFraction() { return (double(Time::GetCurrent()) - laststeptime) / StepMilliseconds; }

    void NewtonDynamicsSimulation::Update()
    {
        // Bodies made or deleted since join or leave the world by the next update at the latest.
        JoinPending();
        if (world && world->physicspaused) return;
        double now = double(Time::GetCurrent());
        if (laststeptime == 0.0) laststeptime = now;
        double elapsed = now - laststeptime;
        int steps = int(std::floor(elapsed / StepMilliseconds));
        if (steps > 0)
        {
            // Every body that one of the update's steps moved is placed, not only those of its last
            // step: a body that falls and sleeps within a long update would stay where it was drawn.
            ForgetMovedBodies();
            // The update covers its time however its steps end: one that a script's error or memory
            // ends is not stepped again by the next update, which would catch up every failed
            // update at once.
            SetBack covered([this, now, elapsed, steps] { laststeptime = now - (elapsed - steps * StepMilliseconds); });
            for (int i = 0; i < steps; ++i) RunStep();
        }
        Interpolate(false);
        // Walkers that rested through the update keep their placement.
        for (NewtonDynamicsCharacterController* controller : controllers)
        {
            if (controller->idle) controller->settled = true;
        }
    }

    void NewtonDynamicsSimulation::Step()
    {
        ForgetMovedBodies();
        RunStep();
    }

    void NewtonDynamicsSimulation::ForgetMovedBodies()
    {
        for (NewtonDynamicsBody* body : movedbodies)
        {
            if (body) body->moved = false;
        }
        movedbodies.clear();
    }

    void NewtonDynamicsSimulation::RunStep()
    {
        RunPhysicsCallbacks();
        StepLibrary();
        PostStep();
    }

    void NewtonDynamicsSimulation::RunPhysicsCallbacks()
    {
        stepcounter += 1;
        if (!world) return;
        // The crowd moves first; walkers follow their agents after the library step.
        if (world->navmesh && !world->navmesh->agents.empty()) world->navmesh->Update(StepSeconds);
        EntityList& list = world->updatephysicslist;
        for (auto it = list.begin(); it != list.end();)
        {
            Entity* entity = *it;
            if (entity->GetRefCount() == 0)
            {
                ++it;
                continue;
            }
            // Held across its script, which may release it, and let go however the call ends.
            Held<Entity> held;
            held.Set(entity);
            bool ok = entity->CallFunction("UpdatePhysics");
            bool hooked = entity->GetRefCount() > 1 && entity->CallHooksOf(Entity::UpdatePhysicsHook);
            // The entity may have left the list during its own call.
            auto next = std::next(it);
            if (!hooked && !ok && entity->onupdatephysicslist)
            {
                entity->onupdatephysicslist = false;
                next = list.erase(entity->updatephysicsentry);
            }
            it = next;
        }
        ProcessDeletions();
    }

    void NewtonDynamicsSimulation::ProcessDeletions()
    {
        for (Object* object : deletequeue) delete object;
        deletequeue.clear();
        if (driver)
        {
            for (int& count : driver->collisioncounts) count = 0;
        }
    }

    void NewtonDynamicsSimulation::StepLibrary()
    {
        LibraryHeap::Reserve();
        JoinPending();
        btAlignedObjectArray<btRigidBody*>& bodies = dynamicsworld->getNonStaticRigidBodies();
        for (int i = 0; i < bodies.size(); ++i)
        {
            // Sleeping bodies hold no forces: adding one wakes them.
            if (!bodies[i]->isActive()) continue;
            if (NewtonDynamicsBody* body = BodyOf(bodies[i])) body->ApplyForces(bodies[i]);
        }
        for (NewtonDynamicsJoint* joint : joints) joint->PreStep();
        for (NewtonDynamicsVehicle* vehicle : vehicles) vehicle->UpdateAction(StepSeconds);
        triggerpairs.clear();
        {
            // A step that runs out of memory ends by a throw: the simulation must not stay current.
            SetFor<NewtonDynamicsSimulation*> current(stepping, this);
            dynamicsworld->stepSimulation(StepSeconds, 0, StepSeconds);
        }
        RecordContacts();
    }

    void NewtonDynamicsSimulation::RecordContacts()
    {
        if (!driver) return;
        // Records come from the touching points of each manifold (at most four a pair); the speed
        // is the closing speed along the normal before the solver ran. Without a listening body
        // anywhere there is nothing to record, and the manifolds are not walked.
        int count = NewtonDynamicsBody::listeningbodies > 0 ? dispatcher->getNumManifolds() : 0;
        for (int m = 0; m < count; ++m)
        {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            if (manifold->getNumContacts() == 0) continue;
            // Pairs that no script or hook hears about are not recorded; nor are resting pairs of a
            // hidden entity, whose contacts the near callback left in place. Decided on the flags
            // the library objects carry: most pairs are passed over without our bodies.
            int flagsA = NewtonDynamicsBody::EntityFlags(manifold->getBody0());
            int flagsB = NewtonDynamicsBody::EntityFlags(manifold->getBody1());
            if (!(flagsA & flagsB & NewtonDynamicsBody::AttachedFlag)) continue;
            if (!((flagsA | flagsB) & NewtonDynamicsBody::ListeningFlag)) continue;
            if ((flagsA | flagsB) & NewtonDynamicsBody::HiddenFlag) continue;
            NewtonDynamicsBody* a = BodyOf(manifold->getBody0());
            NewtonDynamicsBody* b = BodyOf(manifold->getBody1());
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (point.getDistance() > 0.001f) continue;
                // The normal points from the second body to the first.
                Vec3 normal = FromLibrary(point.m_normalWorldOnB);
                Vec3 position = FromLibrary(point.getPositionWorldOnB());
                float speed = (b->velocity[0] - a->velocity[0]) * normal.x + (b->velocity[1] - a->velocity[1]) * normal.y +
                              (b->velocity[2] - a->velocity[2]) * normal.z;
                driver->AddCollision(a, b, position, normal, 0, speed);
            }
        }
        for (auto& pair : triggerpairs)
        {
            if (!pair.first->librarybody || !pair.second->librarybody) continue;
            TouchResult result;
            dynamicsworld->contactPairTest(pair.first->librarybody, pair.second->librarybody, result);
            if (!result.touching) continue;
            driver->AddCollision(pair.first, pair.second, Vec3(), Vec3(), 0, 0);
            pair.first->triggered = pair.second->triggered = true;
        }
        triggerpairs.clear();
    }

    void NewtonDynamicsSimulation::PostStep()
    {
        // A walker may leave the list during its step (its entity released by a script): walk a copy.
        std::vector<NewtonDynamicsCharacterController*> walkers(controllers.begin(), controllers.end());
        for (NewtonDynamicsCharacterController* controller : walkers) controller->UpdateNavigation();
        for (NewtonDynamicsVehicle* vehicle : vehicles)
        {
            if (vehicle->built) vehicle->CopyTires();
        }
        DispatchCollisions();
        CopyMovedBodies();
        // What the collision scripts released goes once the moved bodies are read.
        for (Object* object : deletequeue) delete object;
        deletequeue.clear();
        laststeptime = double(Time::GetCurrent());
    }

    void NewtonDynamicsSimulation::DispatchCollisions()
    {
        if (driver)
        {
            // The records point at bodies, and every Collision function or hook may release either
            // entity (or the world): deletion waits until the dispatch is over. A dispatch that a
            // script's call fails ends there: the records left are dropped (and their bodies no
            // longer marked) while every body still stands.
            System::GCSuspension suspended;
            bool finished = false;
            SetBack dropped([this, &finished] {
                if (finished) return;
                for (int t = 0; t < PhysicsDriver::MaxThreads; ++t)
                {
                    for (int r = 0; r < driver->collisioncounts[t]; ++r)
                    {
                        const Collision& record = driver->collisionbuffers[t][r];
                        for (Body* body : {record.first, record.second})
                            static_cast<NewtonDynamicsBody*>(body)->triggered = false;
                    }
                    driver->collisioncounts[t] = 0;
                }
            });
            for (int t = 0; t < PhysicsDriver::MaxThreads; ++t)
            {
                for (int r = 0; r < driver->collisioncounts[t]; ++r)
                {
                    // Scripts cannot record during dispatch: the buffer stays as it is.
                    const Collision& record = driver->collisionbuffers[t][r];
                    Debug::Assert(record.first->entity && record.second->entity);
                    Entity* a = record.first->entity;
                    Entity* b = record.second->entity;
                    if (a->GetRefCount() == 0 || b->GetRefCount() == 0) continue;
                    a->CallCollision(b, record.position, record.normal, record.speed);
                    if (b->GetRefCount() > 0 && a->GetRefCount() > 0)
                        b->CallCollision(a, record.position, record.normal, record.speed);
                    if (a->GetRefCount() > 0) a->CallCollisionHooks(b, record.position, record.normal, record.speed);
                    Vec3 negated = record.normal * -1.0f;
                    if (b->GetRefCount() > 0) b->CallCollisionHooks(a, record.position, negated, record.speed);
                    for (Body* body : {record.first, record.second})
                        static_cast<NewtonDynamicsBody*>(body)->triggered = false;
                }
            }
            finished = true;
            suspended.Resume();
        }
    }

    void NewtonDynamicsSimulation::CopyMovedBodies()
    {
        btAlignedObjectArray<btRigidBody*>& bodies = dynamicsworld->getNonStaticRigidBodies();
        for (int i = 0; i < bodies.size(); ++i)
        {
            btRigidBody* library = bodies[i];
            if (library->isKinematicObject()) continue;
            // A body asleep since before this step did not move. The library body carries a copy of
            // the cached sleep state, so that sleeping bodies are passed over without reading ours.
            if (!library->isActive() && library->getUserIndex2() != 0) continue;
            NewtonDynamicsBody* body = BodyOf(library);
            if (!body || body->stepstamp == stepcounter) continue;
            // Every active body passes here each step: values are written in place, and only what
            // is read later (the velocity for contacts, the translation and rotation for interpolation).
            const btVector3& v = library->getLinearVelocity();
            body->velocity[0] = v.x(), body->velocity[1] = v.y(), body->velocity[2] = v.z();
            body->stepstamp = stepcounter;
            body->asleep = !library->isActive();
            if (body->shownstill && !NewtonDynamicsBody::Still(library)) body->shownstill = false;
            library->setUserIndex2(body->asleep ? 1 : 0);
            if (!body->entity) continue;
            if (!body->moved)
            {
                movedbodies.push_back(body);
                body->moved = true;
                body->movedslot = movedbodies.size() - 1;
            }
            const btTransform& transform = library->getWorldTransform();
            const btMatrix3x3& basis = transform.getBasis();
            const btVector3& origin = transform.getOrigin();
            for (int c = 0; c < 3; ++c) body->previoustranslation[c] = body->steptranslation[c];
            for (int c = 0; c < 4; ++c) body->previousrotation[c] = body->steprotation[c];
            body->steptranslation[0] = origin.x(), body->steptranslation[1] = origin.y(), body->steptranslation[2] = origin.z();
            Rows rows = {{basis[0].x(), basis[1].x(), basis[2].x()}, {basis[0].y(), basis[1].y(), basis[2].y()},
                         {basis[0].z(), basis[1].z(), basis[2].z()}};
            Quat q;
            MatrixRules::ReadQuaternion(rows, q);
            body->steprotation[0] = q.x, body->steprotation[1] = q.y, body->steprotation[2] = q.z, body->steprotation[3] = q.w;
            body->matrixfromstep = true;
        }
    }

    void NewtonDynamicsSimulation::Interpolate(bool clearmoved)
    {
        double fraction = GetFraction();
        for (size_t i = movedbodies.size(); i-- > 0;)
        {
            // The bodies and entities a few places on are fetched while this one is placed.
            if (i >= BodiesAhead)
            {
                if (NewtonDynamicsBody* next = movedbodies[i - BodiesAhead]) PrefetchBody(next);
            }
            if (i >= EntitiesAhead)
            {
                NewtonDynamicsBody* next = movedbodies[i - EntitiesAhead];
                if (next && next->entity) PrefetchPlacement(next->entity);
            }
            NewtonDynamicsBody* body = movedbodies[i];
            if (!body) continue;
            if (clearmoved) body->moved = false;
            if (body->entity && body->entity->physicsmode == Entity::RigidBodyPhysics)
                body->entity->UpdatePhysicsInterpolation(fraction);
        }
        for (NewtonDynamicsCharacterController* controller : controllers)
        {
            if (controller->entity && controller->entity->physicsmode == Entity::CharacterPhysics && !controller->settled)
                controller->entity->UpdatePhysicsInterpolation(fraction);
        }
        if (clearmoved) movedbodies.clear();
    }
}
