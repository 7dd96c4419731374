// Entity copying: the settings, physics and script values a copy takes over, and the copied subtree.
#include "scene/Entity.h"

#include "app/Component.h"
#include "app/ComponentBase.h"
#include "core/Held.h"
#include "core/System.h"
#include "graphics/Material.h"
#include "physics/Body.h"
#include "scene/World.h"

#include <climits>
#include <cmath>

namespace Morvantis
{
    namespace
    {
        // Script numbers become ints by truncation; values no int holds become 0 rather than
        // an undefined conversion.
        int TruncatedInt(float value)
        {
            if (!(value > float(INT_MIN) && value < float(INT_MAX))) return 0;
            return int(value);
        }

        void CopyScriptValuesHeld(Entity* source, Entity* target)
        {
            // The class and the source's component stay whole while the new script's chunk, a
            // finalizer or a look-up below runs script code that may detach or release them.
            Held<Component> from;
            from.Set(source->component);
            ComponentBase* base = from->base;
            if (!target->SetScript(base->path, false, base->sourceid) || !target->component) return;
            if (source->GetRefCount() == 0 || target->GetRefCount() == 0 || source->component != from) return;
            Held<Component> into;
            into.Set(target->component);
            // The map keeps the declared names in ascending order.
            for (const auto& [name, type] : base->propertytypes)
            {
                if (type == "float")
                    into->SetValue(name, source->GetScriptFloat(name));
                else if (type == "int" || type == "choice")
                    into->SetValue(name, TruncatedInt(source->GetScriptFloat(name)));
                else if (type == "string" || type == "choiceedit" || type == "path")
                    into->SetValue(name, source->GetScriptString(name));
                else if (type == "bool")
                    into->SetValue(name, source->GetScriptBool(name));
                else if (type == "vec2" || type == "vec3" || type == "vec4" || type == "entity" || type == "color")
                    into->SetValue(name, source->GetScriptObject(name), false);
                // A look-up or a finalizer above may have detached either script: nothing is left
                // to copy between them.
                if (source->component != from || target->component != into) return;
            }
        }

        void CopyScriptValues(Entity* source, Entity* target)
        {
            // Both entities stay whole until the copy is over, whatever script code it runs releases.
            System::GCSuspension held;
            CopyScriptValuesHeld(source, target);
            held.Resume();
        }
    }

    Entity* Entity::Copy(bool, bool) { return nullptr; }

    Entity* Entity::Instance(bool, bool) { return nullptr; }

    void Entity::CopyTo(Entity* target, int)
    {
        // Scripts may pass nil or the entity itself: copying onto itself would drop the script
        // whose class it reads from.
        if (!target || target == this) return;
        target->prefabinstance = prefabinstance;
        target->navigationmode = navigationmode;
        if (material) material->AddRef();
        if (target->material) target->material->Release();
        target->material = material;
        target->SetShadowMode(shadowmode, false);
        target->SetShape(GetShape(), Mat4());
        // The copy's own bones enter the skeleton later, as its root passes itself down.
        target->skeleton.resize(skeleton.size(), nullptr);
        target->animations = animations;
        target->animationnames = animationnames;
        target->animationlengths = animationlengths;
        target->SetViewRange(viewrange, false);
        target->SetCollisionType(GetCollisionType());

        target->position = position;
        target->StoreRotation(LocalRotation());
        target->scale = scale;
        target->quaternion = quaternion;
        target->mat = mat;
        for (int i = 0; i < 3; ++i)
        {
            target->color[i] = color[i];
            target->intensity[i] = intensity[i];
        }
        target->CopyKeys(this);
        target->hidden = hidden;
        target->RefreshBodies(true);
        target->localaabb = localaabb;
        target->aabb = aabb;
        target->recursiveaabbdirty = true;
        target->shadowcapable = shadowcapable;
        target->inmodel = inmodel;
        target->modelroot = modelroot;
        target->pickmode = pickmode;
        target->pickradius = pickradius;
        target->pickaabb = pickaabb;
        // The body was built at the target's old place; it must stand where the copy now stands,
        // or the next physics step would carry the copy back there.
        if (target->body)
        {
            target->body->SetMatrix(target->mat, target->GetQuaternion(true));
            target->body->SetScale(target->GetScale(true));
        }

        float copiedmass = GetMass();
        if (masscenterset)
            target->SetMass(copiedmass, masscenter.x, masscenter.y, masscenter.z, inertia.x, inertia.y, inertia.z);
        else
            target->SetMass(copiedmass);
        target->SetPhysicsMode(physicsmode);
        target->SetCharacterControllerAngle(charactercontrollerangle);

        if (component) CopyScriptValues(this, target);
    }

    bool Entity::Kept() { return GetRefCount() > 0 && (!world || world->GetRefCount() > 0); }

    Entity* Entity::MakerHold::Result(Entity* made)
    {
        if (made && !made->Kept()) made = nullptr;
        suspended.Resume();
        return made;
    }

    Entity* Entity::CopyKidsAndStart(Entity* copy, int mode, bool recursive, bool callstart)
    {
        // The copy's script values ran script code: a copy that went there gets no kids and no call.
        if (!copy || !copy->Kept()) return copy;
        if (recursive)
        {
            // A kid's copy that fails takes the unfinished copy with it: no one else would release it.
            Held<Entity> held(copy);
            CopyKids(copy, mode, callstart);
            held.Give();
        }
        if (!copy->Kept()) return copy;
        // A "Start" that released the copy leaves nothing to hand back.
        return callstart ? Started(copy) : copy;
    }

    void Entity::CopyKids(Entity* target, int mode, bool callstart)
    {
        // Without a target the copies would belong to no one.
        if (!target) return;
        // A kid's copy runs script code, which may release a kid, the target or the world: deletion
        // waits until the walk is over, and what went is passed over.
        System::GCSuspension held;
        // A kid's Start may change the hierarchy: walk a snapshot.
        std::list<Entity*> snapshot(kids.begin(), kids.end());
        for (Entity* kid : snapshot)
        {
            if (!target->Kept()) break;
            if (!kid->Kept()) continue;
            Held<Entity> copy(mode == 1 ? kid->Copy(true, callstart) : kid->Instance(true, callstart));
            if (!copy || !target->Kept()) continue;
            // Each copy goes to the front: the copied kids end up in reverse order. The target holds
            // its creation reference from then on.
            copy->SetParent(target, true);
            Entity* kidcopy = copy.Give();
            if (modelroot) kidcopy->ForEachKid(target);
        }
        held.Resume();
    }
}
