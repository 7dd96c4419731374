// A box that projects its material onto the opaque geometry inside it. The entity registers itself
// with the cameras that draw it; the renderer's decal pass lays the material over their G-buffer.
#pragma once

#include "scene/Entity.h"

#include <map>

namespace Morvantis
{
    class Material;

    class Decal : public Entity
    {
    public:
        // Whether the decal applies to entities of a class id; brushes, models and terrain at first.
        std::map<int, bool> rendermodes;

        Decal();
        virtual ~Decal();
        int GetClass() override;
        std::string GetClassName() override;
        // The box is the local scale centred on the origin; the global box ignores rotation.
        void UpdateAABB(int flags) override;
        void Draw(Camera* camera, bool recursive, bool flag) override;
        // A new decal with the same material; render modes start from the defaults again.
        Decal* Copy(bool recursive = true, bool callstart = true) override;
        Decal* Instance(bool recursive = true, bool callstart = true) override;
        virtual void SetRenderMode(int classid, bool mode);
        // A class never set reads false (and is then stored as false).
        virtual bool GetRenderMode(int classid);
        // The mask the decal pass hands its shader: 1 brushes, 2 models, 4 terrain.
        int GetRenderModeBits();

        static Decal* Create(Material* material, Entity* parent = nullptr);

    private:
        Decal* Duplicate(bool copy, bool recursive, bool callstart);
    };
}
