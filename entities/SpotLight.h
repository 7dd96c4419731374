// Light in a cone along the local +z axis, with one shadow map of its registered casters.
#pragma once

#include "entities/Light.h"

namespace Morvantis
{
    class SpotLight : public Light
    {
    public:
        SpotLight();
        virtual ~SpotLight();
        int GetClass() override;
        std::string GetClassName() override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void BuildMesh() override;
        bool OctreeBoxIntersects(const Vec3& point, float radius) override;
        void UpdateAABB(int flags) override;
        void Draw(Camera* camera, bool recursive, bool flag) override;
        void DrawVisibleEntities() override;

        virtual void SetConeAngles(float outer, float inner);
        virtual Vec2 GetConeAngles();

        static SpotLight* Create(Entity* parent = nullptr);
    };
}
