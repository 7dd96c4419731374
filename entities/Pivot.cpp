// Pivots, and the kinds that the stream factory makes by class id.
#include "entities/Pivot.h"

#include "entities/Camera.h"
#include "entities/Model.h"

namespace Morvantis
{
    namespace
    {
        // Object::Load makes pivots, models and cameras.
        Object* MakeKind(int id)
        {
            if (id == PivotClass) return new Pivot;
            if (id == ModelClass) return new Model;
            if (id == CameraClass) return new Camera;
            // An id outside these three gives null, so the caller has to be ready for no object.
            return nullptr;
        }

        // The constant exists for its initializer: the assignment runs during static
        // initialization, and the comma operator then yields true.
        const bool installed = (Object::kindfunction = MakeKind, true);
    }

    Pivot::Pivot()
    {
        classid = PivotClass;
        collisiontype = 0;
    }

    std::string Pivot::GetClassName() { return "Pivot"; }

    Pivot* Pivot::Create(Entity* parent)
    {
        Held<Pivot> pivot(new Pivot);
        if (parent) pivot->SetParent(parent, false);
        // Comes after the parenting, so the octree sees the final placement.
        pivot->UpdateOctreeNode(false);
        return pivot.Give();
    }

    Entity* Pivot::Copy(bool recursive, bool callstart)
    {
        MakerHold hold;
        // Made directly, without the octree update that Create does for an instance.
        Held<Pivot> copy(new Pivot);
        CopyTo(copy, 1);
        // Give ends the holder's ownership; from there CopyKidsAndStart has the new pivot.
        return hold.Result(CopyKidsAndStart(copy.Give(), 1, recursive, callstart));
    }

    Entity* Pivot::Instance(bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Pivot> copy(Create());
        CopyTo(copy, 0);
        return hold.Result(CopyKidsAndStart(copy.Give(), 0, recursive, callstart));
    }
}
