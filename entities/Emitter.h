// The particle-system entity: a pool of particles released over time from a volume around it,
// simulated once per world update and drawn as camera-facing quads of one surface.
#pragma once

#include "math/Vec2.h"
#include "scene/Entity.h"
#include "scene/Particle.h"

#include <list>
#include <vector>

namespace Morvantis
{
    class Emitter : public Entity
    {
    public:
        // Each particle is kept in memory with four vertices: counts above this are clamped to it,
        // as the map reader's budget of particles per map is.
        static const int MaxParticles = 100000;

        std::list<Emitter*>::iterator emitterentry;
        int particlecount = 0;
        std::vector<Particle> particles;
        std::vector<bool> alive;
        // Reset's release order, kept as large as the pool so that a reset at the same count
        // allocates nothing.
        std::vector<int> order;
        int activecount = 0;
        int duration = 3000;
        int emissionshape = 0;
        Surface* particlesurface = nullptr;     // counted
        Vec3 velocity[2] = {Vec3(0, 0.3f, 0), Vec3(0, 0, 0)};
        Vec3 acceleration;
        bool particlebounds = false;
        float rotationspeed = 0;
        bool rotationbyvelocity = false;
        int releasequantity = 1;
        float interval = 0;
        bool loopmode = true;
        bool paused = false;
        bool releasewhendone = false;
        // Set once the finished emitter has dropped its reference: it drops only the one.
        bool releasedself = false;
        std::vector<Vec2> alphapoints;
        std::vector<Vec2> scalepoints;
        Vec2 maxscale = Vec2(1, 1);
        Vec4 hsvcolors[2] = {Vec4(0, 0, 255, 1), Vec4(0, 0, 255, 1)};
        Vec4 rgbcolors[2] = {Vec4(1, 1, 1, 1), Vec4(1, 1, 1, 1)};
        std::vector<Entity*> colliders;
        int viewmode = 0;
        Vec3 facingdirection = Vec3(0, -1, 0);
        int animationrows = 1, animationcolumns = 1, animationcycles = 1;
        Vec3 emissionvolume = Vec3(1, 1, 1);
        // While the quads are built: the camera and its global position, read once per draw.
        Entity* drawcamera = nullptr;
        Vec3 drawcameraposition;

        Emitter();
        virtual ~Emitter();
        std::string GetClassName() override;
        int GetClass() override;
        void SetPosition(float x, float y, float z, bool global = false) override;
        using Entity::SetPosition;
        void UpdateAABB(int flags) override;
        void UpdateMatrix() override;
        void SetMaterial(Material* material, bool recursive = false) override;
        using Entity::SetMaterial;
        void Draw(Camera* camera, bool recursive, bool sorted) override;

        virtual void SetEmissionShape(int shape = 0);
        virtual int GetEmissionShape();
        virtual void SetEmissionVolume(float x, float y, float z);
        virtual void SetEmissionVolume(const Vec3& volume);
        virtual Vec3 GetEmissionVolume();
        // Index 0 is the velocity, 1 the spread; other indices are ignored (a zero vector back).
        // The particles' velocity hides the body's on emitters, as the script API has it.
        virtual void SetVelocity(float x, float y, float z, int index = 0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
        virtual Vec3 GetVelocity(int index = 0);
#pragma GCC diagnostic pop
        using Entity::SetVelocity;
        virtual void SetAcceleration(float x, float y, float z);
        virtual Vec3 GetAcceleration();
        virtual void SetRotationSpeed(float speed = 0);
        virtual float GetRotationSpeed();
        virtual void SetRotationByVelocityMode(bool mode);
        virtual bool GetRotationByVelocityMode();
        // Below 1 counts as 1.
        virtual void SetReleaseQuantity(int quantity);
        virtual int GetReleaseQuantity();
        virtual void SetInterval(float interval);
        virtual float GetInterval();
        virtual void SetLoopMode(bool loop, bool releasewhendone = false);
        virtual bool GetLoopMode();
        // Below 0 counts as 0.
        virtual void SetParticleCount(int count);
        virtual int GetParticleCount();
        // Below 1 counts as 1.
        virtual void SetDuration(int duration = 3000);
        virtual int GetDuration();
        virtual void Pause();
        virtual void Play();
        virtual bool GetPaused();
        virtual void SetMaxScale(float scale);
        virtual void SetMaxScale(float x, float y);
        virtual Vec2 GetMaxScale();
        // Index below the count; not checked.
        virtual float GetAlphaControlPointTime(int index);
        virtual float GetScaleControlPointTime(int index);
        virtual float GetAlphaControlPointValue(int index);
        virtual float GetScaleControlPointValue(int index);
        virtual int CountAlphaControlPoints();
        virtual int CountScaleControlPoints();
        virtual void ClearAlphaControlPoints();
        virtual void ClearScaleControlPoints();
        virtual void AddAlphaControlPoint(float time, float alpha);
        virtual float GetAlphaAtTime(float time);
        virtual void AddScaleControlPoint(float time, float scale);
        virtual float GetScaleAtTime(float time);
        virtual void SetFacingDirection(float x, float y, float z);
        virtual Vec3 GetFacingDirection();
        // Rows, columns and cycles below 1 count as 1.
        virtual void SetAnimationRows(int rows);
        virtual int GetAnimationRows();
        virtual void SetAnimationColumns(int columns);
        virtual int GetAnimationColumns();
        virtual void SetAnimationCycles(int cycles);
        virtual int GetAnimationCycles();
        // Rebuilds the pool and the release schedule; the surface follows at the next draw.
        virtual void Reset();
        // One simulation step of every particle.
        virtual void Update();
        // Index 0 start colour, 1 end colour; other indices are ignored (a zero vector back).
        virtual void SetParticleColor(float r, float g, float b, float a, int index);
        virtual Vec4 GetParticleColor(int index);
        virtual void SetViewMode(int mode = 0);
        virtual int GetViewMode();
        virtual void CopySettingsTo(Emitter* target, int mode);
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // Whether a particle moving from p0 to p1 hits the collider; the hit shortens p1 and gives
        // the normal.
        virtual bool PickCollider(Entity* collider, const Vec3& p0, const Vec3& p1, float radius, Vec3& hit, Vec3& normal);

        static Emitter* Create(int particles = 10, Entity* parent = nullptr);

    private:
        void UpdateInterval();
        // Room for a pool of count particles; the pool itself is left as it is.
        void Reserve(int count);
        // Makes the surface one quad per particle where its size differs.
        void BuildQuads();
        static void GatherCollider(Entity* entity, void* extra);
        float CurveAt(const std::vector<Vec2>& points, float time);
    };
}
