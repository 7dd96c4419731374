// The particle's life: release schedule, spawn shapes, motion with optional bounces, colour in
// HSV along the shorter hue arc, and the quad with its texture-atlas cells.
#include "scene/Particle.h"

#include "core/Time.h"
#include "entities/Camera.h"
#include "entities/Emitter.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "core/Bank.h"
#include "math/Mat4.h"
#include "math/Math.h"

#include <cmath>

namespace Morvantis
{
    namespace
    {
        // One update is a sixtieth of a second at speed 1.
        const double FrameMilliseconds = 16.666666666666668;

        float SinDegrees(float a) { return float(std::sin(double(a) * 0.017453292519943295)); }
        float CosDegrees(float a) { return float(std::cos(double(a) * 0.017453292519943295)); }

        // Used for divisors set on the emitter (duration, release quantity, atlas rows, columns
        // and cycles), so a zero or negative setting counts as 1 instead of dividing by zero.
        int AtLeastOne(int value) { return value < 1 ? 1 : value; }

        // Clamps before the cast, and the cast drops the fraction: 0.5 gives 127.5 and so 127,
        // while -0.2 gives 0 and 1.3 gives 255.
        unsigned char ColorByte(float x)
        {
            float b = x * 255;
            return b <= 0 ? 0 : b >= 255 ? 255 : (unsigned char)b;
        }
    }

    // Drawn once and kept through every Reset. Update adds it to the time-driven angle, so that
    // particles of the same age need not turn in step.
    Particle::Particle() : rotationoffset(Math::Random(360)) {}

    Particle::~Particle() {}

    // Picks an offset in the emitter's space, then takes it to world space. A zero volume or a
    // shape outside 0 to 5 leaves the offset at zero, so the particle starts at the emitter's own
    // position.
    void Particle::Spawn()
    {
        Vec3 offset(0, 0, 0);
        const Vec3& v = emitter->emissionvolume;
        int shape = emitter->emissionshape;
        if (!(v.x == 0 && v.y == 0 && v.z == 0) && shape >= 0 && shape <= 5)
        {
            switch (shape)
            {
            case 0:
            {
                // The volume holds half sizes: 2 on an axis draws from -2 to 2.
                float rz = Math::Random(-v.z, v.z);
                float ry = Math::Random(-v.y, v.y);
                float rx = Math::Random(-v.x, v.x);
                offset = Vec3(rx, ry, rz);
                break;
            }
            case 1:
            {
                float a = Math::Random(0, 360), b = Math::Random(0, 360);
                // The three factors form a unit vector before scaling, so the points lie on the
                // ellipsoid's surface and not inside it.
                offset = Vec3(v.x * CosDegrees(a) * CosDegrees(b), v.y * CosDegrees(a) * SinDegrees(b), v.z * SinDegrees(a));
                break;
            }
            case 2:
            {
                float a = Math::Random(0, 360), b = Math::Random(0, 360);
                float h = Math::Random(-v.y, v.y);
                // The cosine of a scales the distance from the axis, so this fills the cylinder,
                // where shape 3 keeps to its wall.
                offset = Vec3(v.x * CosDegrees(a) * CosDegrees(b), h, v.z * CosDegrees(a) * SinDegrees(b));
                break;
            }
            case 3:
            {
                // The first draw is made and not used, so the sequence matches the other shapes'.
                Math::Random(0, 360);
                float c = Math::Random(0, 360);
                float h = Math::Random(-v.y, v.y);
                offset = Vec3(v.x * SinDegrees(c), h, v.z * CosDegrees(c));
                break;
            }
            case 4:
            {
                float a = Math::Random(0, 360), b = Math::Random(0, 360);
                // A ring around the y axis: v.x is the ring's radius, v.z the tube's. With 3 and
                // 1, r runs from 2 on the inner side to 4 on the outer.
                float r = v.x + v.z * CosDegrees(b);
                offset = Vec3(r * CosDegrees(a), v.y * SinDegrees(b), r * SinDegrees(a));
                break;
            }
            default:
            {
                // The surface of a cone with its tip at the emitter, opening downwards: g = 0 is
                // the tip, g = -0.5 is half the depth at half the radius, and g = -1 is the full
                // rim at -v.y.
                float g = Math::Random(-1, 0), c = Math::Random(0, 360);
                offset = Vec3(v.x * g * SinDegrees(c), v.y * g, v.z * g * CosDegrees(c));
                break;
            }
            }
        }
        spawnoffset = offset;
        spawnposition = Entity::TransformVector(offset, emitter, nullptr) + emitter->GetPosition(true);
        position = spawnposition;
        // Overwrites what Update stored just before a Reset, so the step from the previous
        // position does not span the jump from the old life's end to the new spawn point.
        previousposition = spawnposition;
    }

