// One node of an animated model's skeleton: its index in the model root's skeleton list, the
// inverse bind matrix that skinning starts from, and its box from the vertices it weights.
#pragma once

#include "scene/Entity.h"

namespace Morvantis
{
    class Bone : public Entity
    {
    public:
        // Skeleton indices above this are refused by the model reader: the list would grow without bound.
        static const int MaxIndex = 65535;

        int index = -1;
        // From the model root's space at load time into the bone's space.
        Mat4 bindMatrix;
        // Written by skinning when it does not use the model's matrix array (rows i, j, k, t).
        float skinMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Entity* modelRoot = nullptr;    // not counted; refreshed whenever the hierarchy changes

        Bone();
        virtual ~Bone();
        std::string GetClassName() override;
        // A bone with the same index and bind matrix; it joins a skeleton when a model root passes
        // itself down.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        // Takes this bone's place in the root's skeleton, then passes the root on.
        void ForEachKid(Entity* root) override;
        void UpdateMatrix() override;
        void UpdateBoneAABB(bool recursive) override;
        void CacheBoneModel() override;

        static Bone* Create(Entity* parent = nullptr);
    };
}
