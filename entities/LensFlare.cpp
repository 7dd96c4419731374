// Lens flares: per-camera visibility from occlusion queries or the view volume, a fade of a
// fifteenth per draw, and the distance-driven size, angle and dimming handed to the sprite draw.
#include "entities/LensFlare.h"

#include "core/SetBack.h"
#include "core/Time.h"
#include "entities/Camera.h"
#include "entities/ConvexHull.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "physics/Collision.h"
#include "scene/PickInfo.h"
#include "scene/World.h"

namespace Morvantis
{
    namespace
    {
        // Draws a sprite whose brightness follows how well a camera sees one point. Visibility
        // reaches a per-camera map either from the occlusion test or, for cameras without
        // occlusion culling, from a volume check and a pick; the unsorted draw then moves that
        // camera's fade towards it, and a positive fade lets the sprite through. Live flares
        // register in one shared list, so that a camera can be forgotten by the whole set at once.
        // The list is a function-local static, built on first use.
        std::list<LensFlare*>& Flares()
        {
            static std::list<LensFlare*> flares;
            return flares;
        }
    }

    LensFlare::LensFlare()
    {
        classid = LensFlareClass;
        // A random start angle keeps flares at equal distances from showing the same rotation.
        angleoffset = Math::Random(0, 360);
        collisiontype = 0;
        renderable = true;
        renderablecount = 1;
        occlusioncullingmode = true;
        // The flare's own point is queried, not its box.
        occlusionquerygroup = 1;
        Flares().push_front(this);
        flareentry = Flares().begin();
    }

    LensFlare::~LensFlare()
    {
        Flares().erase(flareentry);
        if (ownsurface) ownsurface->Release();
        ownsurface = nullptr;
        visibility.clear();
        fade.clear();
    }

    void LensFlare::ForgetCamera(Camera* camera)
    {
        // The camera serves purely as a map key and is not dereferenced, and erasing a key that a
        // flare lacks does nothing.
        for (LensFlare* flare : Flares())
        {
            flare->visibility.erase(camera);
            flare->fade.erase(camera);
        }
    }

    std::string LensFlare::GetClassName() { return "LensFlare"; }

    LensFlare* LensFlare::Create(Entity* parent)
    {
        Held<LensFlare> flare(new LensFlare);
        flare->SetParent(parent, true);
        Held<Material> material(Material::Load("Materials/Effects/lensflare.mat", 0));
        if (material) flare->SetMaterial(material, false);
        flare->UpdateAABB(LocalAABB | GlobalAABB);
        flare->UpdateOctreeNode(false);
        return flare.Give();
    }

    void LensFlare::SetRange(float value) { range = value; }
    float LensFlare::GetRange() { return range; }

    void LensFlare::SetRadius(float min, float max)
    {
        radius = Vec2(min, max);
        // The box extent comes from the radius, so the boxes and the octree place must follow a
        // change.
        UpdateAABB(LocalAABB | GlobalAABB);
        InvalidateAABB();
        UpdateOctreeNode(false);
    }

    Vec2 LensFlare::GetRadius() { return radius; }
    void LensFlare::SetRotationSpeed(float speed) { rotationspeed = speed; }
    float LensFlare::GetRotationSpeed() { return rotationspeed; }

    // The larger radius wins even if min exceeds max. The drawn width is at most twice this value,
    // so it serves as the half-size of the box.
    float LensFlare::GetBoxExtent() { return radius.x > radius.y ? radius.x : radius.y; }

    bool LensFlare::OctreeBoxIntersects(const Vec3&, float) { return false; }

    bool LensFlare::TestOcclusion(Camera* camera, bool)
    {
        // The base test reports occlusion, so its result is negated before StepFade reads it as
        // visibility.
        visibility[camera] = !Entity::TestOcclusion(camera, true);
        // The camera never culls a flare: the flare hides itself through its fade.
        return false;
    }

