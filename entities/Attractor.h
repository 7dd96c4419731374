// A particle attractor's settings, placed in the scene like any entity. Emitters do not read them:
// they are kept for scripts and map files.
#pragma once

#include "scene/Entity.h"

namespace Morvantis
{
    class Attractor : public Entity
    {
    public:
        float range = 10;
        float force = 1;
        bool fadeOut = true;
        ListEntry attractorentry;

        Attractor();
        virtual ~Attractor();
        int GetClass() override;
        std::string GetClassName() override;

        virtual bool GetAlphaMode();
        virtual void SetAlphaMode(bool mode = false);
        virtual float GetForce();
        virtual void SetForce(float force = 1);
        virtual float GetRange();
        virtual void SetRange(float range = 10);
        // Attractors are not duplicated.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        static Attractor* Create(float range = 10, float force = 1, Entity* parent = nullptr);
    };
}
