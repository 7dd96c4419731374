// Light from one direction over the whole world, with cascaded shadow stages that follow a camera.
#pragma once

#include "entities/Light.h"

namespace Morvantis
{
    class DirectionalLight : public Light
    {
    public:
        float shadowstagerange[ShadowStages] = {6, 15, 30, 80};
        Mat4 stagematrices[ShadowStages][2];
        Vec3 stagepositions[ShadowStages];
        // The camera the renderer last rendered this light for; not counted.
        Camera* referencecamera = nullptr;

        DirectionalLight();
        virtual ~DirectionalLight();
        std::string GetClassName() override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void UpdateMatrix() override;
        Camera* GetReferenceCamera() override;

        static DirectionalLight* Create(Entity* parent = nullptr);
    };
}
