// Decals: their render-mode table, their box, and their registration with the drawing camera.
#include "entities/Decal.h"

#include "core/Debug.h"
#include "entities/Camera.h"
#include "render/GraphicsDriver.h"

namespace Morvantis
{
    // A new decal is drawn on brushes, models and terrain, so GetRenderModeBits starts at 1 | 2 |
    // 4 = 7.
    Decal::Decal()
    {
        classid = DecalClass;
        collisiontype = 0;
        renderable = true;
        renderablecount = 1;
        rendermodes[BrushClass] = true;
        rendermodes[ModelClass] = true;
        rendermodes[TerrainClass] = true;
    }

    Decal::~Decal() { rendermodes.clear(); }

    int Decal::GetClass() { return DecalClass; }

    std::string Decal::GetClassName() { return "Decal"; }

    // The scale is the box's full size, centred on the decal. With scale (2, 4, 6), h is (1, 2,
    // 3), and at translation (10, 0, 0) the global box runs from (9, -2, -3) to (11, 2, 3).
    void Decal::UpdateAABB(int flags)
    {
        Vec3 h = scale * 0.5f;
        // The scale may have changed with the matrix: the local box follows the global one.
        if (flags & (LocalAABB | GlobalAABB))
        {
            localaabb = AABB(-h, h);
            localaabb.Update();
        }
        if (flags & GlobalAABB)
        {
            Vec3 t(mat.t.x, mat.t.y, mat.t.z);
            aabb = AABB(t - h, t + h);
            aabb.Update();
            recursiveaabbdirty = true;
        }
        // Both boxes are done here, so their bits are cleared and the base class gets only what
        // remains, such as RecursiveAABB. With nothing left it is not called.
        flags &= ~(LocalAABB | GlobalAABB);
        if (flags) Entity::UpdateAABB(flags);
    }

    void Decal::Draw(Camera* camera, bool recursive, bool flag)
    {
        // Shadow passes and reflections never show decals.
        if (!camera->islight && !camera->reflectionowner) camera->decals.push_back(this);
        Entity::Draw(camera, recursive, flag);
    }

    void Decal::SetRenderMode(int classid, bool mode) { rendermodes[classid] = mode; }

    // A class never set reads as false, and the lookup stores that answer, so reading can grow the
    // table.
    bool Decal::GetRenderMode(int classid)
    {
        auto found = rendermodes.find(classid);
        if (found == rendermodes.end())
        {
            rendermodes[classid] = false;
            return false;
        }
        return found->second;
    }

    // Packs the three modes into a mask: brushes 1, models 2, terrain 4. Brushes and terrain
    // without models give 5.
    int Decal::GetRenderModeBits()
    {
        return (GetRenderMode(BrushClass) ? 1 : 0) | (GetRenderMode(ModelClass) ? 2 : 0) |
               (GetRenderMode(TerrainClass) ? 4 : 0);
    }

    // The first two arguments are ignored, so Copy and Instance give the same result: a new decal
    // made without a parent, using the same material pointer. Only callstart changes the outcome,
    // passing the finished decal through Started.
    Decal* Decal::Duplicate(bool, bool, bool callstart)
    {
        Held<Decal> held(Create(material));
        held->SetPosition(position);
        held->SetQuaternion(quaternion);
        held->SetScale(scale);
        for (int n = 0; n < 3; ++n) held->color[n] = color[n];
        if (hidden) held->Hide();
        // Create computed the boxes before the position and scale were set, so they are made again
        // here.
        held->UpdateAABB(LocalAABB | GlobalAABB);
        Decal* copy = held.Give();
        return callstart ? Started(copy) : copy;
    }

    Decal* Decal::Copy(bool recursive, bool callstart) { return Duplicate(true, recursive, callstart); }

    Decal* Decal::Instance(bool recursive, bool callstart) { return Duplicate(false, recursive, callstart); }

    Decal* Decal::Create(Material* material, Entity* parent)
    {
        Debug::Assert(GraphicsDriver::GetCurrent() != nullptr, "A decal was made without a graphics driver.");
        Held<Decal> decal(new Decal);
        decal->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        decal->UpdateOctreeNode(false);
        decal->SetMaterial(material, false);
        if (parent) decal->SetParent(parent, true);
        return decal.Give();
    }
}
