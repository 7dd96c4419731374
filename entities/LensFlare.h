// A sprite standing for a bright light: drawn while a camera sees its point, fading in and out per
// camera, growing with the camera distance and dimming towards its range.
#pragma once

#include "entities/Sprite.h"

#include <list>
#include <map>

namespace Morvantis
{
    class LensFlare : public Sprite
    {
    public:
        Vec2 radius = Vec2(0.1f, 10);
        float range = 100;
        float rotationspeed = 1;
        float falloff = 0.5f;
        float angleoffset;
        Surface* ownsurface = nullptr;          // the queried point; counted, made on first request
        // Per camera: the last visibility result and the fade in 0..1.
        std::map<Camera*, bool> visibility;
        std::map<Camera*, float> fade;

        LensFlare();
        virtual ~LensFlare();
        std::string GetClassName() override;
        bool OctreeBoxIntersects(const Vec3& point, float radius) override;
        bool TestOcclusion(Camera* camera, bool fallback) override;
        void Draw(Camera* camera, bool recursive, bool sorted) override;
        Surface* GetEntitySurface() override;
        void CopyTo(Entity* target, int mode) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        virtual void SetRange(float range);
        virtual float GetRange();
        virtual void SetRadius(float min, float max);
        virtual Vec2 GetRadius();
        virtual void SetRotationSpeed(float speed);
        virtual float GetRotationSpeed();

        // A destroyed camera's entries leave every flare, so that a new camera at the same
        // address starts faded out.
        static void ForgetCamera(Camera* camera);
        static LensFlare* Create(Entity* parent = nullptr);

    protected:
        float GetBoxExtent() override;

    private:
        std::list<LensFlare*>::iterator flareentry;
        // Whether anything blocks the line from the camera to the flare.
        bool LineOfSightBlocked(Camera* camera);
        // This camera's visibility (from its query, or its view volume and line of sight) and the
        // fade a fifteenth of the way towards it at speed 1.
        void StepFade(Camera* camera, const Vec3& position);
    };
}
