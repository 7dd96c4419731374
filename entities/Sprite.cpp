// Sprites: the unit quad, its boxes from the size, and the per-camera orientation of the eight
// view modes, written into the global matrix only while the quad draws.
#include "entities/Sprite.h"

#include "core/SetBack.h"
#include "entities/Camera.h"
#include "graphics/Surface.h"
#include "math/Vec3.h"

namespace Morvantis
{
    namespace
    {
        // Makes a matrix row from a direction; w is 0 because only the translation row carries a 1
        // there.
        Vec4 Row(const Vec3& v) { return Vec4(v.x, v.y, v.z, 0); }
        Vec3 Xyz(const Vec4& v) { return Vec3(v.x, v.y, v.z); }
    }

    // The quad spans -0.5 to 0.5 on x and y, so a matrix row of length size.x makes it exactly
    // size.x wide. The u coordinate is 0 at x = +0.5: view mode 7 negates the camera's i row,
    // which puts that edge on the camera's -x side.
    Sprite::Sprite()
    {
        classid = SpriteClass;
        collisiontype = 0;
        renderable = true;
        renderablecount = 1;
        Surface* quad = AddSurface();
        if (!quad) return;
        const Vec3 none(0, 0, 0);
        const Vec2 zero(0, 0);
        const Vec4 white(1, 1, 1, 1);
        quad->AddVertex(Vec3(0.5f, 0.5f, 0), none, Vec2(0, 0), zero, white);
        quad->AddVertex(Vec3(-0.5f, 0.5f, 0), none, Vec2(1, 0), zero, white);
        quad->AddVertex(Vec3(-0.5f, -0.5f, 0), none, Vec2(1, 1), zero, white);
        quad->AddVertex(Vec3(0.5f, -0.5f, 0), none, Vec2(0, 1), zero, white);
        quad->AddTriangle(0, 1, 2);
        quad->AddTriangle(2, 3, 0);
        quad->Update(false);
        quad->Upload();
    }

    Sprite::~Sprite() {}

    std::string Sprite::GetClassName() { return "Sprite"; }

    Sprite* Sprite::Create(Entity* parent)
    {
        Held<Sprite> sprite(new Sprite);
        if (parent) sprite->SetParent(parent, false);
        sprite->UpdateAABB(LocalAABB | GlobalAABB);
        sprite->UpdateOctreeNode(false);
        return sprite.Give();
    }

    // The size is stored before the boxes are rebuilt, since UpdateAABB reads it through
    // GetBoxExtent, and the octree node is updated after the boxes.
    void Sprite::SetSize(float x, float y)
    {
        size = Vec2(x, y);
        UpdateAABB(LocalAABB | GlobalAABB);
        InvalidateAABB();
        UpdateOctreeNode(false);
    }

    Vec2 Sprite::GetSize() { return size; }
    float Sprite::GetAngle() { return angle; }
    // No box needs updating here, because the extent already covers the quad at every angle.
    void Sprite::SetAngle(float value) { angle = value; }
    void Sprite::SetViewMode(int mode) { viewmode = mode; }
    int Sprite::GetViewMode() { return viewmode; }

    // The full larger size serves as a half extent, which leaves room for any turn. A sprite of 4
    // by 2 gets 4, while its corners lie only about 2.24 from the centre.
    float Sprite::GetBoxExtent() { return size.x > size.y ? size.x : size.y; }

    void Sprite::UpdateAABB(int flags)
    {
        float m = GetBoxExtent();
        if (flags & LocalAABB)
        {
            localaabb.min = Vec3(-m, -m, -m);
            localaabb.max = Vec3(m, m, m);
            localaabb.Update();
            flags &= ~LocalAABB;
        }
        // The global box is set around the position without the matrix's rotation, since the drawn
        // quad faces differently for each camera. At x = 10 with an extent of 4 it runs from 6 to
        // 14.
        if (flags & GlobalAABB)
        {
            Vec3 p = Xyz(mat.t);
            aabb.min = Vec3(p.x - m, p.y - m, p.z - m);
            aabb.max = Vec3(p.x + m, p.y + m, p.z + m);
            aabb.Update();
            flags &= ~GlobalAABB;
        }
        if (flags) Entity::UpdateAABB(flags);
    }

