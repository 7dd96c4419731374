// Light over a sphere around a point, with cube shadows of its registered casters.
#pragma once

#include "entities/Light.h"

namespace Morvantis
{
    class PointLight : public Light
    {
    public:
        PointLight();
        virtual ~PointLight();
        int GetClass() override;
        std::string GetClassName() override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void BuildMesh() override;
        bool OctreeBoxIntersects(const Vec3& point, float radius) override;
        void UpdateAABB(int flags) override;
        void Draw(Camera* camera, bool recursive, bool flag) override;
        // Draws the registered casters of the pass's modes.
        void DrawVisibleEntities() override;

        static PointLight* Create(Entity* parent = nullptr);
    };
}
