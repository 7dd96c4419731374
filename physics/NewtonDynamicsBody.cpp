// Bodies over Bullet rigid bodies: built from the entity's shape, given mass, forces and velocities,
// with gravity applied per body (the library world has none).
#include "physics/NewtonDynamicsBody.h"

#include "core/AddressChecks.h"
#include "core/Debug.h"
#include "core/Room.h"
#include "core/SetBack.h"
#include "core/SlotBlocks.h"
#include "math/Math.h"
#include "physics/LibraryHeap.h"
#include "physics/LibraryMath.h"
#include "physics/NewtonDynamicsJoint.h"
#include "physics/NewtonDynamicsShape.h"
#include "physics/NewtonDynamicsSimulation.h"
#include "scene/Entity.h"
#include "scene/World.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

namespace Morvantis
{
    namespace
    {
        NewtonDynamicsSimulation* Owner(Simulation* simulation) { return static_cast<NewtonDynamicsSimulation*>(simulation); }

        // What a library body's block keeps after the body: its place in the world's list of dynamic
        // bodies (-1 outside it).
        struct BlockTail
        {
            int dynamicslot;
        };

        BlockTail& TailOf(btRigidBody* body)
        {
            return *reinterpret_cast<BlockTail*>(reinterpret_cast<char*>(body) + sizeof(btRigidBody));
        }

        // Blocks of one size cut from large chunks. A step walks every body, ours and the library's:
        // kept together they share pages and cache lines, where one by one they would lie between
        // the entities made with them. Bodies are made and freed on the main thread only.
        class BlockPool
        {
        public:
            // The giver gives back this pool's chunks of free blocks (GiveBack) where the physics heap
            // finds no room for its reserve; it is added once the pool is made, so it never makes one.
            BlockPool(size_t size, void (*giver)()) : size((size + Alignment - 1) / Alignment * Alignment)
            {
                LibraryHeap::AddRoomGiver(giver);
            }

            void* Take()
            {
                PooledAllocation();
                // Under AddressSanitizer each body is a block of its own, so that its uses are checked.
#ifdef MORVANTIS_ADDRESS_CHECKS
                return ::operator new(size, std::align_val_t(Alignment));
#endif
                if (!free) Grow();
                void* block = free;
                free = *static_cast<void**>(block);
                return block;
            }

            void Give(void* block)
            {
#ifdef MORVANTIS_ADDRESS_CHECKS
                return ::operator delete(block, std::align_val_t(Alignment));
#endif
                *static_cast<void**>(block) = free;
                free = block;
            }

            // Frees the chunks all of whose blocks are free (a crowded world that has gone leaves
            // them between the blocks still in use), and links the free blocks again without theirs.
            // Without room for its counts it gives back nothing.
            void GiveBack()
            {
                if (chunks.empty()) return;
                std::vector<unsigned> counts;
                try
                {
                    counts.assign(chunks.size(), 0);
                }
                catch (const std::bad_alloc&)
                {
                    return;
                }
                std::sort(chunks.begin(), chunks.end(), std::less<void*>());
                auto chunkof = [this](void* block) {
                    return size_t(std::upper_bound(chunks.begin(), chunks.end(), block, std::less<void*>()) - chunks.begin()) - 1;
                };
                for (void* block = free; block; block = *static_cast<void**>(block)) ++counts[chunkof(block)];
                void** link = &free;
                while (void* block = *link)
                {
                    if (counts[chunkof(block)] == BlocksPerChunk) *link = *static_cast<void**>(block);
                    else link = static_cast<void**>(block);
                }
                size_t kept = 0;
                for (size_t i = 0; i < chunks.size(); ++i)
                {
                    if (counts[i] == BlocksPerChunk) std::free(chunks[i]);
                    else chunks[kept++] = chunks[i];
                }
                chunks.resize(kept);
            }

        private:
            static constexpr size_t Alignment = 64;
            static constexpr size_t BlocksPerChunk = 128;
            size_t size;
            void* free = nullptr;
            // Chunks stay until GiveBack finds all their blocks free: a block may be freed after any
            // owner of the pool.
            std::vector<void*> chunks;

            void Grow()
            {
                // Room in the list first: a chunk is never lost to a failed push.
                MakeRoom(chunks);
                void* chunk = std::aligned_alloc(Alignment, size * BlocksPerChunk);
                if (!chunk) throw std::bad_alloc();
                chunks.push_back(chunk);
                // Handed out in address order.
                for (size_t i = BlocksPerChunk; i-- > 0;) Give(static_cast<char*>(chunk) + i * size);
            }
        };

