// The root of the engine's classes: class id, user data, hooks and reference counting.
#include "core/Object.h"

#include "core/Debug.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "math/Math.h"

#include <algorithm>

namespace Morvantis
{
    void (*Object::pushfunction)(Object*, bool) = nullptr;
    void (*Object::objecttablefunction)(Object*, bool) = nullptr;
    void (*Object::releasefunction)(Object*) = nullptr;
    void (*Object::deletefunction)(Object*) = nullptr;
    Object* (*Object::kindfunction)(int) = nullptr;

    namespace
    {
        // Records nest through their kids: the depth of the Load calls running, and whether one of
        // them met a damaged record.
        int loaddepth = 0;
        bool loadfailed = false;
    }

    void Object::Teardown()
    {
        if (deleted) Debug::Error("Object already deleted.");
        if (hooks)
        {
            // The table is taken off the object first, so a destruction hook that adds or
            // removes hooks on the dying object cannot break the walk.
            HookTable* table = hooks;
            hooks = nullptr;
            auto range = table->equal_range(DestroyHook);
            for (auto it = range.first; it != range.second; ++it)
            {
                reinterpret_cast<void (*)(Object*)>(it->second)(this);
            }
            delete table;
            delete hooks;
            hooks = nullptr;
        }
        if (objecttableentry) SetObjectTableEntryNow(false);
    }

    int Object::GetClass() { return classid; }

    std::string Object::GetClassName() { return "Object"; }

    void Object::SetObjectTableEntry(bool entry) { SetObjectTableEntryNow(entry); }

    void Object::SetObjectTableEntryNow(bool entry)
    {
        if (!objecttablefunction || objecttableentry == entry) return;
        objecttableentry = entry;
        objecttablefunction(this, entry);
    }

    void Object::AddHook(int id, void* function)
    {
        if (!function) return;
        if (!hooks) hooks = new HookTable;
        // A multimap inserts after the pairs with the same id: hooks run in the order added.
        hooks->insert(std::make_pair(id, function));
    }

    void Object::RemoveHook(int id, void* function)
    {
        if (!hooks) return;
        auto range = hooks->equal_range(id);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (it->second == function)
            {
                hooks->erase(it);
                break;
            }
        }
        if (hooks->empty())
        {
            delete hooks;
            hooks = nullptr;
        }
    }

    void Object::Push(bool owned)
    {
        if (pushfunction) pushfunction(this, owned);
    }

    bool Object::IsValid() { return true; }

    void Object::SetUserData(void* data) { userdata = data; }

    void* Object::GetUserData() { return userdata; }

    void Object::Print() { System::Print("Object: " + GetAddress(this)); }

    std::string Object::Debug() { return "{}"; }

    std::string Object::ToString() { return GetAddress(this); }

    void Object::Serialize(Stream*) {}

    void Object::Deserialize(Stream* stream)
    {
        // A block the base class does not read: a tag, a byte count, the bytes.
        stream->ReadInt();
        int count = stream->ReadInt();
        int64_t start = stream->GetPos();
        // A hostile count never moves backwards nor past the end.
        int64_t end = count < 0 ? start : std::min(start + int64_t(count), stream->GetSize());
        stream->Seek(int(end));
    }

    Object* Object::Load(Stream* stream)
    {
        // Nesting deeper than a model's chunk tree may is a damaged stream, not followed down the stack.
        if (loaddepth >= MaxLoadDepth)
        {
            FailLoad("Object records nest deeper than " + String::FromInt(MaxLoadDepth) + " levels.");
            return nullptr;
        }
        bool outermost = loaddepth == 0;
        if (outermost) loadfailed = false;
        int id = stream->ReadInt();
        // Pivots (1), models (2) and cameras (3) are made by the entity kinds, and then read the
        // rest of their record with their own Deserialize.
        Object* o = nullptr;
        if (kindfunction && (id == PivotClass || id == ModelClass || id == CameraClass)) o = kindfunction(id);
        if (!o)
        {
            FailLoad("Invalid class id " + String::FromInt(id));
            return nullptr;
        }
        ++loaddepth;
        o->Deserialize(stream);
        --loaddepth;
        if (outermost && loadfailed)
        {
            o->Release();
            return nullptr;
        }
        return o;
    }

    void Object::FailLoad(const std::string& message)
    {
        // The first fault is the one to report: what follows it is read out of step.
        if (!loadfailed) System::Print("Error: " + message);
        loadfailed = true;
    }

    Object* Object::firstqueued = nullptr;
    Object* Object::lastqueued = nullptr;

    int64_t Object::Release()
    {
        if (refcount == 0) return 0;
        --refcount;
        if (refcount > 0) return refcount;
        if (releasefunction) releasefunction(this);
        if (System::gcdepth == 0)
            Destroy(this);
        else
        {
            queued = true;
            nextqueued = nullptr;
            if (lastqueued) lastqueued->nextqueued = this;
            else firstqueued = this;
            lastqueued = this;
        }
        return 0;
    }

    bool Object::Reclaim()
    {
        if (!queued) return false;
        Object* previous = nullptr;
        for (Object* o = firstqueued; o; previous = o, o = o->nextqueued)
        {
            if (o != this) continue;
            (previous ? previous->nextqueued : firstqueued) = nextqueued;
            if (lastqueued == this) lastqueued = previous;
            break;
        }
        nextqueued = nullptr;
        queued = false;
        refcount = 1;
        return true;
    }

    void Object::DestroyQueued()
    {
        // Each leaves the queue before its deletion: a collection nested in a destructor goes on
        // from the next one.
        while (Object* o = firstqueued)
        {
            firstqueued = o->nextqueued;
            if (!firstqueued) lastqueued = nullptr;
            o->nextqueued = nullptr;
            Destroy(o);
        }
    }

    int64_t Object::ReleaseCreationReference()
    {
        if (creationreleased || (creationhanded && scriptreferences == 0)) return refcount;
        creationreleased = true;
        // A script that was only lent the object holds what it added itself.
        if (creationhanded) --scriptreferences;
        return Release();
    }

    void Object::BeforeDelete() {}

    void Object::Destroy(Object* o)
    {
        o->queued = false;
        o->BeforeDelete();
        delete o;
    }

    int64_t Object::AddRef()
    {
        if (refcount == 0) Debug::Error("Object reference count error.");
        return ++refcount;
    }

    int64_t Object::GetRefCount() { return refcount; }

    std::string Object::GetAddress(const Object* o)
    {
        if (!o) return "0x0000000000000000";
        return Math::Hex(int64_t(reinterpret_cast<uintptr_t>(o)));
    }
}
