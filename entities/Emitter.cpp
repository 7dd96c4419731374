// Emitters: settings, the release schedule that Reset builds, the per-update step of the pool,
// boxes from the particles, copying, and drawing the quads at once or back to front.
#include "entities/Emitter.h"

#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "math/Math.h"
#include "physics/PhysicsDriver.h"
#include "render/GraphicsDriver.h"
#include "scene/PickInfo.h"
#include "scene/World.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace Morvantis
{
    namespace
    {
        int AtLeast(int value, int least) { return value < least ? least : value; }

        // A count from 0 (or least) to MaxParticles; a warning names one that was clamped.
        int Bounded(int value, int least, const char* what)
        {
            // Only a count above the ceiling is reported: 100001 comes back as 100000 with a
            // warning, while -5 with a least of 0 becomes 0 without one.
            if (value <= Emitter::MaxParticles) return AtLeast(value, least);
            System::Print("Warning: Emitter " + std::string(what) + " " + std::to_string(value) + " clamped to " +
                          std::to_string(Emitter::MaxParticles) + ".");
            return Emitter::MaxParticles;
        }
    }

    // Keeps the iterator of its entry in the world's list, so the destructor can erase exactly
    // that entry without a search. The pool and the surface are still empty here; Create fills
    // them.
    Emitter::Emitter()
    {
        classid = EmitterClass;
        collisiontype = 0;
        shadowmode = 0;
        renderable = true;
        renderablecount = 1;
        occlusioncullingmode = true;
        if (world)
        {
            world->emitters.push_front(this);
            emitterentry = world->emitters.begin();
        }
    }

    Emitter::~Emitter()
    {
        if (world) world->emitters.erase(emitterentry);
        if (particlesurface) particlesurface->Release();
        particlesurface = nullptr;
    }

    std::string Emitter::GetClassName() { return "Emitter"; }

    int Emitter::GetClass() { return EmitterClass; }

    Emitter* Emitter::Create(int count, Entity* parent)
    {
        Held<Emitter> emitter(new Emitter);
        emitter->SetParent(parent, true);
        if (emitter->graphicsdriver) emitter->particlesurface = emitter->graphicsdriver->CreateSurface();
        emitter->particlecount = Bounded(count, 0, "particle count");
        // The release quantity is still 1, so this matches UpdateInterval: 3000 ms over 10
        // particles releases one every 300 ms.
        emitter->interval = float(emitter->duration) / float(emitter->particlecount);
        Held<Material> material(Material::Load("Materials/Effects/default.mat", 0));
        if (material) emitter->SetMaterial(material, false);
        // The default fade: alpha climbs from 0 to 1 over the first sixth, holds until two thirds,
        // and falls back to 0 at time 1.
        emitter->AddAlphaControlPoint(0, 0);
        emitter->AddAlphaControlPoint(0.16666667f, 1);
        emitter->AddAlphaControlPoint(0.6666667f, 1);
        emitter->AddAlphaControlPoint(1, 0);
        emitter->Reset();
        return emitter.Give();
    }

    // Settings

    void Emitter::SetEmissionShape(int shape)
    {
        emissionshape = shape;
        // Restarts the whole pool, so particles in flight are dropped; the volume, velocity and
        // acceleration setters do the same.
        Reset();
    }

    int Emitter::GetEmissionShape() { return emissionshape; }

    void Emitter::SetEmissionVolume(float x, float y, float z)
    {
        emissionvolume = Vec3(x, y, z);
        Reset();
    }

    void Emitter::SetEmissionVolume(const Vec3& volume) { SetEmissionVolume(volume.x, volume.y, volume.z); }

    Vec3 Emitter::GetEmissionVolume() { return emissionvolume; }

    void Emitter::SetVelocity(float x, float y, float z, int index)
    {
        if (index != 0 && index != 1) return;
        velocity[index] = Vec3(x, y, z);
        Reset();
    }

    Vec3 Emitter::GetVelocity(int index)
    {
        if (index != 0 && index != 1) return Vec3(0, 0, 0);
        return velocity[index];
    }

    void Emitter::SetAcceleration(float x, float y, float z)
    {
        acceleration = Vec3(x, y, z);
        Reset();
    }

    Vec3 Emitter::GetAcceleration() { return acceleration; }
    void Emitter::SetRotationSpeed(float speed) { rotationspeed = speed; }
    float Emitter::GetRotationSpeed() { return rotationspeed; }
    void Emitter::SetRotationByVelocityMode(bool mode) { rotationbyvelocity = mode; }
    bool Emitter::GetRotationByVelocityMode() { return rotationbyvelocity; }

    void Emitter::SetReleaseQuantity(int quantity)
    {
        releasequantity = Bounded(quantity, 1, "release quantity");
        // Replaces an interval given through SetInterval, and must run before Reset, which spaces
        // the releases by it.
        UpdateInterval();
        Reset();
    }

    int Emitter::GetReleaseQuantity() { return releasequantity; }

    // Spaces the releases so that the pool goes out once per duration. With 3000 ms, 10 particles
    // and 2 per release the interval is 600 ms, and five releases fill the 3000 ms.
    void Emitter::UpdateInterval()
    {
        // In floats: a long duration times a large quantity passes what an int holds.
        interval = float(duration) * float(releasequantity) / float(particlecount);
    }

    // The value holds until the release quantity, particle count or duration is next set, since
    // each of those recomputes it.
    void Emitter::SetInterval(float value)
    {
        interval = value;
        Reset();
    }

    float Emitter::GetInterval() { return interval; }

    void Emitter::SetLoopMode(bool loop, bool release)
    {
        loopmode = loop;
        releasewhendone = release;
        // Switching looping off leaves the running pool alone. Update acts on the release request,
        // and only while looping is off.
        if (loop) Reset();
    }

    bool Emitter::GetLoopMode() { return loopmode; }

    void Emitter::SetParticleCount(int count)
    {
        // The pool's room comes first: running out of memory leaves the emitter as it was.
        count = Bounded(count, 0, "particle count");
        Reserve(count);
        particlecount = count;
        UpdateInterval();
        Reset();
    }

    int Emitter::GetParticleCount() { return particlecount; }

    void Emitter::SetDuration(int ms)
    {
        duration = AtLeast(ms, 1);
        UpdateInterval();
        Reset();
    }

    int Emitter::GetDuration() { return duration; }
    void Emitter::Pause() { paused = true; }
    void Emitter::Play() { paused = false; }
    bool Emitter::GetPaused() { return paused; }
    void Emitter::SetMaxScale(float s) { maxscale = Vec2(s, s); }
    void Emitter::SetMaxScale(float x, float y) { maxscale = Vec2(x, y); }
    Vec2 Emitter::GetMaxScale() { return maxscale; }
    float Emitter::GetAlphaControlPointTime(int index) { return alphapoints[size_t(index)].x; }
    float Emitter::GetScaleControlPointTime(int index) { return scalepoints[size_t(index)].x; }
    float Emitter::GetAlphaControlPointValue(int index) { return alphapoints[size_t(index)].y; }
    float Emitter::GetScaleControlPointValue(int index) { return scalepoints[size_t(index)].y; }
    int Emitter::CountAlphaControlPoints() { return int(alphapoints.size()); }
    int Emitter::CountScaleControlPoints() { return int(scalepoints.size()); }
    void Emitter::ClearAlphaControlPoints() { alphapoints.clear(); }
    void Emitter::ClearScaleControlPoints() { scalepoints.clear(); }
    // Points stay in the order they are added and CurveAt does not sort them, so they have to be
    // added with rising times.
    void Emitter::AddAlphaControlPoint(float time, float alpha) { alphapoints.push_back(Vec2(time, alpha)); }
    void Emitter::AddScaleControlPoint(float time, float scale) { scalepoints.push_back(Vec2(time, scale)); }
    float Emitter::GetAlphaAtTime(float time) { return CurveAt(alphapoints, time); }
    float Emitter::GetScaleAtTime(float time) { return CurveAt(scalepoints, time); }

    // Interpolates linearly between neighbouring points. With the default alpha points, time
    // 0.08333333 lies halfway between (0, 0) and (0.16666667, 1) and gives about 0.5. An empty
    // curve gives 1, and a time outside the points takes the value at the nearer end.
    float Emitter::CurveAt(const std::vector<Vec2>& points, float time)
    {
        if (points.empty()) return 1;
        if (points[0].x > time) return points[0].y;
        const Vec2* previous = &points[0];
        for (const Vec2& point : points)
        {
            // The previous point is at or before time and this one is after it, so the divisor is
            // above zero even where two points share a time.
            if (point.x > time)
                return Math::Lerp(previous->y, point.y, (time - previous->x) / (point.x - previous->x));
            previous = &point;
        }
        return points.back().y;
    }

    void Emitter::SetFacingDirection(float x, float y, float z) { facingdirection = Vec3(x, y, z).Normalize(); }
    Vec3 Emitter::GetFacingDirection() { return facingdirection; }
    void Emitter::SetAnimationRows(int rows) { animationrows = AtLeast(rows, 1); }
    int Emitter::GetAnimationRows() { return animationrows; }
    void Emitter::SetAnimationColumns(int columns) { animationcolumns = AtLeast(columns, 1); }
    int Emitter::GetAnimationColumns() { return animationcolumns; }
    void Emitter::SetAnimationCycles(int cycles) { animationcycles = AtLeast(cycles, 1); }
    int Emitter::GetAnimationCycles() { return animationcycles; }
    void Emitter::SetViewMode(int mode) { viewmode = mode; }
    int Emitter::GetViewMode() { return viewmode; }

    // Keeps the colour twice: as given, and as hue in degrees, saturation as a fraction and value
    // on a 0 to 255 scale. Orange (1, 0.5, 0) has a delta of 255 and an h of 0.5, giving hue 30,
    // saturation 1 and value 255.
    void Emitter::SetParticleColor(float r, float g, float b, float a, int index)
    {
        if (index != 0 && index != 1) return;
        rgbcolors[index] = Vec4(r, g, b, a);
        float R = 255 * r, G = 255 * g, B = 255 * b;
        float h, value, delta;
        // A tie for the largest falls to a later branch and still comes out right: yellow has R
        // equal to G, takes the green branch and gets an h of 1, hue 60.
        if (R > G && R > B)
        {
            delta = R - Math::Min(G, B);
            h = (G - B) / delta;
            // Wraps a negative h round the circle: (1, 0, 0.5) gives -0.5, which becomes 5.5 and
            // hue 330.
            h = float(double(h) - std::floor(h / 6) * 6.0);
            value = R;
        }
        else if (G > B)
        {
            delta = G - Math::Min(R, B);
            h = (B - R) / delta + 2;
            value = G;
        }
        else
        {
            delta = B - Math::Min(R, G);
            h = (R - G) / delta + 4;
            value = B;
        }
        float hue = h * 60, saturation = delta / value;
        // A grey has delta 0, so h came from 0 / 0, and black divided by a zero value as well.
        // Both results are replaced here: white is stored as hue 0, saturation 0, value 255.
        if (delta == 0) hue = saturation = 0;
        hsvcolors[index] = Vec4(hue, saturation, value, a);
    }

    Vec4 Emitter::GetParticleColor(int index)
    {
        if (index != 0 && index != 1) return Vec4(0, 0, 0, 0);
        return rgbcolors[index];
    }

    void Emitter::SetMaterial(Material* newmaterial, bool recursive)
    {
        // Draw submits the surface but reads the sort mode from the entity's material, so the two
        // have to change together.
        if (particlesurface) particlesurface->SetMaterial(newmaterial);
        Entity::SetMaterial(newmaterial, recursive);
    }

    void Emitter::SetPosition(float x, float y, float z, bool global)
    {
        Entity::SetPosition(x, y, z, global);
        for (Particle& particle : particles) particle.UpdatePosition();
    }

    void Emitter::UpdateMatrix()
    {
        Entity::UpdateMatrix();
        for (Particle& particle : particles) particle.UpdatePosition();
    }

    // Update writes the global box itself, and a recalculation by the base class would replace it.
    // Only a request for exactly GlobalAABB is dropped; other nonzero flags still go through.
    void Emitter::UpdateAABB(int flags)
    {
        if (flags == 0) return;
        // After the first update the global box is the particles' own.
        if (flags == GlobalAABB && particlebounds) return;
        Entity::UpdateAABB(flags);
    }

    // Simulation

    void Emitter::Reserve(int count)
    {
        particles.reserve(size_t(count));
        alive.reserve(size_t(count));
        order.reserve(size_t(count));
    }

    void Emitter::Reset()
    {
        // Only the room may fail, before anything changes: a pool left half made would hold
        // particles of no emitter.
        Reserve(particlecount);
        Particle model;
        // Particles already there are kept and only missing ones are appended; the loop below
        // restarts them all.
        particles.resize(size_t(particlecount), model);
        // Cleared together with activecount, which must stay equal to the number of true flags.
        alive.assign(size_t(particlecount), false);
        activecount = 0;
        int n = int(particles.size());
        order.resize(size_t(n));
        for (int i = 0; i < n; ++i) order[size_t(i)] = i;
        // A Fisher-Yates shuffle: each place swaps with itself or an earlier one, so order still
        // holds every number from 0 to n - 1 once.
        for (int i = 1; i < n; ++i) std::swap(order[size_t(i)], order[size_t(std::rand() % (i + 1))]);
        int quantity = AtLeast(releasequantity, 1);
        for (int i = 0; i < particlecount; ++i)
        {
            // As order is a permutation, each particle gets a distinct index, unrelated to its
            // release turn, which follows its place in the pool.
            particles[size_t(order[size_t(i)])].index = i;
            Particle& particle = particles[size_t(i)];
            particle.emitter = this;
            // A negative age is the wait before release. With 10 particles, quantity 2 and
            // interval 600, particles 0 and 1 start at 0, 2 and 3 at -600, and 8 and 9 at -2400.
            particle.age = float(-std::floor(float(i) / float(quantity)) * double(interval));
            particle.Reset();
        }
    }

    void Emitter::BuildQuads()
    {
        // Made at the draw rather than at each reset: a map's setters reset the pool several times,
        // and an emitter that is never drawn needs no quads.
        if (!particlesurface || particlesurface->CountVertices() == 4 * particlecount) return;
        particlesurface->Clear();
        const Vec3 none(0, 0, 0);
        const Vec2 zero(0, 0);
        const Vec4 faint(1, 1, 1, 0.5f);
        for (int i = 0; i < particlecount; ++i)
        {
            particlesurface->AddVertex(none, none, Vec2(1, 0), zero, faint);
            particlesurface->AddVertex(none, none, Vec2(1, 1), zero, faint);
            particlesurface->AddVertex(none, none, Vec2(0, 1), zero, faint);
            particlesurface->AddVertex(none, none, Vec2(0, 0), zero, faint);
            // The two triangles share a diagonal: particle 2 owns vertices 8 to 11, drawn as 8, 9,
            // 10 and 10, 11, 8.
            particlesurface->AddTriangle(4 * i, 4 * i + 1, 4 * i + 2);
            particlesurface->AddTriangle(4 * i + 2, 4 * i + 3, 4 * i);
        }
        // A pool shrunk to zero gets here with a cleared surface, which has no vertex 0 to write
        // to.
        if (particlecount > 0)
        {
            // Every array the quads write in place must exist: the second texture coordinates and
            // the normals (the cell blend) start out zero and would otherwise not be made.
            particlesurface->SetVertexTexCoords(0, 1, 0, 1);
            particlesurface->SetVertexTexCoords(0, 0, 0, 1);
            particlesurface->SetVertexNormal(0, 1, 0, 0);
            particlesurface->SetVertexNormal(0, 0, 0, 0);
        }
        particlesurface->SetModified();
    }

    // Callback for the world's box query, with the emitter passed through extra. Without a physics
    // driver the response counts as 0 and nothing is gathered.
    void Emitter::GatherCollider(Entity* entity, void* extra)
    {
        Emitter* emitter = static_cast<Emitter*>(extra);
        PhysicsDriver* physics = PhysicsDriver::current;
        int response = physics ? physics->GetCollisionResponse(emitter->collisiontype, entity->collisiontype) : 0;
        if (response == 1) emitter->colliders.push_back(entity);
    }

    bool Emitter::PickCollider(Entity* collider, const Vec3& p0, const Vec3& p1, float radius, Vec3& hit, Vec3& normal)
    {
        PickInfo pick;
        // A miss leaves hit and normal as the caller had them.
        if (!collider->Pick(p0, p1, pick, radius, true, true, collisiontype)) return false;
        hit = pick.position;
        normal = pick.normal;
        return true;
    }

    void Emitter::Update()
    {
        // From here on UpdateAABB leaves the global box alone, so this method has to fill it. It
        // starts as a point at the emitter and stays one if no particle turns out alive.
        particlebounds = true;
        aabb.min = position;
        aabb.max = position;
        bool step = true;
        // Pausing alone does not skip the step: it still runs while particles are alive. Once none
        // is, each update resets the pool instead, so Play begins from a fresh schedule.
        if (paused)
        {
            if (activecount == 0)
            {
                Reset();
                step = false;
            }
            else if (particles.empty())
            {
                step = false;
            }
        }
        if (step)
        {
            if (collisiontype != 0 && world)
            {
                // Grown by the absolute values, so negative velocities still give min below max.
                const Vec3& v = velocity[0];
                const Vec3& s = velocity[1];
                Vec3 grow(2 * (std::fabs(v.x) + std::fabs(s.x)), 2 * (std::fabs(v.y) + std::fabs(s.y)),
                          2 * (std::fabs(v.z) + std::fabs(s.z)));
                // The box is still the point set above, so the search is centred on the emitter.
                // The default velocity of 0.3 in y makes it reach 0.6 up and 0.6 down.
                AABB query = aabb;
                query.min = query.min - grow;
                query.max = query.max + grow;
                query.Update();
                world->ForEachEntityInAABB(query, GatherCollider, this);
            }
            float duration = float(AtLeast(this->duration, 1));
            bool first = true;
            for (size_t i = 0; i < particles.size(); ++i)
            {
                Particle& particle = particles[i];
                particle.Update();
                float a = particle.age;
                // With a duration of 3000, an age of -600 is still waiting and 1 to 2999 is alive.
                // An age of exactly 3000 matches neither branch and leaves the flag as it was. The
                // count moves only when a flag flips, which keeps the two in step.
                if (a > 0 && a < duration)
                {
                    if (!alive[i])
                    {
                        alive[i] = true;
                        ++activecount;
                    }
                    Vec3 r(particle.radius, particle.radius, particle.radius);
                    // The first live particle replaces the starting point rather than growing from
                    // it, so the box does not stretch back to an emitter its particles have left.
                    if (first)
                    {
                        aabb.min = particle.position - r;
                        aabb.max = particle.position + r;
                        first = false;
                    }
                    else
                    {
                        aabb.min = Math::Min(aabb.min, particle.position - r);
                        aabb.max = Math::Max(aabb.max, particle.position + r);
                    }
                }
                else if (a != duration)
                {
                    if (alive[i])
                    {
                        alive[i] = false;
                        --activecount;
                    }
                }
            }
            // The pointers are borrowed for this step only; kept longer, they could outlive their
            // entities.
            if (collisiontype != 0) colliders.clear();
            aabb.Update();
            InvalidateAABB();
            // Comes after the box is final, since the emitter's place in the octree depends on it.
            UpdateOctreeNode(false);
        }
        if (releasewhendone && !loopmode && activecount == 0 && !releasedself)
        {
            // Once: whatever else holds the emitter keeps it after it finished, and a script that
            // was handed the emitter's reference holds it no longer.
            releasedself = true;
            // Must stay the last statement: if this was the final reference, the emitter may be
            // gone afterwards and no member may be touched.
            ReleaseCreationReference();
        }
    }

    // Drawing

    void Emitter::Draw(Camera* camera, bool recursive, bool sorted)
    {
        BuildQuads();
        if (!sorted && material && material->GetSortMode())
        {
            float distance = GetPosition(true).DistanceToPoint(camera->GetPosition(true));
            // The distance is measured from the emitter's own position, so the emitter is queued
            // as a whole, not particle by particle.
            camera->sortedentities.push_back({this, particlesurface, distance});
            Entity::Draw(camera, recursive, false);
            return;
        }
        if (particlesurface && !particles.empty())
        {
            drawcamera = camera;
            drawcameraposition = camera->GetPosition(true);
            for (Particle& particle : particles) particle.BuildGeometry(camera);
            drawcamera = nullptr;
            // The particles wrote their vertices in place; the triangles stay as they are.
            VertexArray* written[] = {particlesurface->positionarray, particlesurface->colorarray,
                                      particlesurface->texcoordsarray[0], particlesurface->texcoordsarray[1],
                                      particlesurface->normalarray};
            for (VertexArray* array : written)
            {
                if (array) array->SetModified();
            }
            // Intensity scales the colour but not the alpha: (1, 0.5, 0, 1) at intensity 2 becomes
            // (2, 1, 0, 1). The instance is given a default matrix instead of the emitter's, so
            // the emitter's transform is not applied to the written vertices here.
            Vec4 c = color[0];
            float i = intensity[0];
            camera->AddSurfaceInstance(particlesurface, Mat4(), Vec4(c.x * i, c.y * i, c.z * i, c.w), this, true);
        }
        // A sorted call skips the base class, whose Draw already ran when the emitter was queued.
        if (!sorted) Entity::Draw(camera, recursive, false);
    }

    // Copying

    void Emitter::CopySettingsTo(Emitter* target, int mode)
    {
        target->particlecount = particlecount;
        target->particles = particles;
        target->alive = alive;
        target->duration = duration;
        target->emissionshape = emissionshape;
        target->rgbcolors[0] = rgbcolors[0];
        target->rgbcolors[1] = rgbcolors[1];
        // Each emitter writes its vertices in place, so a shared surface would be overwritten by
        // both; the target gets its own copy. The surface it had from Create is released before
        // the pointer is replaced.
        Surface* surface = particlesurface ? particlesurface->Copy() : nullptr;
        if (target->particlesurface) target->particlesurface->Release();
        target->particlesurface = surface;
        target->velocity[0] = velocity[0];
        target->velocity[1] = velocity[1];
        target->acceleration = acceleration;
        target->alphapoints = alphapoints;
        target->scalepoints = scalepoints;
        target->rotationspeed = rotationspeed;
        target->rotationbyvelocity = rotationbyvelocity;
        target->releasequantity = releasequantity;
        // Copied rather than recomputed, so an interval set by hand survives.
        target->interval = interval;
        target->loopmode = loopmode;
        target->paused = paused;
        target->maxscale = maxscale;
        target->hsvcolors[0] = hsvcolors[0];
        target->hsvcolors[1] = hsvcolors[1];
        target->viewmode = viewmode;
        target->emissionvolume = emissionvolume;
        // Needs the count, quantity and interval copied above. It makes the target the emitter of
        // every particle and clears the copied alive flags, so the copy starts its schedule from
        // the beginning.
        target->Reset();
        Entity::CopyTo(target, mode);
        // The placement arrives after the restart: the waiting particles move to the copy.
        for (Particle& particle : target->particles) particle.UpdatePosition();
        // The copy draws its own surface with the source's material.
        if (target->particlesurface) target->particlesurface->SetMaterial(material);
    }

    // Create supplies a surface, a default material and a default fade, which CopySettingsTo then
    // replaces. Instance takes the same path and differs only in passing mode 0 instead of 1.
    Entity* Emitter::Copy(bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Emitter> copy(Create(particlecount));
        CopySettingsTo(copy, 1);
        return hold.Result(CopyKidsAndStart(copy.Give(), 1, recursive, callstart));
    }

    Entity* Emitter::Instance(bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Emitter> copy(Create(particlecount));
        CopySettingsTo(copy, 0);
        return hold.Result(CopyKidsAndStart(copy.Give(), 0, recursive, callstart));
    }
}