        BlockPool& LibraryBodies();
        BlockPool& Bodies();

        void GiveBackLibraryBodies() { LibraryBodies().GiveBack(); }
        void GiveBackBodies() { Bodies().GiveBack(); }

        // Never destroyed: bodies may be freed during the exit of the process.
        BlockPool& LibraryBodies()
        {
            static BlockPool* pool = new BlockPool(sizeof(btRigidBody) + sizeof(BlockTail), GiveBackLibraryBodies);
            return *pool;
        }

        BlockPool& Bodies()
        {
            static BlockPool* pool = new BlockPool(sizeof(NewtonDynamicsBody), GiveBackBodies);
            return *pool;
        }

        // The world's list of dynamic bodies, kept with each body's place in it, so that a body leaves
        // it as the world's removeRigidBody has it (the last one takes its place) without a search.
        void AddToWorld(btDiscreteDynamicsWorld* library, btRigidBody* body)
        {
            library->addRigidBody(body);
            TailOf(body).dynamicslot = body->isStaticObject() ? -1 : library->getNonStaticRigidBodies().size() - 1;
        }

        // Wakes the moving bodies at the ends of the body's joints: a box that hangs below it is
        // held by the joint, not by anything its box touches. Allocates nothing.
        void WakeJointed(btRigidBody* body)
        {
            for (int i = 0; i < body->getNumConstraintRefs(); ++i) NewtonDynamicsJoint::WakeEnds(body->getConstraintRef(i));
        }

        // Allocates nothing: a destructor's way out of the world. The box the body leaves is noted,
        // so that what rested on it or touched it wakes at the next join; what hangs from it on a
        // joint wakes now.
        void RemoveFromWorld(NewtonDynamicsSimulation* owner, btRigidBody* body)
        {
            btVector3 low, high;
            owner->broadphase->getAabb(body->getBroadphaseHandle(), low, high);
            owner->NoteLeftBox(low, high);
            WakeJointed(body);
            btDiscreteDynamicsWorld* library = owner->dynamicsworld;
            int slot = TailOf(body).dynamicslot;
            if (slot >= 0)
            {
                btAlignedObjectArray<btRigidBody*>& list = library->getNonStaticRigidBodies();
                Debug::Assert(slot < list.size() && list[slot] == body);
                list.swap(slot, list.size() - 1);
                TailOf(list[slot]).dynamicslot = slot;
                list.pop_back();
                TailOf(body).dynamicslot = -1;
            }
            library->btCollisionWorld::removeCollisionObject(body);
        }

        btRigidBody* NewLibraryBody(const btRigidBody::btRigidBodyConstructionInfo& info)
        {
            btRigidBody* body = new (LibraryBodies().Take()) btRigidBody(info);
            TailOf(body).dynamicslot = -1;
            return body;
        }

        bool Listening(const btCollisionObject* object)
        {
            int flags = object->getUserIndex3();
            return flags > 0 && (flags & NewtonDynamicsBody::ListeningFlag);
        }

        void DeleteLibraryBody(btRigidBody* body)
        {
            if (Listening(body)) --NewtonDynamicsBody::listeningbodies;
            body->~btRigidBody();
            LibraryBodies().Give(body);
        }
    }

    void* NewtonDynamicsBody::operator new(size_t size)
    {
        if (size != sizeof(NewtonDynamicsBody)) return ::operator new(size);
        return Bodies().Take();
    }

    void NewtonDynamicsBody::operator delete(void* block, size_t size)
    {
        if (!block) return;
        if (size != sizeof(NewtonDynamicsBody)) return ::operator delete(block);
        Bodies().Give(block);
    }

    int NewtonDynamicsBody::listeningbodies = 0;

    NewtonDynamicsBody::NewtonDynamicsBody() {}

    NewtonDynamicsBody::~NewtonDynamicsBody()
    {
        NewtonDynamicsSimulation* owner = Owner(simulation);
        // Its slot empties rather than closing up: the list may be walked while we go.
        if (moved && owner) owner->movedbodies[movedslot] = nullptr;
        if (librarybody)
        {
            librarybody->setUserPointer(nullptr);
            Debug::Assert(world != nullptr);
            DropLibraryBody();
        }
        DestroyCollision();
    }