    void Particle::UpdatePosition()
    {
        if (age > 0) return;
        // Reuses the stored offset and draws nothing new, so a waiting particle keeps its place in
        // the volume while the emitter moves or turns.
        spawnposition = Entity::TransformVector(spawnoffset, emitter, nullptr) + emitter->GetPosition(true);
        position = spawnposition;
    }

    void Particle::Reset()
    {
        // The second velocity entry is the full width of the random spread: 4 on an axis adds
        // between -2 and 2 to the base velocity.
        const Vec3& s = emitter->velocity[1];
        float rx = Math::Random(-s.x / 2, s.x / 2);
        float ry = Math::Random(-s.y / 2, s.y / 2);
        float rz = Math::Random(-s.z / 2, s.z / 2);
        velocity = emitter->velocity[0] + Vec3(rx, ry, rz);
        color = emitter->hsvcolors[0];
        hidden = false;
        Spawn();
        float duration = float(AtLeastOne(emitter->duration));
        if (age > 0)
        {
            // The time in which the emitter releases all its particles once: 10 particles, 2 per
            // release, 100 ms apart, take 500 ms. With a duration of 300 the age becomes -200, a
            // wait of 200 ms; a duration longer than the cycle gives 0. A particle still waiting
            // skips this and keeps its place in the schedule.
            float cycle = float(emitter->particlecount) * emitter->interval / float(AtLeastOne(emitter->releasequantity));
            age = Math::Min(0.0f, duration - cycle - pausedtime);
            // The time lived during a pause has now been added to the wait. Left in place, it
            // would delay every later life again.
            pausedtime = 0;
        }
        color.w = emitter->GetAlphaAtTime(age / duration);
        radius = emitter->GetScaleAtTime(age / duration) / 10;
        if (!emitter->rotationbyvelocity) rotation = Math::Random(0, 360);
        // Comes last, because the base velocity and its spread are both given in the emitter's
        // space, while Update moves the particle in world space.
        velocity = Entity::TransformVector(velocity, emitter, nullptr);
    }

    void Particle::Update()
    {
        float speed = Time::GetSpeed();
        float duration = float(AtLeastOne(emitter->duration));
        previousposition = position;
        // Reset leaves the age at 0 or less, so a restarted particle skips the motion below in
        // this update. Without loop mode the age simply runs on past the duration and
        // BuildGeometry collapses the quad.
        if (age > duration && emitter->loopmode) Reset();
        if (age > 0 && age < duration)
        {
            // Velocity changes before the move is taken from it, so the acceleration already
            // counts in this step. At speed 1 a velocity of 6 moves the particle 0.1 units per
            // update.
            velocity += emitter->acceleration * (speed / 60);
            Vec3 move = velocity * (speed / 60);
            int collisiontype = emitter->collisiontype;
            if (collisiontype != 0)
            {
                if (move.Length() > 0.0001f)
                {
                    Vec3 end = position + move, normal;
                    bool hit = false;
                    int pickmode = emitter->pickmode;
                    // Set to 0 only while the colliders are tested; the saved value must go back
                    // after the loop, since the emitter is shared by its particles.
                    emitter->pickmode = 0;
                    for (Entity* collider : emitter->colliders)
                    {
                        // The same end is passed again for each collider, so a call that changes
                        // it also changes the segment tested against the next one.
                        if (emitter->PickCollider(collider, position, end, radius, end, normal)) hit = true;
                    }
                    emitter->pickmode = pickmode;
                    // On a hit the particle stays where it is for this update and sets off along
                    // the reflected velocity, at half strength, in the next.
                    if (hit) velocity = velocity.Reflect(normal) * 0.5f;
                    else position += move;
                }
            }
            else
            {
                position += move;
            }
            float t = age / duration;
            const Vec4& c0 = emitter->hsvcolors[0];
            const Vec4& c1 = emitter->hsvcolors[1];
            float d = c1.x - c0.x, hue;
            // Hues 180 or more apart go through the 0/360 seam by adding 360 to the smaller one:
            // from 350 to 10 runs 350 to 370, and at t = 0.75 gives 365, which wraps to 5.
            if (std::fabs(d) < 180) hue = Math::Lerp(c0.x, c1.x, t);
            else if (d < 0) hue = Math::Lerp(c0.x, c1.x + 360, t);
            else hue = Math::Lerp(c0.x + 360, c1.x, t);
            if (hue > 360) hue = float(Math::Mod(hue, 360));
            color.x = hue;
            color.y = Math::Lerp(c0.y, c1.y, t);
            color.z = Math::Lerp(c0.z, c1.z, t);
            // Hiding only clears the alpha: the particle goes on moving and ageing, and Reset
            // shows it again.
            color.w = hidden ? 0 : emitter->GetAlphaAtTime(t);
            if (!emitter->rotationbyvelocity)
                rotation = Math::Lerp(0, duration * emitter->rotationspeed / 1000, t) + rotationoffset;
        }
        float dt = float(double(speed) * FrameMilliseconds);
        if (emitter->paused)
        {
            // Released particles live out their time; waiting ones stay waiting.
            if (age > 0)
            {
                age += dt;
                // Waiting particles stand still during a pause, so Reset adds this time to the
                // wait to keep the release order evenly spaced.
                pausedtime += dt;
            }
        }
        else
        {
            age += dt;
        }
    }

