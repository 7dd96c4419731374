// A flat textured quad that turns towards each camera while it draws; the entity's own matrix is
// put back after every draw, so picking, boxes and scripts never see the turned one.
#pragma once

#include "entities/Model.h"
#include "math/Vec2.h"

namespace Morvantis
{
    class Sprite : public Model
    {
    public:
        Vec2 size = Vec2(1, 1);
        float angle = 0;
        int viewmode = 0;

        Sprite();
        virtual ~Sprite();
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        void Draw(Camera* camera, bool recursive, bool sorted) override;

        virtual void SetSize(float x, float y);
        virtual Vec2 GetSize();
        virtual float GetAngle();
        virtual void SetAngle(float angle);
        // Modes 0..7; any other value draws like 3 (the entity's own matrix).
        virtual void SetViewMode(int mode);
        virtual int GetViewMode();
        // Mode 0 shares the quad surface (instance), any other mode keeps the target's own quad.
        void CopyTo(Entity* target, int mode) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // The global matrix this sprite draws with for the camera (the entity's own one is left alone).
        Mat4 GetCameraMatrix(Camera* camera);

        static Sprite* Create(Entity* parent = nullptr);

    protected:
        // The box half size: the larger of the two sizes (lens flares use their radius).
        virtual float GetBoxExtent();
        // Copy and Instance once the new sprite exists: settings, kids and "Start".
        Entity* FinishCopy(Sprite* copy, int mode, bool recursive, bool callstart);
    };
}