    void NewtonDynamicsBody::DropLibraryBody()
    {
        Unpend();
        if (librarybody->getBroadphaseHandle()) RemoveFromWorld(Owner(simulation), librarybody);
        DeleteLibraryBody(librarybody);
        librarybody = nullptr;
        // What was kept, and what waited for it, went with the library body.
        kept = velocitywaits = omegawaits = shownstill = false;
    }

    void NewtonDynamicsBody::MarkPending()
    {
        NewtonDynamicsSimulation* owner = Owner(simulation);
        if (pending || !owner || !librarybody) return;
        pending = true;
        previouspending = owner->lastpending;
        nextpending = nullptr;
        if (owner->lastpending) owner->lastpending->nextpending = this;
        else owner->firstpending = this;
        owner->lastpending = this;
    }

    void NewtonDynamicsBody::Unpend()
    {
        if (!pending) return;
        NewtonDynamicsSimulation* owner = Owner(simulation);
        if (previouspending) previouspending->nextpending = nextpending;
        else owner->firstpending = nextpending;
        if (nextpending) nextpending->previouspending = previouspending;
        else owner->lastpending = previouspending;
        previouspending = nextpending = nullptr;
        pending = false;
    }

    void NewtonDynamicsBody::LeaveWorld()
    {
        if (!librarybody || !librarybody->getBroadphaseHandle()) return;
        RemoveFromWorld(Owner(simulation), librarybody);
        MarkPending();
    }

    bool NewtonDynamicsBody::Joining() { return librarybody && !librarybody->getBroadphaseHandle(); }

    void NewtonDynamicsBody::Join(btDiscreteDynamicsWorld* library)
    {
        if (Joining())
        {
            AddToWorld(library, librarybody);
            // Made, or back with a new shape, scale or mass: a moving body starts awake, however
            // long it slept before.
            if (!librarybody->isStaticOrKinematicObject()) librarybody->activate(true);
        }
        else if (librarybody)
        {
            // Moved, or changed in what it collides with: what touched it where it stood and what
            // it touches now wake, and so do the bodies jointed to it. A walker's body follows its
            // walker each step and only meets bodies to wake the walker (see the simulation): it
            // wakes nothing.
            bool walker = entity && entity->physicsmode == Entity::CharacterPhysics;
            if (!walker) WakeAround();
            library->updateSingleAabb(librarybody);
            if (!walker)
            {
                WakeAround();
                WakeJointed(librarybody);
            }
            // A moving body wakes; a kept one stays out of the simulation. A static one sleeps:
            // awake, it would keep every pair with a sleeping body in the narrow phase, step after step.
            if (!kept)
            {
                if (librarybody->isStaticObject()) librarybody->forceActivationState(ISLAND_SLEEPING);
                else librarybody->activate(true);
            }
        }
        Unpend();
    }

    void NewtonDynamicsBody::WakeAround()
    {
        NewtonDynamicsSimulation* owner = Owner(simulation);
        btVector3 low, high;
        owner->broadphase->getAabb(librarybody->getBroadphaseHandle(), low, high);
        owner->WakeBodiesIn(low, high);
    }

    void NewtonDynamicsBody::DestroyCollision()
    {
        for (btCollisionShape* collision : ownedcollisions) NewtonDynamicsShape::DeleteCollision(collision);
        ownedcollisions.clear();
        librarycollision = nullptr;
    }

    bool NewtonDynamicsBody::NeedsBody() { return mass > 0 || shape != nullptr || (entity && !entity->joints.empty()); }

    void NewtonDynamicsBody::Rebuild()
    {
        Shape* held = shape;
        if (held) held->AddRef();
        rebuilding = true;
        // Set back however Build ends: a throw from it keeps neither the reference nor the mode.
        SetBack rebuilt([this, held] {
            if (held) held->Release();
            rebuilding = false;
        });
        Build(held, matrix);
    }

    void NewtonDynamicsBody::EnsureBuilt()
    {
        if ((!librarybody && NeedsBody()) || (librarybody && !NeedsBody())) Rebuild();
        Debug::Assert(librarybody != nullptr);
    }