    void Particle::BuildGeometry(Entity* camera)
    {
        Surface* surface = emitter->particlesurface;
        // The quads are written in place into the arrays the emitter made (see Emitter::Reset);
        // the emitter flags them as changed once per draw.
        VertexArray* positions = surface->positionarray;
        int first = index * 4;
        // Four vertices of 12 bytes each must fit: index 2 needs 144 bytes. The colour, texture
        // and normal arrays must hold as many vertices, as the writes below rely on this test.
        if (!positions || size_t(first + 4) * 12 > size_t(positions->data->size)) return;
        float* xyz = reinterpret_cast<float*>(positions->data->buf) + first * 3;
        float duration = float(AtLeastOne(emitter->duration));
        // Taken again here because Update advances the age after its motion step. The values w and
        // h below are half extents, so the quad is 2w wide.
        radius = emitter->GetScaleAtTime(age / duration) / 10;
        const Vec3& scale = emitter->scale;
        float w = radius * scale.x * emitter->maxscale.x;
        float h = radius * scale.y * emitter->maxscale.y;
        Vec3 direction(0, 0, 0);
        int viewmode = emitter->viewmode;
        if (viewmode == 0 || viewmode == 1)
        {
            const Vec3& eye = emitter->drawcamera == camera ? emitter->drawcameraposition : camera->GetPosition(true);
            // Mode 1 drops the vertical part, so the quad turns towards the camera but stays
            // upright.
            direction = Vec3(position.x - eye.x, viewmode == 0 ? position.y - eye.y : 0, position.z - eye.z);
        }
        switch (viewmode)
        {
        case 2: direction = emitter->facingdirection; break;
        default: break;
        }
        Mat4 m;
        m.AlignToVector(direction.Normalize(), 2);
        float tx = position.x, ty = position.y, tz = position.z;
        if (emitter->rotationbyvelocity)
        {
            Vec3 v = velocity.Normalize();
            // Moves the quad's centre ahead of the particle along its velocity by the half width.
            tx += v.x * w;
            ty += v.y * w;
            tz += v.z * w;
            // The velocity in the quad's plane: its rows are orthonormal, so dot products give it.
            float vx = v.x * m.i.x + v.y * m.i.y + v.z * m.i.z;
            float vy = v.x * m.j.x + v.y * m.j.y + v.z * m.j.z;
            float length = std::sqrt(vx * vx + vy * vy);
            if (length > 0)
            {
                vx /= length;
                vy /= length;
            }
            // Turns the quad's h axis onto the velocity: a velocity along m.i has angle 0, and a
            // rotation of -90 carries the h axis there.
            rotation = Math::ATan2(vy, vx) - 90;
        }
        if (!(age > 0 && age < duration))
        {
            // The array keeps the last quad written, so a waiting or finished particle must
            // collapse its four corners into one point to vanish.
            for (int n = 0; n < 12; ++n) xyz[n] = 0;
            return;
        }
        float c = CosDegrees(rotation), s = SinDegrees(rotation);
        // Corners (w, h), (w, -h), (-w, -h) and (-w, h), turned by the rotation. The order must
        // match the texture corners written by cell.
        const float corners[4][2] = {{w * c - h * s, w * s + h * c},
                                     {w * c + h * s, w * s - h * c},
                                     {-w * c + h * s, -w * s - h * c},
                                     {-w * c - h * s, -w * s + h * c}};
        for (int k = 0; k < 4; ++k)
        {
            float x = corners[k][0], y = corners[k][1];
            xyz[k * 3] = x * m.i.x + y * m.j.x + tx;
            xyz[k * 3 + 1] = x * m.i.y + y * m.j.y + ty;
            xyz[k * 3 + 2] = x * m.i.z + y * m.j.z + tz;
        }
        if (VertexArray* colors = surface->colorarray)
        {
            Vec3 rgb = HSVToRGB(color.x, color.y, color.z);
            // Stored as every vertex colour is: red, green and blue inverted.
            const unsigned char bytes[4] = {ColorByte(1 - rgb.x), ColorByte(1 - rgb.y), ColorByte(1 - rgb.z), ColorByte(color.w)};
            unsigned char* out = reinterpret_cast<unsigned char*>(colors->data->buf) + first * 4;
            for (int k = 0; k < 4; ++k)
                for (int n = 0; n < 4; ++n) out[k * 4 + n] = bytes[n];
        }
        float* st0 = surface->texcoordsarray[0] ? reinterpret_cast<float*>(surface->texcoordsarray[0]->data->buf) + first * 2 : nullptr;
        float* st1 = surface->texcoordsarray[1] ? reinterpret_cast<float*>(surface->texcoordsarray[1]->data->buf) + first * 2 : nullptr;
        // The cell at (column, row) into a set, corners (u + 1/C, v), (u + 1/C, v + 1/R), (u, v + 1/R), (u, v).
        auto cell = [](float* st, float u, float v, float du, float dv) {
            if (!st) return;
            const float values[8] = {u + du, v, u + du, v + dv, u, v + dv, u, v};
            for (int n = 0; n < 8; ++n) st[n] = values[n];
        };
        int rows = AtLeastOne(emitter->animationrows), columns = AtLeastOne(emitter->animationcolumns);
        int cycles = AtLeastOne(emitter->animationcycles);
        if (rows == 1 && columns == 1)
        {
            cell(st0, 0, 0, 1, 1);
            cell(st1, 0, 0, 1, 1);
            return;
        }
        float R = float(rows), C = float(columns), Y = float(cycles);
        // Cycles played so far. With 4 columns, 2 rows, 1 cycle and a duration of 800, age 500
        // gives q = 0.625, frame 5: column 1, row 1. In later cycles the row runs past the last
        // one and v past 1, which relies on the texture repeating.
        float q = Y * age / duration;
        int column = int(Math::Mod(q * R * C, C));
        int row = int(q * R);
        cell(st0, float(column) / C, float(row) / R, 1 / C, 1 / R);
        float frametime = duration / (C * R * Y);
        Material* material = surface->material;
        if (material && material->GetShader(0) && surface->normalarray)
        {
            // How far the current frame has run, carried in the normal's x: at 100 ms per frame,
            // age 530 gives 0.3.
            float blend = float(Math::Mod(age, frametime) / frametime);
            float* normals = reinterpret_cast<float*>(surface->normalarray->data->buf) + first * 3;
            for (int k = 0; k < 4; ++k)
            {
                normals[k * 3] = blend;
                normals[k * 3 + 1] = 0;
                normals[k * 3 + 2] = 0;
            }
        }
        // The second set takes the following frame. In a single cycle the last cell has none, so
        // both sets keep it rather than blending back to the start.
        if (!(column == columns - 1 && row == rows - 1 && cycles <= 1))
        {
            column = int(Math::Mod(column + 1, C));
            // The row is worked out one frame ahead, so it steps on when the column wraps: with
            // the numbers above, age 300 is column 3, row 0, and the next cell is column 0, row 1.
            row = int(R * (frametime + age) * Y / duration);
        }
        cell(st1, float(column) / C, float(row) / R, 1 / C, 1 / R);
    }

    Vec3 Particle::HSVToRGB(float hue, float saturation, float value)
    {
        float h = hue / 60;
        float c = value * saturation;
        // Rises and falls once over every two 60-degree sectors. Hue 90 at full saturation and
        // value 255 gives h = 1.5 and x = 127.5, so the result is (0.5, 1, 0).
        float x = c * (1 - std::fabs(h - 2 * std::floor(h / 2) - 1));
        Vec3 rgb(0, 0, 0);
        if (h >= 0 && h < 1) rgb = Vec3(c, x, 0);
        else if (h >= 1 && h < 2) rgb = Vec3(x, c, 0);
        else if (h >= 2 && h < 3) rgb = Vec3(0, c, x);
        else if (h >= 3 && h < 4) rgb = Vec3(0, x, c);
        else if (h >= 4 && h < 5) rgb = Vec3(x, 0, c);
        else if (h >= 5 && h < 6) rgb = Vec3(c, 0, x);
        // Added to all three channels so that the strongest equals the value: value 200 at
        // saturation 0.5 has c = 100 and m = 100.
        float m = value - c;
        return Vec3((rgb.x + m) / 255, (rgb.y + m) / 255, (rgb.z + m) / 255);
    }
}
