// The record a pick fills: where and what was hit. A pick never clears it first, and a miss leaves it
// as it was. The entity, surface and face it names are not held: a record outlives them, and one
// that goes is taken out of every record that names it.
#pragma once

#include "core/Object.h"
#include "math/Mat4.h"
#include "math/Vec3.h"
#include "math/iVec2.h"

#include <string>

namespace Morvantis
{
    class Entity;
    class Face;
    class Surface;

    class PickInfo final : public Object
    {
    public:
        Vec3 position;
        Vec3 normal;
        Entity* entity = nullptr;
        Surface* surface = nullptr;
        // The convex-hull face hit, when the hit came from a hull test.
        Face* face = nullptr;
        int triangle = -1;
        // The hit entity's global matrix at the time of the hit.
        Mat4 mat;
        // Free for scripts; no engine pick sets it.
        iVec2 index;

        PickInfo();
        PickInfo(const PickInfo& other);
        PickInfo& operator=(const PickInfo& other);
        ~PickInfo() override;

        std::string GetClassName() override { return "PickInfo"; }
        std::string Debug() override;

        // An entity, surface or face that goes: every live record that names it forgets it.
        static void Forget(const void* object);

    private:
        // Every live record, in a ring through these links, for Forget.
        PickInfo* previous = nullptr;
        PickInfo* next = nullptr;
        static PickInfo* first;

        void Link();
    };
}
