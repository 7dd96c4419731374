// Model copies and instances: a copy gets surfaces of its own, an instance shares them.
#include "entities/Model.h"

#include "graphics/Surface.h"

namespace Morvantis
{
    // Surfaces are appended, so a target that already has some keeps them. CopyTo runs last, with
    // the same mode.
    void Model::CopySurfacesTo(Model* target, int mode)
    {
        if (!target) return;
        if (mode != 0)
        {
            for (Surface* surface : surfaces)
            {
                // The holder owns the duplicate until the list has taken it; a push_back that
                // throws releases it instead of leaking it.
                Held<Surface> copy(surface->Copy());
                target->surfaces.push_back(copy);
                copy.Give();
            }
        }
        else
        {
            // The target counts its own reference to the model file. Equal factories are skipped,
            // so the count isn't raised twice.
            if (factory && target->factory != factory)
            {
                factory->AddRef();
                if (target->factory) target->factory->Release();
                target->factory = factory;
            }
            for (Surface* surface : surfaces)
            {
                // Counted only once listed, so a failed push_back leaves the count right.
                target->surfaces.push_back(surface);
                surface->AddRef();
            }
        }
        CopyTo(target, mode);
    }

    Entity* Model::Copy(bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Model> copy(Create());
        CopySurfacesTo(copy, 1);
        return hold.Result(CopyKidsAndStart(copy.Give(), 1, recursive, callstart));
    }

    Entity* Model::Instance(bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Model> copy(Create());
        CopySurfacesTo(copy, 0);
        return hold.Result(CopyKidsAndStart(copy.Give(), 0, recursive, callstart));
    }
}
