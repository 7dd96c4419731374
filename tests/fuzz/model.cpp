// Fuzzes the model file reader through its stream form: whatever the bytes, the load ends with a
// model or null, every surface names only vertices it has, every skeleton entry is a bone of that
// index, and the instance animates and is released whole.
#include "FuzzEngine.h"

#include "core/Bank.h"
#include "core/BankStream.h"
#include "core/System.h"
#include "entities/Bone.h"
#include "entities/Model.h"
#include "graphics/Surface.h"
#include "render/GraphicsDriver.h"

#include <cstdint>
#include <cstring>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzPlainEngine();
    return 0;
}

namespace
{
    void Check(Entity* entity)
    {
        if (Model* model = dynamic_cast<Model*>(entity))
        {
            for (int s = 0; s < model->CountSurfaces(); ++s) FuzzCheckSurface(model->GetSurface(s));
        }
        for (size_t n = 0; n < entity->skeleton.size(); ++n)
        {
            Bone* bone = entity->skeleton[n];
            if (bone && bone->index != int(n)) __builtin_trap();
        }
        for (Entity* kid : entity->kids) Check(kid);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BankStream* stream = FuzzStream(data, size);
    Model* model = Model::LoadFromStream(stream);
    stream->Release();
    if (!model) return 0;
    Check(model);
    for (int sequence = 0; sequence < model->CountAnimations() && sequence < 4; ++sequence)
    {
        model->SetAnimationFrame(1.5, 0.5f, sequence, true);
        model->GetAnimationFrame(0, sequence);
    }
    model->UpdateBoneAABB(true);
    model->Release();
    return 0;
}