    // Works on a copy of the global matrix and returns it; Draw puts the result into place. Apart
    // from mode 3 and unknown modes, the rows i and j are normalised and take their lengths from
    // size, so the entity's own scale does not show in the quad.
    Mat4 Sprite::GetCameraMatrix(Camera* camera)
    {
        const Mat4 m0 = mat;
        Mat4 m = mat;
        bool perspective = camera->projectionmode == Camera::Perspective;
        Vec3 cameraposition = camera->GetPosition(true);
        // Row k needs no size, as the quad's vertices all have z = 0.
        auto scalerows = [&]() {
            m.i = m.i.Normalize() * size.x;
            m.j = m.j.Normalize() * size.y;
        };
        // The camera in the sprite's space, for the modes that turn about one local axis.
        auto cameraside = [&]() {
            // In perspective the result is the camera's position, which differs for each sprite.
            // Otherwise it is the direction back towards the camera, the same wherever the sprite
            // stands.
            if (perspective) return TransformPoint(cameraposition, nullptr, this);
            return TransformVector(Vec3(0, 0, -1), camera, this);
        };
        bool turn = false;
        switch (viewmode)
        {
        case 0:
        {
            // In perspective the quad faces the camera's position; otherwise it faces against the
            // view direction, so all sprites of this mode stand parallel.
            Vec3 d = perspective ? cameraposition - GetPosition(true) : -Xyz(camera->mat.k);
            m.AlignToVector(d.Normalize(), 2);
            scalerows();
            turn = true;
            break;
        }
        // Stands the quad in the plane of the entity's own y and z axes, whatever the camera does.
        case 1:
            m.i = m0.k * -1.0f;
            m.k = m0.i;
            scalerows();
            m.k = m.k.Normalize();
            break;
        // Lays the quad in the plane of the entity's own x and z axes, again without regard to the
        // camera.
        case 2:
            m.k = m0.j;
            m.j = m0.k * -1.0f;
            scalerows();
            m.k = m.k.Normalize();
            break;
        // Turns about the local x axis only: row i stays, and dropping x from the direction leaves
        // the part that can be followed. A camera at local (3, 4, 0) gives (0, 4, 0), so the quad
        // faces local +y.
        case 4:
        {
            Vec3 e = cameraside();
            e.x = 0;
            Vec3 d = TransformNormal(e.x, e.y, e.z, this, nullptr);
            m.k = Row(d);
            m.j = Row(d.Cross(Xyz(m.i)));
            scalerows();
            break;
        }
        // Turns about the local y axis only, with row j kept. The direction is negated here, but
        // the cross product still gives the i row of a quad facing the camera; the sign of k moves
        // no vertex at z = 0.
        case 5:
        {
            Vec3 e = cameraside();
            e.y = 0;
            Vec3 d = -TransformNormal(e.x, e.y, e.z, this, nullptr);
            m.k = Row(d);
            m.i = Row(d.Cross(Xyz(m.j)));
            scalerows();
            break;
        }
        case 6:
        {
            Vec3 e = cameraside();
            e.z = 0;
            Vec3 d = -TransformNormal(e.x, e.y, e.z, this, nullptr);
            // The entity's z axis becomes the quad's upright. It has to be taken before row k is
            // overwritten below, and the cross product then uses it.
            m.j = m.k;
            m.i = Row(d.Cross(Xyz(m.j)));
            m.k = Row(d);
            scalerows();
            break;
        }
        // Copies the camera's axes with i and k reversed, so the quad stays parallel to the view
        // plane even at the edge of the picture, where mode 0 would tilt it in perspective.
        case 7:
            m.i = camera->mat.i.Normalize() * -size.x;
            m.j = camera->mat.j.Normalize() * size.y;
            m.k = camera->mat.k.Normalize() * -1.0f;
            turn = true;
            break;
        default:
            break;
        }
        m.t = m0.t;
        // Only modes 0 and 7 set this, so the angle has no effect in the others.
        if (turn)
        {
            // The quad turns in its own plane: the rotation acts first.
            Mat4 rz;
            rz.SetRotationZ(angle);
            m = m * rz;
        }
        return m;
    }

    void Sprite::Draw(Camera* camera, bool recursive, bool sorted)
    {
        // Light passes skip the quad, so a sprite casts no shadow of its own, but its kids are
        // still reached below.
        if (!camera->islight)
        {
            // The turned matrix stands in mat only inside this block, so the kids drawn afterwards
            // find the entity's own one.
            SetFor<Mat4> facing(mat, GetCameraMatrix(camera));
            DrawSurfaces(camera, recursive, sorted);
        }
        if (!sorted) Entity::Draw(camera, recursive, false);
        else if (recursive) DrawKids(camera, true);
    }

    void Sprite::CopyTo(Entity* target, int mode)
    {
        Sprite* sprite = dynamic_cast<Sprite*>(target);
        if (!sprite) return;
        sprite->size = size;
        sprite->angle = angle;
        sprite->viewmode = viewmode;
        if (!surfaces.empty() && !sprite->surfaces.empty())
        {
            // Sharing drops the target's own quad and takes a reference on this one, so each
            // sprite can release its entry independently.
            if (mode == 0)
            {
                sprite->surfaces[0]->Release();
                surfaces[0]->AddRef();
                sprite->surfaces[0] = surfaces[0];
            }
            else
            {
                sprite->surfaces[0]->SetMaterial(surfaces[0]->GetMaterial());
            }
        }
        Model::CopyTo(target, mode);
    }

    Entity* Sprite::FinishCopy(Sprite* made, int mode, bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Sprite> copy(made);
        CopyTo(copy, mode);
        if (copy->Kept())
        {
            // CopyTo writes the size directly instead of through SetSize, so the boxes and the
            // octree node are brought up to date here, before the kids are copied.
            copy->UpdateAABB(LocalAABB | GlobalAABB);
            copy->UpdateOctreeNode(false);
        }
        return hold.Result(CopyKidsAndStart(copy.Give(), mode, recursive, callstart));
    }

    // Mode 1 leaves the new sprite the quad that Create made and only passes on the material;
    // Instance uses mode 0 to share the quad.
    Entity* Sprite::Copy(bool recursive, bool callstart) { return FinishCopy(Create(), 1, recursive, callstart); }

    Entity* Sprite::Instance(bool recursive, bool callstart) { return FinishCopy(Create(), 0, recursive, callstart); }
}
