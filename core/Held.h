// An owner's counted reference to an object, for members that keep what they use later (a camera
// its shaders, a widget its textures): the reference goes when another object takes its place,
// on Reset, and with the owner. A copy holds a reference of its own. A maker holds what it makes
// the same way until it hands it out (Give).
#pragma once

namespace Morvantis
{
    template <typename T>
    class Held
    {
    public:
        Held() {}
        // Holds an object whose reference the caller hands over, as Adopt does: a maker's
        // Held<T> made(T::Create()).
        explicit Held(T* made) : pointer(made) {}
        ~Held() { Reset(); }
        Held(const Held& other) { Set(other.pointer); }
        Held& operator=(const Held& other)
        {
            Set(other.pointer);
            return *this;
        }

        // Holds the object with a reference of its own; the caller keeps the reference it has.
        void Set(T* object)
        {
            if (object) object->AddRef();
            Reset();
            pointer = object;
        }
        // Holds an object whose reference the caller hands over (what Create and Load return).
        void Adopt(T* object)
        {
            Reset();
            pointer = object;
        }
        // Releases the object held. The holder is empty first: a release that reaches back into
        // the owner finds nothing held.
        void Reset()
        {
            T* old = pointer;
            pointer = nullptr;
            if (old) old->Release();
        }

        // Hands the object and the reference to the caller, leaving the holder empty: a maker holds
        // what it makes until it is whole, so that an exception on the way releases it.
        T* Give()
        {
            T* object = pointer;
            pointer = nullptr;
            return object;
        }

        T* Get() const { return pointer; }
        operator T*() const { return pointer; }
        T* operator->() const { return pointer; }
        // A cast to a subclass reads as it would on a plain pointer.
        template <typename U>
        explicit operator U*() const
        {
            return static_cast<U*>(pointer);
        }

    private:
        T* pointer = nullptr;
    };
}
