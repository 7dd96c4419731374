// The base of every scene object: construction into the current world, destruction out of it,
// the Debug text, the stream record, hooks and the space conversions.
#include "scene/Entity.h"

#include "app/Component.h"
#include "audio/Source.h"
#include "core/Debug.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/SpaceTransform.h"
#include "physics/Body.h"
#include "physics/PhysicsDriver.h"
#include "physics/Shape.h"
#include "physics/Vehicle.h"
#include "entities/CharacterController.h"
#include "entities/Joint.h"
#include "render/GraphicsDriver.h"
#include "scene/OctreeNode.h"
#include "scene/PickInfo.h"
#include "scene/World.h"

#include <cmath>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // An entity's space is its global matrix as it stands; null is world space.
        Mat4 Space(Entity* entity)
        {
            return entity ? entity->mat : Mat4();
        }

        // Inserts the entity at the front of a world list through its own link.
        void Join(EntityList& list, Entity* entity, EntityLink& entry) { list.push_front(entity, entry); }
    }

    Entity* Entity::loopfreechild = nullptr;
    Entity* Entity::loopfreeparent = nullptr;

    Entity::Entity() : Entity(true) {}

    Entity::Entity(bool withbody)
    {
        for (int i = 0; i < 3; ++i)
        {
            color[i] = Vec4(1, 1, 1, 1);
            intensity[i] = 1;
        }
        driver = GraphicsDriver::GetCurrent();
        world = World::GetCurrent();
        graphicsdriver = driver;
        physicsdriver = PhysicsDriver::GetCurrent();
        if (world)
        {
            // What may fail comes before the other lists: an entity whose construction fails must
            // leave no link behind, as no destructor runs for it.
            world->AddEntity(this);
            if (physicsdriver && withbody)
            {
                try
                {
                    body = physicsdriver->CreateBody();
                }
                catch (...)
                {
                    world->RemoveEntity(this);
                    throw;
                }
                body->entity = this;
                body->collisiontype = collisiontype;
            }
            Join(world->updateworldlist, this, updateworldentry);
            Join(world->updatephysicslist, this, updatephysicsentry);
            Join(world->postrenderlist, this, postrenderentry);
        }
        UpdateOctreeNode(false);
    }

    Entity::~Entity()
    {
        HoldWorld();
        PickInfo::Forget(this);
        cameradrawframes.clear();
        DeleteOcclusionQueries();
        if (shadowqueued)
        {
            if (world) world->shadowqueue.erase(shadowqueueentry);
            shadowqueued = false;
        }
        shadowcapable = false;
        if (octreenode) octreenode->Remove(this);
        ClearCameraData();
        SetShadowMode(0, false);
        if (world)
        {
            if (onupdateworldlist) world->updateworldlist.erase(updateworldentry);
            if (onupdatephysicslist) world->updatephysicslist.erase(updatephysicsentry);
            if (onpostrenderlist) world->postrenderlist.erase(postrenderentry);
            onupdateworldlist = onupdatephysicslist = onpostrenderlist = false;
        }
        // Without a deferral of its own: a collection nested in here could delete what the rest of
        // the destructor still touches.
        AttachScript("", true, 0);
        // Sources still playing lose their link before the list's references go.
        while (!sounds.empty()) sounds.front()->Detach();
        if (component)
        {
            component->Release();
            component = nullptr;
        }
        // Joints of this entity lose their constraint and stay inert until released.
        // The list is taken whole (no copy: a destructor allocates nothing).
        std::list<Entity*> ends;
        ends.swap(joints);
        for (Entity* joint : ends) static_cast<Joint*>(joint)->Detach(this);
        // Walkers following this entity stop.
        while (!followers.empty())
        {
            CharacterController* follower = followers.front();
            followers.pop_front();
            follower->followTarget = nullptr;
            follower->Stop();
        }
        if (charactercontroller) charactercontroller->Release();
        charactercontroller = nullptr;
        // The vehicle lets go of the chassis body before the body goes; one held elsewhere lives on
        // without it.
        if (vehicle)
        {
            vehicle->DropChassis();
            vehicle->Release();
        }
        vehicle = nullptr;
        delete body;
        body = nullptr;
        if (material) material->Release();
        material = nullptr;
        if (surface) surface->Release();
        surface = nullptr;
        if (shape) shape->Release();
        shape = nullptr;

        // Each kid keeps its world placement and loses the reference its creation gave us (a
        // script that was handed it holds it no longer). A kid's removal function may release its
        // siblings: the next kid is read from the list each time.
        while (!kids.empty())
        {
            Entity* kid = kids.front();
            kid->SetParent(nullptr, true);
            kid->ReleaseCreationReference();
        }
        SetParent(nullptr, false);
        // An instance gives its base's reference back (a prototype root's link was cleared first).
        if (prefabbase) prefabbase->Release();
        prefabbase = nullptr;
        if (this == loopfreechild || this == loopfreeparent) ForgetLoopCheck();
        if (octreenode) octreenode->Remove(this);
        if (world && changed) world->changedentities.erase(changedentry);
        changed = false;
        // The tiles that held its geometry are rebuilt without it.
        if (world && hasnavigationaabb) world->InvalidateNavMesh(navigationaabb);
        if (world && worldentry.Linked()) world->RemoveEntity(this);
        if (octreequeued)
        {
            Debug::Assert(!world || !world->movedlist.empty(), "An entity queued for octree placement is not in its world's moved list.");
            if (world) world->movedlist.erase(octreequeueentry);
            octreequeued = false;
        }
        if (octreenode) octreenode->Remove(this);
        World* held = worldheld ? world : nullptr;
        world = nullptr;
        worldheld = false;
        if (held) held->Release();
    }

    void Entity::HoldWorld()
    {
        if (worldheld || !world) return;
        // A world released to 0 while collection was suspended waits in the queue, where a
        // collection nested in this entity's destruction (a camera's effects let go) would free it
        // under us: it is taken out and held like any other. A world released to 0 and in no queue
        // is being destroyed, and deletes its entities itself.
        if (world->GetRefCount() > 0)
            world->AddRef();
        else if (!world->Reclaim())
            return;
        worldheld = true;
    }

    std::string Entity::GetClassName() { return "Entity"; }

    void Entity::BeforeDelete()
    {
        // The removal function may release the world, which the destructors still use; it runs
        // without a deferral of its own, as in the destructor.
        HoldWorld();
        if (component) AttachScript("", true, 0);
        // No script reaches the entity from here on: its value lets go of it, and the world's
        // lookups no longer find it while its destructors run (a kid's removal function may look).
        if (world && worldentry.Linked()) world->RemoveEntity(this);
        if (deletefunction) deletefunction(this);
    }

    std::string Entity::Debug()
    {
        std::string s = "{0xhexaddress=" + GetAddress(this) + ",position=" + position.Debug() + ",rotation=" +
                        GetRotation(false).Debug() + ",scale=" + scale.Debug() + ",mat=" + mat.Debug() + ",localaabb=" +
                        localaabb.Debug() + ",aabb=" + aabb.Debug() + ",recursiveaabb=" + recursiveaabb.Debug() +
                        ",color={0=" + color[0].Debug() + ",1=" + color[1].Debug() + ",2=" + color[2].Debug() +
                        "},parent=" + GetAddress(parent) + ",kids={";
        int i = 0;
        for (Entity* kid : kids)
        {
            if (i > 0) s += ",";
            s += "[" + String::FromInt(i) + "]=" + GetAddress(kid);
            ++i;
        }
        return s + "}}";
    }

    void Entity::Serialize(Stream* stream)
    {
        Mat4 local;
        local.SetTransform(position, quaternion, scale);
        for (int row = 0; row < 4; ++row)
        {
            const Vec4& r = local[row];
            stream->WriteFloat(r.x);
            stream->WriteFloat(r.y);
            stream->WriteFloat(r.z);
            stream->WriteFloat(r.w);
        }
        for (const Vec3* corner : {&localaabb.min, &localaabb.max})
        {
            stream->WriteFloat(corner->x);
            stream->WriteFloat(corner->y);
            stream->WriteFloat(corner->z);
        }
    }

    void Entity::Deserialize(Stream* stream)
    {
        for (int row = 0; row < 4; ++row)
        {
            Vec4& r = mat[row];
            r.x = stream->ReadFloat();
            r.y = stream->ReadFloat();
            r.z = stream->ReadFloat();
            r.w = stream->ReadFloat();
        }
        UpdateGlobalMatrix();
        for (Vec3* corner : {&localaabb.min, &localaabb.max})
        {
            corner->x = stream->ReadFloat();
            corner->y = stream->ReadFloat();
            corner->z = stream->ReadFloat();
        }
        localaabb.Update();
    }

    void Entity::SerializeKids(Stream* stream)
    {
        stream->WriteInt(int(kids.size()));
        for (Entity* kid : kids)
        {
            stream->WriteInt(kid->GetClass());
            kid->Serialize(stream);
        }
    }

    void Entity::DeserializeKids(Stream* stream)
    {
        int count = stream->ReadInt();
        // A kid's record takes at least its class id and its placement: a count past what the bytes
        // left can hold is a damaged record, refused before anything is made.
        const int64_t least = 4 + 22 * 4;
        if (count < 0 || int64_t(count) * least > stream->GetSize() - stream->GetPos())
        {
            Object::FailLoad("Entity kid count " + String::FromInt(count) + " exceeds its data.");
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            Entity* kid = dynamic_cast<Entity*>(Object::Load(stream));
            if (!kid) return;
            kid->SetParent(this, false);
        }
    }

    void Entity::AddHook(int id, void* function)
    {
        if (world && id == UpdateWorldHook && !onupdateworldlist)
        {
            onupdateworldlist = true;
            Join(world->updateworldlist, this, updateworldentry);
        }
        if (world && id == UpdatePhysicsHook && !onupdatephysicslist)
        {
            onupdatephysicslist = true;
            Join(world->updatephysicslist, this, updatephysicsentry);
        }
        Object::AddHook(id, function);
        RefreshBodies(false);
    }

    void Entity::RemoveHook(int id, void* function)
    {
        Object::RemoveHook(id, function);
        RefreshBodies(false);
    }

    bool Entity::CallHooks(int id)
    {
        if (!hooks) return false;
        auto range = hooks->equal_range(id);
        if (range.first == range.second) return false;
        // A hook may add or remove hooks: call a snapshot.
        std::vector<void*> functions;
        for (auto it = range.first; it != range.second; ++it) functions.push_back(it->second);
        for (void* function : functions) reinterpret_cast<void (*)(Entity*)>(function)(this);
        return true;
    }

    Vec3 Entity::CalcAverageOmega(const Quat& q0, const Quat& q1, double step)
    {
        return Quat::CalcAverageOmega(q0, q1, step);
    }

    // Hierarchy and key values

    void Entity::SetParent(Entity* newparent, bool global)
    {
        if (newparent == this) Debug::Error("Cannot parent an entity to itself.");
        if (ClosesLoop(newparent)) Debug::Error("Cannot parent an entity to its own subhierarchy.");
        if (newparent != parent)
        {
            // The new parent's list entry is made before anything changes: running out of memory
            // leaves the entity where it was.
            std::list<Entity*> entry;
            if (newparent) entry.push_front(this);
            ForgetLoopCheck();
            if (Entity* old = parent)
            {
                if (shadowcount > 0) old->AddShadowCount(-shadowcount);
                old->AddRenderableCount(-renderablecount);
                old->InvalidateAABB();
                old->kids.erase(kidentry);
                parent = nullptr;
                if (global) UpdateGlobalMatrix();
                else BuildMatrix();
            }
            parent = newparent;
            if (newparent)
            {
                RemoveFromOctree();
                if (shadowcount > 0) newparent->AddShadowCount(shadowcount);
                newparent->AddRenderableCount(renderablecount);
                newparent->InvalidateAABB();
                newparent->kids.splice_front(entry);
                kidentry = newparent->kids.begin();
                if (global) UpdateGlobalMatrix();
                else BuildMatrix();
            }
            UpdateKidBodies();
            UpdateOctreeNode(false);
            RefreshBodies(true);
        }
        CacheBoneModel();
    }

    bool Entity::ClosesLoop(Entity* newparent)
    {
        if (!newparent) return false;
        if (newparent == this) return true;
        // Only an entity with kids has descendants to meet.
        if (kids.empty()) return false;
        if (this == loopfreechild && newparent == loopfreeparent) return false;
        for (Entity* e = newparent->parent; e; e = e->parent)
        {
            if (e == this) return true;
        }
        // The script binding checks before it calls SetParent, which then need not walk again.
        loopfreechild = this;
        loopfreeparent = newparent;
        return false;
    }

    void Entity::ForgetLoopCheck() { loopfreechild = loopfreeparent = nullptr; }

    Entity* Entity::GetParent() { return parent; }

    Entity* Entity::GetModelRoot()
    {
        if (modelroot) return this;
        if (!inmodel) return nullptr;
        for (Entity* e = GetParent(); e; e = e->GetParent())
        {
            if (e->modelroot) return e;
            if (!e->inmodel) return nullptr;
        }
        return nullptr;
    }

    int Entity::CountChildren() { return int(kids.size()); }

    Entity* Entity::GetChild(int index)
    {
        if (index < 0) Debug::Error("Child index out of range.");
        if (kids.empty()) return nullptr;
        if (index > CountChildren() - 1) Debug::Error("Child index out of range.");
        return kids.at(std::size_t(index));
    }

    void Entity::ForEachKid(Entity* target)
    {
        if (modelroot) return;
        for (Entity* kid : kids) kid->ForEachKid(target);
    }

    void Entity::CollapseInto(Model* target)
    {
        int count = CountChildren();
        for (int i = 0; i < count; ++i)
        {
            Entity* kid = GetChild(i);
            if (String::Lower(String::Left(kid->GetKeyValue("name", ""), 9)) != "collision") kid->CollapseInto(target);
        }
    }

    Entity* Entity::FindChild(const std::string& name)
    {
        for (Entity* kid : kids)
        {
            if (kid->GetKeyValue("name", "") == name) return kid;
            if (Entity* found = kid->FindChild(name)) return found;
        }
        return nullptr;
    }

    void Entity::Hide()
    {
        if (hidden) return;
        hidden = true;
        ClearCameraData();
        RemoveFromOctree();
        RefreshBodies(true);
    }

    void Entity::Show()
    {
        if (!hidden) return;
        QueueShadowUpdate();
        hidden = false;
        UpdateOctreeNode(false);
        RefreshBodies(true);
    }

    void Entity::RefreshBodies(bool kidstoo)
    {
        if (body) body->RefreshEntityState();
        if (!kidstoo) return;
        for (Entity* kid : kids) kid->RefreshBodies(true);
    }

    bool Entity::Hidden()
    {
        if (hidden) return true;
        return parent ? parent->Hidden() : false;
    }

    void Entity::SetKeyValue(const std::string& key, const std::string& value)
    {
        if (key.empty()) return;
        if (key != "name" || !OnNameIndex())
        {
            keys.Set(key, value);
            return;
        }
        // The name's entry in the world's index is made first: running out of memory on the way
        // leaves the entity under its old name in both.
        NameIndex::iterator place = world->names.try_emplace(value).first;
        try
        {
            keys.Set(key, value);
        }
        catch (...)
        {
            if (place->second.empty()) world->names.erase(place);
            throw;
        }
        world->MoveName(this, place);
    }

    void Entity::CopyKeys(Entity* source)
    {
        // Everything that may run out of memory comes first: the copy, then the name's entry.
        KeyValues copy(source->keys);
        NameIndex::iterator place;
        if (OnNameIndex()) place = world->names.try_emplace(copy.Get("name")).first;
        keys.Swap(copy);
        if (OnNameIndex()) world->MoveName(this, place);
    }

    std::string Entity::GetKeyValue(const std::string& key, const std::string& defaultvalue)
    {
        auto it = keys.find(key);
        return it == keys.end() ? defaultvalue : it->second;
    }

    int Entity::CountKeys() { return int(keys.size()); }

    std::string Entity::GetKeyName(int index)
    {
        // Counted from the greatest key downward.
        if (index < 0 || index >= int(keys.size())) return "";
        return keys.KeyAt(std::size_t(index));
    }

    void Entity::ClearKeys()
    {
        if (!OnNameIndex())
        {
            keys.Clear();
            return;
        }
        // The bucket of entities without a name is made before the keys go.
        NameIndex::iterator place = world->names.try_emplace(std::string()).first;
        keys.Clear();
        world->MoveName(this, place);
    }

    bool Entity::OnNameIndex() const { return nameplace != nullptr; }

    Component* Entity::GetComponent() { return component; }

    bool Entity::Active()
    {
        return body && body->Active();
    }

    void Entity::MakeBody()
    {
        if (body || !world || !physicsdriver) return;
        body = physicsdriver->CreateBody();
        body->entity = this;
        // The entity's world, as when it was made, whichever is current now.
        body->world = world;
        body->simulation = world->simulation;
        body->SetCollisionType(collisiontype);
        body->SetMatrix(mat, quaternion);
        body->SetScale(GetScale(true));
    }

    void Entity::SetChangedFlag()
    {
        if (world && !changed)
        {
            changed = true;
            world->changedentities.push_front(this, changedentry);
        }
    }

    void Entity::SetNavigationMode(bool mode, bool recursive)
    {
        if (mode != navigationmode)
        {
            navigationmode = mode;
            SetChangedFlag();
        }
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetNavigationMode(mode, true);
        }
    }

    bool Entity::GetNavigationMode() { return navigationmode; }


    // Physics forwarding that the scene needs before bodies exist

    void Entity::UpdateKidBodies()
    {
        for (auto it = kids.begin(); it != kids.end();)
        {
            Entity* kid = *it++;
            // A kid with a mass moves with its body and keeps its place, unless physics is paused.
            if (kid->mass == 0 || (world && world->physicspaused)) kid->UpdateMatrix();
        }
    }

    float Entity::GetMass() { return mass; }

    int Entity::GetPhysicsMode() { return physicsmode; }

    void Entity::SetCollisionType(int type, bool recursive)
    {
        collisiontype = type;
        if (body) body->SetCollisionType(type);
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetCollisionType(type, true);
        }
    }

    int Entity::GetCollisionType() { return collisiontype; }

    // Picking settings that shape the local box

    void Entity::SetPickMode(int mode, bool recursive)
    {
        pickmode = mode;
        UpdateAABB(LocalAABB);
        UpdateAABB(GlobalAABB);
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetPickMode(mode, true);
        }
    }

    int Entity::GetPickMode() { return pickmode; }

    float Entity::GetPickRadius() { return pickradius; }

    void Entity::SetPickRadius(float radius, bool recursive)
    {
        pickradius = radius;
        UpdateAABB(LocalAABB);
        UpdateAABB(GlobalAABB);
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetPickRadius(radius, true);
        }
    }

    // Appearance settings

    void Entity::SetColor(float r, float g, float b)
    {
        color[0] = Vec4(r, g, b, color[0].w);
    }

    void Entity::SetColor(float r, float g, float b, float a, int index, bool recursive)
    {
        // Indices outside the three colours are ignored.
        if (index >= 0 && index < 3) color[index] = Vec4(r, g, b, a);
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetColor(r, g, b, a, index, true);
        }
    }

    void Entity::SetColor(const Vec4& c, int index, bool recursive)
    {
        SetColor(c.x, c.y, c.z, c.w, index, recursive);
    }

    Vec4 Entity::GetColor(int index)
    {
        if (index < 0 || index >= 3) return Vec4(1, 1, 1, 1);
        return color[index];
    }

    void Entity::SetIntensity(float value, int index, bool recursive)
    {
        if (index >= 0 && index < 3) intensity[index] = value;
        if (recursive)
        {
            for (Entity* kid : kids) kid->SetIntensity(value, index, true);
        }
    }

    float Entity::GetIntensity(int index)
    {
        if (index < 0 || index >= 3) return 1;
        return intensity[index];
    }

    void Entity::SetAlternateDraw(bool mode)
    {
        if (mode != alternatedraw) alternatedraw = mode;
    }

    bool Entity::GetAlternateDraw() { return alternatedraw; }

    void Entity::BuildProxySurface() {}

    void Entity::ReservedScriptOperation1() {}

    void Entity::ReservedScriptOperation2() {}

    Mat4 Entity::GetRenderMatrix() { return mat; }

    // Space conversions

    Vec3 Entity::TransformPoint(const Vec3& point, Entity* src, Entity* dst)
    {
        return SpaceTransform::Point(point, Space(src), Space(dst));
    }

    Vec3 Entity::TransformPoint(float x, float y, float z, Entity* src, Entity* dst)
    {
        return SpaceTransform::Point(x, y, z, Space(src), Space(dst));
    }

    Vec3 Entity::TransformVector(const Vec3& vector, Entity* src, Entity* dst)
    {
        return SpaceTransform::Vector(vector, Space(src), Space(dst));
    }

    Vec3 Entity::TransformVector(float x, float y, float z, Entity* src, Entity* dst)
    {
        return SpaceTransform::Vector(x, y, z, Space(src), Space(dst));
    }

    Vec3 Entity::TransformNormal(float x, float y, float z, Entity* src, Entity* dst)
    {
        return SpaceTransform::Normal(x, y, z, Space(src), Space(dst));
    }

    Vec3 Entity::TransformRotation(float pitch, float yaw, float roll, Entity* src, Entity* dst)
    {
        return SpaceTransform::Rotation(pitch, yaw, roll, Space(src), Space(dst));
    }

    Quat Entity::TransformRotation(const Quat& rotation, Entity* src, Entity* dst)
    {
        return SpaceTransform::Rotation(rotation, Space(src), Space(dst));
    }

    Quat Entity::TransformRotationViaEuler(const Quat& rotation, Entity* src, Entity* dst)
    {
        return SpaceTransform::RotationViaEuler(rotation, Space(src), Space(dst));
    }
}
