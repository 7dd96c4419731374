// The particle's life: release schedule, spawn shapes, motion with optional bounces, colour in
// HSV along the shorter hue arc, and the quad with its texture-atlas cells.
#include "scene/Particle.h"

#include "core/Time.h"
#include "entities/Camera.h"
#include "entities/Emitter.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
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

        int AtLeastOne(int value) { return value < 1 ? 1 : value; }
    }

    Particle::Particle() : rotationoffset(Math::Random(360)) {}

    Particle::~Particle() {}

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
                float rz = Math::Random(-v.z, v.z);
                float ry = Math::Random(-v.y, v.y);
                float rx = Math::Random(-v.x, v.x);
                offset = Vec3(rx, ry, rz);
                break;
            }
            case 1:
            {
                float a = Math::Random(0, 360), b = Math::Random(0, 360);
                offset = Vec3(v.x * CosDegrees(a) * CosDegrees(b), v.y * CosDegrees(a) * SinDegrees(b), v.z * SinDegrees(a));
                break;
            }
            case 2:
            {
                float a = Math::Random(0, 360), b = Math::Random(0, 360);
                float h = Math::Random(-v.y, v.y);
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
                float r = v.x + v.z * CosDegrees(b);
                offset = Vec3(r * CosDegrees(a), v.y * SinDegrees(b), r * SinDegrees(a));
                break;
            }
            default:
            {
                float g = Math::Random(-1, 0), c = Math::Random(0, 360);
                offset = Vec3(v.x * g * SinDegrees(c), v.y * g, v.z * g * CosDegrees(c));
                break;
            }
            }
        }
        spawnoffset = offset;
        spawnposition = Entity::TransformVector(offset, emitter, nullptr) + emitter->GetPosition(true);
        position = spawnposition;
        previousposition = spawnposition;
    }

    void Particle::UpdatePosition()
    {
        if (age > 0) return;
        spawnposition = Entity::TransformVector(spawnoffset, emitter, nullptr) + emitter->GetPosition(true);
        position = spawnposition;
    }

    void Particle::Reset()
    {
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
            float cycle = float(emitter->particlecount) * emitter->interval / float(AtLeastOne(emitter->releasequantity));
            age = Math::Min(0.0f, duration - cycle - pausedtime);
            pausedtime = 0;
        }
        color.w = emitter->GetAlphaAtTime(age / duration);
        radius = emitter->GetScaleAtTime(age / duration) / 10;
        if (!emitter->rotationbyvelocity) rotation = Math::Random(0, 360);
        velocity = Entity::TransformVector(velocity, emitter, nullptr);
    }

    void Particle::Update()
    {
        float speed = Time::GetSpeed();
        float duration = float(AtLeastOne(emitter->duration));
        previousposition = position;
        if (age > duration && emitter->loopmode) Reset();
        if (age > 0 && age < duration)
        {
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
                    emitter->pickmode = 0;
                    for (Entity* collider : emitter->colliders)
                    {
                        if (emitter->PickCollider(collider, position, end, radius, end, normal)) hit = true;
                    }
                    emitter->pickmode = pickmode;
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
            if (std::fabs(d) < 180) hue = Math::Lerp(c0.x, c1.x, t);
            else if (d < 0) hue = Math::Lerp(c0.x, c1.x + 360, t);
            else hue = Math::Lerp(c0.x + 360, c1.x, t);
            if (hue > 360) hue = float(Math::Mod(hue, 360));
            color.x = hue;
            color.y = Math::Lerp(c0.y, c1.y, t);
            color.z = Math::Lerp(c0.z, c1.z, t);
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
        float duration = float(AtLeastOne(emitter->duration));
        radius = emitter->GetScaleAtTime(age / duration) / 10;
        Vec3 scale = emitter->scale;
        float w = radius * scale.x * emitter->maxscale.x;
        float h = radius * scale.y * emitter->maxscale.y;
        Vec3 direction(0, 0, 0);
        switch (emitter->viewmode)
        {
        case 0: direction = position - camera->GetPosition(true); break;
        case 1:
        {
            Vec3 eye = camera->GetPosition(true);
            eye.y = position.y;
            direction = position - eye;
            break;
        }
        case 2: direction = emitter->facingdirection; break;
        default: break;
        }
        Mat4 m;
        m.AlignToVector(direction.Normalize(), 2);
        m.t = Vec4(position.x, position.y, position.z, 1);
        if (emitter->rotationbyvelocity)
        {
            Vec3 v = velocity.Normalize();
            m.t = Vec4(m.t.x + v.x * w, m.t.y + v.y * w, m.t.z + v.z * w, 1);
            // The velocity in the quad's plane: its rows are orthonormal, so dot products give it.
            float vx = v.x * m.i.x + v.y * m.i.y + v.z * m.i.z;
            float vy = v.x * m.j.x + v.y * m.j.y + v.z * m.j.z;
            float length = std::sqrt(vx * vx + vy * vy);
            if (length > 0)
            {
                vx /= length;
                vy /= length;
            }
            rotation = Math::ATan2(vy, vx) - 90;
        }
        int first = index * 4;
        if (!(age > 0 && age < duration))
        {
            for (int k = 0; k < 4; ++k) surface->SetVertexPosition(first + k, 0, 0, 0);
            return;
        }
        float c = CosDegrees(rotation), s = SinDegrees(rotation);
        const float corners[4][2] = {{w * c - h * s, w * s + h * c},
                                     {w * c + h * s, w * s - h * c},
                                     {-w * c + h * s, -w * s - h * c},
                                     {-w * c - h * s, -w * s + h * c}};
        for (int k = 0; k < 4; ++k)
        {
            float x = corners[k][0], y = corners[k][1];
            surface->SetVertexPosition(first + k, x * m.i.x + y * m.j.x + m.t.x, x * m.i.y + y * m.j.y + m.t.y,
                                       x * m.i.z + y * m.j.z + m.t.z);
        }
        Vec3 rgb = HSVToRGB(color.x, color.y, color.z);
        for (int k = 0; k < 4; ++k) surface->SetVertexColor(first + k, rgb.x, rgb.y, rgb.z, color.w);

        int rows = AtLeastOne(emitter->animationrows), columns = AtLeastOne(emitter->animationcolumns);
        int cycles = AtLeastOne(emitter->animationcycles);
        if (rows == 1 && columns == 1)
        {
            const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
            for (int k = 0; k < 4; ++k)
            {
                surface->SetVertexTexCoords(first + k, st[k][0], st[k][1], 0);
                surface->SetVertexTexCoords(first + k, st[k][0], st[k][1], 1);
            }
            return;
        }
        float R = float(rows), C = float(columns), Y = float(cycles);
        float q = Y * age / duration;
        int column = int(Math::Mod(q * R * C, C));
        int row = int(q * R);
        auto cell = [&](int set, int col, int rw) {
            float u = float(col) / C, v = float(rw) / R;
            surface->SetVertexTexCoords(first, u + 1 / C, v, set);
            surface->SetVertexTexCoords(first + 1, u + 1 / C, v + 1 / R, set);
            surface->SetVertexTexCoords(first + 2, u, v + 1 / R, set);
            surface->SetVertexTexCoords(first + 3, u, v, set);
        };
        cell(0, column, row);
        float frametime = duration / (C * R * Y);
        Material* material = surface->material;
        if (material && material->GetShader(0))
        {
            float blend = float(Math::Mod(age, frametime) / frametime);
            for (int k = 0; k < 4; ++k) surface->SetVertexNormal(first + k, blend, 0, 0);
        }
        if (column == columns - 1 && row == rows - 1 && cycles <= 1)
        {
            cell(1, column, row);
        }
        else
        {
            int nextcolumn = int(Math::Mod(column + 1, C));
            int nextrow = int(R * (frametime + age) * Y / duration);
            cell(1, nextcolumn, nextrow);
        }
    }

    Vec3 Particle::HSVToRGB(float hue, float saturation, float value)
    {
        float h = hue / 60;
        float c = value * saturation;
        float x = c * (1 - std::fabs(h - 2 * std::floor(h / 2) - 1));
        Vec3 rgb(0, 0, 0);
        if (h >= 0 && h < 1) rgb = Vec3(c, x, 0);
        else if (h >= 1 && h < 2) rgb = Vec3(x, c, 0);
        else if (h >= 2 && h < 3) rgb = Vec3(0, c, x);
        else if (h >= 3 && h < 4) rgb = Vec3(0, x, c);
        else if (h >= 4 && h < 5) rgb = Vec3(x, 0, c);
        else if (h >= 5 && h < 6) rgb = Vec3(c, 0, x);
        float m = value - c;
        return Vec3((rgb.x + m) / 255, (rgb.y + m) / 255, (rgb.z + m) / 255);
    }
}
