// Fuzzes the ".ser" model form: the bytes are written as a file and loaded through Model::Load, so
// the object stream's records (class ids, placements, surfaces with their arrays and indices, kid
// counts, nesting) meet the same checks a game's file does. Whatever the bytes, the load ends with a
// model or null, every surface names only vertices it has, and the model is released whole.
#include "FuzzEngine.h"
#include "FuzzFile.h"
#include "core/Asset.h"
#include "core/System.h"
#include "entities/Model.h"
#include "graphics/Surface.h"
#include "render/GraphicsDriver.h"

#include <cstdint>

using namespace Morvantis;

namespace
{
    std::string path;

    void Check(Entity* entity, int depth)
    {
        if (depth > 64) __builtin_trap();
        if (Model* model = dynamic_cast<Model*>(entity))
        {
            for (int s = 0; s < model->CountSurfaces(); ++s) FuzzCheckSurface(model->GetSurface(s));
        }
        for (Entity* kid : entity->kids) Check(kid, depth + 1);
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzPlainEngine();
    path = FuzzScratchPath("model.ser");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWrite(path, data, size);
    // Unmanaged: each input is read afresh rather than found in the cache.
    Model* model = Model::Load(path, Asset::Unmanaged, 0);
    if (!model) return 0;
    Check(model, 0);
    model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
    model->Release();
    return 0;
}