    Surface* LensFlare::GetEntitySurface()
    {
        if (!ownsurface)
        {
            ownsurface = Surface::Create();
            if (ownsurface)
            {
                ownsurface->drawmode = Surface::Points;
                // One vertex at the local origin makes the queried shape a single point at the
                // flare's position.
                ownsurface->AddVertex(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), Vec4(1, 1, 1, 1));
                ownsurface->pointsize = 16;
            }
        }
        return ownsurface;
    }

    bool LensFlare::LineOfSightBlocked(Camera* camera)
    {
        // Without a world there is nothing to pick against, and the line counts as clear.
        if (!world) return false;
        PickInfo pick;
        return world->Pick(camera->GetPosition(true), GetPosition(true), pick, 0, false, Collision::LineOfSight);
    }

    void LensFlare::StepFade(Camera* camera, const Vec3& position)
    {
        if (!camera->occlusioncullingmode)
        {
            bool visible = false;
            if (camera->volume && camera->volume->IntersectsPoint(position, 0))
            {
                // The flare's own pick mode is off during the pick, so that it can't block its own
                // line of sight.
                SetFor<int> unpickable(pickmode, 0);
                visible = !LineOfSightBlocked(camera);
            }
            visibility[camera] = visible;
            // The fade jumps straight to its end value here; the step below pushes it further the
            // same way and the clamp brings it back, so such cameras see no gradual fade.
            fade[camera] = visible ? 1.0f : 0.0f;
        }
        if (camera->drawmode == 2)
        {
            visibility[camera] = true;
            fade[camera] = 1;
        }
        // A camera met for the first time gets an entry of 0, so its fade starts from dark.
        float& f = fade[camera];
        // At speed 1 a visible flare goes from 0 to full in about fifteen unsorted draws; at speed
        // 2 in about eight.
        double step = double(Time::GetSpeed()) * 0.06666666666666667;
        f = float(visibility[camera] ? f + step : f - step);
        f = Math::Clamp(f, 0, 1);
    }

    void LensFlare::Draw(Camera* camera, bool recursive, bool sorted)
    {
        if (!camera->islight)
        {
            Vec3 position = GetPosition(true);
            float d = camera->GetPosition(true).DistanceToPoint(position);
            bool perspective = camera->projectionmode == Camera::Perspective;
            if (d < range || camera->projectionmode == Camera::Orthographic)
            {
                // A sorting material draws the flare twice a render, queued and then from the camera's
                // sorted list: the fade steps once, in the first.
                if (!sorted) StepFade(camera, position);
                float f = fade[camera];
                if (f > 0)
                {
                    // In perspective s is the share of the range covered, 0 at the camera and 1 at
                    // the limit. An orthographic camera ignores the range and uses the smaller
                    // radius setting.
                    float s = perspective ? d / range : radius.x;
                    size = Vec2(s, s);
                    if (s < 1)
                    {
                        // The faded colour is the draw's alone: the flare's own comes back after it.
                        SetFor<Vec4> faded(color[0], color[0]);
                        Vec4& c = color[0];
                        if (perspective && Vec2(s, s) > Vec2(1 - falloff, 1 - falloff))
                        {
                            // With falloff 0.5 dimming starts at s = 0.5, where the factor is 1; s
                            // = 0.75 gives 0.25 / 0.5 = 0.5.
                            double dim = (1.0 - double(s)) / double(falloff);
                            c.x = float(c.x * dim);
                            c.y = float(c.y * dim);
                            c.z = float(c.z * dim);
                        }
                        c.x *= f;
                        c.y *= f;
                        c.z *= f;
                        // Twice the radius interpolated by s: for radii 0.1 and 10, s = 0.5 gives
                        // 0.5 * 19.8 + 0.2 = 10.1.
                        float width = s * (2 * (radius.y - radius.x)) + 2 * radius.x;
                        size = Vec2(width, width);
                        // The angle turns with camera distance, not time: speed 1, distance 90 and
                        // offset 30 give 120.
                        angle = rotationspeed != 0 ? rotationspeed * d + angleoffset : 0;
                        Sprite::Draw(camera, recursive, sorted);
                        return;
                    }
                }
            }
        }
        if (recursive) DrawKids(camera, sorted);
    }

    void LensFlare::CopyTo(Entity* target, int mode)
    {
        // A null target is refused by the script binding; here it is simply nothing to copy into.
        if (LensFlare* flare = dynamic_cast<LensFlare*>(target))
        {
            // The angle offset isn't copied, so a copy keeps the random one from its own
            // constructor.
            flare->range = range;
            flare->radius = radius;
            flare->rotationspeed = rotationspeed;
        }
        Sprite::CopyTo(target, mode);
    }

    Entity* LensFlare::Copy(bool recursive, bool callstart) { return FinishCopy(Create(), 1, recursive, callstart); }

    Entity* LensFlare::Instance(bool recursive, bool callstart)
    {
        return FinishCopy(Create(), 0, recursive, callstart);
    }
}