    void NewtonDynamicsBody::Build(Shape* newshape, const Mat4&)
    {
        if (newshape == shape && !rebuilding) return;
        LibraryHeap::Reserve();
        // The new collisions and the library body are made aside, before anything changes: a
        // failed allocation deletes what it made and leaves the body on its old collisions.
        NewtonDynamicsShape* source = static_cast<NewtonDynamicsShape*>(newshape);
        std::vector<btCollisionShape*> made;
        made.reserve((source ? source->collisions.size() : 0) + 1);
        btCollisionShape* madecollision = nullptr;
        btRigidBody* madebody = nullptr;
        bool whole = false;
        SetBack unmade([&] {
            if (whole) return;
            for (btCollisionShape* collision : made) NewtonDynamicsShape::DeleteCollision(collision);
            if (madebody) DeleteLibraryBody(madebody);
        });
        if (source && !source->collisions.empty())
        {
            if (source->collisions.size() == 1)
            {
                bool owned = false;
                madecollision = source->Build(scale, 0, owned);
                if (owned) made.push_back(madecollision);
            }
            else
            {
                btCompoundShape* compound = new btCompoundShape(true, int(source->collisions.size()));
                made.push_back(compound);
                madecollision = compound;
                btTransform identity;
                identity.setIdentity();
                for (int i = 0; i < int(source->collisions.size()); ++i)
                {
                    bool owned = false;
                    btCollisionShape* part = source->Build(scale, i, owned);
                    if (owned) made.push_back(part);
                    compound->addChildShape(identity, part);
                }
            }
        }
        else if (mass > 0 || newshape || (entity && !entity->joints.empty()))
        {
            madecollision = new btEmptyShape;
            made.push_back(madecollision);
        }
        if (madecollision && !librarybody)
        {
            btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, madecollision);
            madebody = NewLibraryBody(info);
        }
        whole = true;

        if (newshape) newshape->AddRef();
        if (shape) shape->Release();
        shape = newshape;
        std::vector<btCollisionShape*> oldowned;
        oldowned.swap(ownedcollisions);
        ownedcollisions.swap(made);
        librarycollision = madecollision;
        if (!librarycollision)
        {
            // Nothing to collide with and no mass: no library body.
            if (librarybody) DropLibraryBody();
            for (btCollisionShape* collision : oldowned) NewtonDynamicsShape::DeleteCollision(collision);
            return;
        }

        bool created = false;
        if (!librarybody)
        {
            librarybody = madebody;
            librarybody->setUserPointer(this);
            // The simulation reads the cached sleep state, the collision type and whether an entity
            // is attached from here, beside the library's own state (see the simulation).
            librarybody->setUserIndex2(asleep ? 1 : 0);
            librarybody->setUserIndex(collisiontype);
            RefreshEntityState();
            librarybody->setRestitution(elasticity);
            librarybody->setFriction(staticfriction);
            librarybody->setLinearVelocity(btVector3(0, 0, 0));
            created = true;
        }
        else
        {
            // A new collision needs new pairs: the library drops the old ones with the body, which
            // joins again.
            LeaveWorld();
        }
        librarybody->setCollisionShape(librarycollision);
        // Characters and kinematic entities are moved by us, never by the solver.
        bool kinematic = entity && (entity->physicsmode == Entity::CharacterPhysics || entity->physicsmode == Entity::KinematicPhysics);
        int flags = librarybody->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
        librarybody->setCollisionFlags(kinematic ? flags | btCollisionObject::CF_KINEMATIC_OBJECT : flags);
        // A kept body stays kept (see Keep), unless we move it now.
        if (kinematic) kept = velocitywaits = omegawaits = false;
        librarybody->forceActivationState(kinematic ? DISABLE_DEACTIVATION : kept ? DISABLE_SIMULATION : ACTIVE_TAG);
        for (btCollisionShape* collision : oldowned) NewtonDynamicsShape::DeleteCollision(collision);

        // The mass is given while the body is out of the world, which it then joins once, with
        // the filters and lists its mass decides: at the next call that reads or steps the world,
        // so that a place and a mass given next change nothing there.
        float m = mass;
        mass = m + 1;
        if (entity && entity->physicsmode == Entity::CharacterPhysics) m = 10;
        if (explicitmass) SetMass(m, centerofmass.x, centerofmass.y, centerofmass.z, inertia.x, inertia.y, inertia.z);
        else SetMass(m);
        SetSweptCollisionMode(sweptmode);
        if (created && entity) SetMatrix(entity->GetMatrix(true), entity->GetQuaternion(true));
        MarkPending();
    }

    void NewtonDynamicsBody::ApplyMass(float value, const Vec3* explicitinertia)
    {
        if (!librarybody) return;
        LibraryHeap::Reserve();
        btVector3 local(0, 0, 0);
        bool kinematic = librarybody->isKinematicObject();
        float dynamicmass = kinematic ? 0 : std::max(0.0f, value);
        // A body that moves for the first time while hidden, before any step, is kept where it was
        // made, as one hidden after its mass is: made under a hidden parent, copied from a hidden
        // entity, read hidden from a map, or given its mass after it was hidden.
        if (!kept && dynamicmass > 0 && !Stepped() && (EntityFlags(librarybody) & HiddenFlag) && Still(librarybody)) HoldStill();
        // A kept body is static to the library until it is shown (see Keep).
        float librarymass = kept ? 0 : dynamicmass;
        if (librarymass > 0)
        {
            if (explicitinertia)
                local = ToLibrary(*explicitinertia) * librarymass;
            else if (librarycollision && librarycollision->getShapeType() != EMPTY_SHAPE_PROXYTYPE &&
                     !librarycollision->isConcave())
                librarycollision->calculateLocalInertia(librarymass, local);
            // A collision without volume gets a small inertia on each axis.
            if (local.isZero()) local = btVector3(0.001f, 0.001f, 0.001f) * librarymass;
        }
        // Out of the world, or in it and static or dynamic as before, the body changes in place.
        // Only a change between the two moves it: the world keeps its dynamic bodies in a list of
        // their own and filters the pairs of static ones. It leaves, and joins again with its new
        // mass at the next call that reads or steps the world. A dynamic body kept or let go stays
        // in the list, as it is: a body that joins again loses its contacts, and sinks a step into
        // what it rested on.
        bool listed = TailOf(librarybody).dynamicslot >= 0;
        if (librarybody->getBroadphaseHandle() && listed != (dynamicmass > 0)) LeaveWorld();
        librarybody->setMassProps(librarymass, local);
        librarybody->updateInertiaTensor();
        if (librarymass > 0) librarybody->activate(true);
    }

    void NewtonDynamicsBody::SetMass(float value)
    {
        if (value == mass && !explicitmass) return;
        explicitmass = false;
        mass = value;
        centerofmass = Vec3();
        if ((!librarybody && NeedsBody()) || (librarybody && !NeedsBody())) Rebuild();
        if (!librarybody) return;
        ApplyMass(value, nullptr);
    }

    void NewtonDynamicsBody::SetMass(float value, float cx, float cy, float cz, float ix, float iy, float iz)
    {
        centerofmass = Vec3(cx, cy, cz);
        inertia = Vec3(ix, iy, iz);
        explicitmass = true;
        mass = value;
        if ((!librarybody && NeedsBody()) || (librarybody && !NeedsBody())) Rebuild();
        if (!librarybody) return;
        ApplyMass(value, &inertia);
    }

    void NewtonDynamicsBody::SetScale(const Vec3& value)
    {
        if (value == scale) return;
        scale = value;
        if (librarybody || NeedsBody()) Rebuild();
    }

    void NewtonDynamicsBody::SetMatrix(const Mat4& m, const Quat& q)
    {
        // The place is the one the body keeps (see Body::SetMatrix). The world brings the box up to
        // date at its next call: a release that moves kids reaches nothing of the library here.
        btTransform transform = ToLibrary(m.Normalize());
        Body::SetMatrix(m, q);
        matrixfromstep = false;
        if (!librarybody) return;
        librarybody->setWorldTransform(transform);
        librarybody->setInterpolationWorldTransform(transform);
        MarkPending();
    }

    Mat4 NewtonDynamicsBody::GetMatrix()
    {
        // Steps copy only what interpolation reads: the rest of a stepped body's matrix is the
        // library's, which no later step has changed without copying again.
        return matrixfromstep && librarybody ? FromLibrary(librarybody->getWorldTransform()) : matrix;
    }

    void NewtonDynamicsBody::Wake()
    {
        if (librarybody) librarybody->activate(true);
    }

    void NewtonDynamicsBody::SetForce(const Vec3& value)
    {
        if (!librarybody) return;
        force = value;
        forcespending = true;
        Wake();
    }

    void NewtonDynamicsBody::SetTorque(const Vec3& value)
    {
        if (!librarybody) return;
        torque = value;
        forcespending = true;
        Wake();
    }

    void NewtonDynamicsBody::AddForce(const Vec3& value)
    {
        if (!librarybody) return;
        force = force + value;
        forcespending = true;
        Wake();
    }

    void NewtonDynamicsBody::AddTorque(const Vec3& value)
    {
        if (!librarybody) return;
        torque = torque + value;
        forcespending = true;
        Wake();
    }

    void NewtonDynamicsBody::ApplyForces(btRigidBody* library)
    {
        // Every active body passes here each step: plain floats, no temporaries, and the force
        // and torque values read only when something was added.
        if (mass > 0 && !library->isKinematicObject())
        {
            btVector3 f(0, 0, 0);
            if (forcespending) f = btVector3(force.x, force.y, force.z);
            if (gravitymode != 0 && world)
            {
                const Vec3& g = world->gravity;
                f = btVector3(f.x() + g.x * mass, f.y() + g.y * mass, f.z() + g.z * mass);
            }
            if (!(f.x() == 0 && f.y() == 0 && f.z() == 0)) library->applyCentralForce(f);
            if (forcespending)
            {
                btVector3 t(Math::Radians(torque.x), Math::Radians(torque.y), Math::Radians(torque.z));
                if (!(t.x() == 0 && t.y() == 0 && t.z() == 0)) library->applyTorque(t);
            }
        }
        if (forcespending)
        {
            force.x = force.y = force.z = 0;
            torque.x = torque.y = torque.z = 0;
            forcespending = false;
        }
        // The body's world is its entity's: read without reaching the entity.
        if (entity && world && world->watermode) AddBuoyancyForce(0, 0, 0, 0, 0, 0);
    }

    void NewtonDynamicsBody::AddBuoyancyForce(float, float, float, float, float, float)
    {
        if (!librarybody || !librarycollision || !world || mass <= 0) return;
        float h = world->waterheight;
        btVector3 lo, hi;
        librarybody->getAabb(lo, hi);
        if (!(h > lo.y())) return;
        // The submerged share of the body's height; a fully submerged body is lifted by g / 0.9, so
        // that it floats with nine tenths under water.
        float height = std::max(hi.y() - lo.y(), 1e-6f);
        float submerged = std::min(1.0f, (h - lo.y()) / height);
        Vec3 lift = world->gravity * (-mass * submerged / 0.9f);
        librarybody->setAngularVelocity(librarybody->getAngularVelocity() * 0.995f);
        librarybody->setLinearVelocity(librarybody->getLinearVelocity() * 0.995f);
        librarybody->applyCentralForce(ToLibrary(lift));
    }

    void NewtonDynamicsBody::SetFriction(float staticvalue, float kineticvalue)
    {
        staticfriction = staticvalue;
        kineticfriction = kineticvalue;
        // Bullet has one coefficient: the static one; pairs take the smaller (see the driver).
        if (librarybody) librarybody->setFriction(staticfriction);
    }

    Vec2 NewtonDynamicsBody::GetFriction() { return Vec2(staticfriction, kineticfriction); }

    Vec3 NewtonDynamicsBody::GetOmega()
    {
        return librarybody ? FromLibrary(librarybody->getAngularVelocity()) : Vec3();
    }

    void NewtonDynamicsBody::SetSweptCollisionMode(bool mode)
    {
        sweptmode = mode;
        if (!librarybody) return;
        if (mode && librarycollision)
        {
            btVector3 center;
            btScalar radius;
            librarycollision->getBoundingSphere(center, radius);
            librarybody->setCcdMotionThreshold(radius * 0.5f);
            librarybody->setCcdSweptSphereRadius(radius * 0.5f);
        }
        else
        {
            librarybody->setCcdMotionThreshold(0);
        }
    }

    bool NewtonDynamicsBody::IsActive()
    {
        Debug::Assert(librarybody != nullptr);
        return librarybody->isActive();
    }

    bool NewtonDynamicsBody::Active() { return librarybody && librarybody->isActive(); }

    void NewtonDynamicsBody::Detach()
    {
        entity = nullptr;
        RefreshEntityState();
    }

    void NewtonDynamicsBody::RefreshEntityState()
    {
        if (!librarybody) return;
        int flags = 0;
        if (entity)
        {
            flags = AttachedFlag;
            if (entity->Hidden()) flags |= HiddenFlag;
            if (entity->component || entity->hooks) flags |= ListeningFlag;
        }
        int was = EntityFlags(librarybody);
        // Whether the body rests is decided as it is hidden: what happens to it or around it later
        // (a wake, a joint's pull, a velocity) must not make it fall, collisionless, for good.
        bool hiding = entity && (flags & ~was & HiddenFlag) && AtRest();
        bool showing = entity && kept && !(flags & HiddenFlag);
        // Either changes the library body: the reserve first, before anything has changed.
        if (hiding || showing) LibraryHeap::Reserve();
        listeningbodies -= Listening(librarybody) ? 1 : 0;
        librarybody->setUserIndex3(flags);
        listeningbodies += Listening(librarybody) ? 1 : 0;
        if (hiding) Keep();
        if (showing) LetGo();
        // Hidden, a body stops colliding; shown, it starts again: what touches it wakes at the next
        // call that reads or steps the world.
        if ((was ^ flags) & HiddenFlag) MarkPending();
    }

    bool NewtonDynamicsBody::Still(const btRigidBody* library)
    {
        // Far above what a box resting awake keeps (under 1e-5), below one step of a fall (0.4 under
        // the default gravity).
        const btScalar most = 0.05f;
        return library->getLinearVelocity().length2() <= most * most && library->getAngularVelocity().length2() <= most * most;
    }

    bool NewtonDynamicsBody::AtRest()
    {
        // A static body stays where it is anyway. One given a mass while still hidden is kept then
        // if it has taken no step (see ApplyMass); otherwise it moves, as a body moving when hidden does.
        if (librarybody->isStaticOrKinematicObject()) return false;
        // A body that has taken no step counts as asleep.
        return (asleep || shownstill) && Still(librarybody);
    }

    void NewtonDynamicsBody::HoldStill()
    {
        kept = true;
        shownstill = false;
        // Out of the simulation first: no wake reaches it there, its own leaving's included.
        librarybody->forceActivationState(DISABLE_SIMULATION);
        librarybody->setLinearVelocity(btVector3(0, 0, 0));
        librarybody->setAngularVelocity(btVector3(0, 0, 0));
    }

    void NewtonDynamicsBody::Keep()
    {
        HoldStill();
        // Static to the library: its joints hold their other ends where it stands and give it
        // nothing (the solver would give a dynamic body speed that it kept until shown).
        ApplyMass(mass, explicitmass ? &inertia : nullptr);
    }

    void NewtonDynamicsBody::LetGo()
    {
        kept = false;
        librarybody->forceActivationState(ACTIVE_TAG);
        // Dynamic again where it stands; it and what it touches wake at the next join.
        ApplyMass(mass, explicitmass ? &inertia : nullptr);
        if (velocitywaits) librarybody->setLinearVelocity(ToLibrary(waitingvelocity));
        if (omegawaits) librarybody->setAngularVelocity(ToLibrary(waitingomega));
        shownstill = !velocitywaits && !omegawaits && !forcespending;
        velocitywaits = omegawaits = false;
        Wake();
    }

    void NewtonDynamicsBody::SetCollisionType(int type)
    {
        bool changed = type != collisiontype;
        collisiontype = type;
        if (!librarybody) return;
        librarybody->setUserIndex(type);
        // Of another type, a body may stop or start colliding with what touches it: that wakes.
        if (changed) MarkPending();
    }

    Vec3 NewtonDynamicsBody::GetVelocity()
    {
        return librarybody ? FromLibrary(librarybody->getLinearVelocity()) : Vec3();
    }

    void NewtonDynamicsBody::SetVelocity(float x, float y, float z)
    {
        if (!librarybody) return;
        if (kept)
        {
            waitingvelocity = Vec3(x, y, z);
            velocitywaits = true;
            return;
        }
        librarybody->setLinearVelocity(btVector3(x, y, z));
        Wake();
    }

    void NewtonDynamicsBody::SetOmega(float x, float y, float z)
    {
        if (!librarybody) return;
        if (kept)
        {
            waitingomega = Vec3(x, y, z);
            omegawaits = true;
            return;
        }
        librarybody->setAngularVelocity(btVector3(x, y, z));
        Wake();
    }

    Vec3 NewtonDynamicsBody::GetPointVelocity(const Vec3& point)
    {
        if (!librarybody) return Vec3();
        btVector3 relative = ToLibrary(point) - librarybody->getCenterOfMassPosition();
        return FromLibrary(librarybody->getVelocityInLocalPoint(relative));
    }
}
