// Bones: skeleton bookkeeping, the box of the vertices a bone carries, and the shadow refresh of
// the model when a bone moves.
#include "entities/Bone.h"

#include "entities/Model.h"
#include "graphics/Surface.h"
#include "math/Math.h"

namespace Morvantis
{
    // Ties a bone to one slot of its model root's skeleton list, the slot its index names.
    // ForEachKid takes the slot, CacheBoneModel gives it up when the bone has come under another
    // root, and the destructor empties it. modelRoot remembers the root between these calls:
    // UpdateMatrix uses it to queue the model's shadow refresh, and UpdateBoneAABB to read the
    // model's vertices.
    Bone::Bone()
    {
        classid = BoneClass;
        collisiontype = 0;
        pickmode = 0;
        shadowmode = 0;
    }

    Bone::~Bone()
    {
        modelRoot = nullptr;
        if (index >= 0)
        {
            Entity* root = GetModelRoot();
            // Another bone with the same index may have taken the slot since, so only the bone
            // still in it empties it. The slot is set to null rather than erased, which would
            // shift the later bones off their indices.
            if (root && size_t(index) < root->skeleton.size() && root->skeleton[size_t(index)] == this)
                root->skeleton[size_t(index)] = nullptr;
            index = -1;
        }
    }

    std::string Bone::GetClassName() { return "Bone"; }

    Bone* Bone::Create(Entity* parent)
    {
        Held<Bone> bone(new Bone);
        if (parent) bone->SetParent(parent, false);
        return bone.Give();
    }

    // Differs from Instance only in the 1 passed to CopyTo and CopyKidsAndStart, where Instance
    // passes 0.
    Entity* Bone::Copy(bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Bone> copy(Create());
        copy->index = index;
        copy->bindMatrix = bindMatrix;
        CopyTo(copy, 1);
        return hold.Result(CopyKidsAndStart(copy.Give(), 1, recursive, callstart));
    }

    Entity* Bone::Instance(bool recursive, bool callstart)
    {
        MakerHold hold;
        Held<Bone> copy(Create());
        copy->index = index;
        copy->bindMatrix = bindMatrix;
        CopyTo(copy, 0);
        return hold.Result(CopyKidsAndStart(copy.Give(), 0, recursive, callstart));
    }

    void Bone::ForEachKid(Entity* root)
    {
        modelRoot = root;
        if (root && index >= 0)
        {
            // Bones need not come in index order, so the list grows to fit and the gaps hold null:
            // index 5 on an empty list makes six slots, with 0 to 4 null until their bones arrive.
            // Of two bones with one index, the later keeps the slot.
            if (root->skeleton.size() < size_t(index) + 1) root->skeleton.resize(size_t(index) + 1, nullptr);
            root->skeleton[size_t(index)] = this;
        }
        Entity::ForEachKid(root);
    }

    void Bone::CacheBoneModel()
    {
        Entity* root = GetModelRoot();
        // A bone moved out of its model leaves that model's skeleton, which would otherwise keep
        // pointing at it after it dies.
        if (modelRoot && modelRoot != root && index >= 0 && size_t(index) < modelRoot->skeleton.size() &&
            modelRoot->skeleton[size_t(index)] == this)
            modelRoot->skeleton[size_t(index)] = nullptr;
        // Stored only after the old root's slot is emptied, as the test above compares against the
        // old value.
        modelRoot = root;
        Entity::CacheBoneModel();
    }

    void Bone::UpdateMatrix()
    {
        if (!modelRoot) modelRoot = GetModelRoot();
        if (modelRoot) modelRoot->QueueShadowUpdate();
        Entity::UpdateMatrix();
    }

    void Bone::UpdateBoneAABB(bool recursive)
    {
        AABB box;
        // A bone that carries no vertex keeps this empty box at its own origin.
        box.min = box.max = Vec3(0, 0, 0);
        bool first = true;
        Model* root = modelRoot && modelRoot->GetClass() == ModelClass ? static_cast<Model*>(modelRoot) : nullptr;
        // Vertices name bones by a byte: a bone past 255 carries none, and need not look.
        if (index < 0 || index > 255) root = nullptr;
        for (int s = 0; root && s < root->CountSurfaces(); ++s)
        {
            Surface* surface = root->GetSurface(s);
            if (!surface->boneindicesarray || !surface->boneweightsarray) continue;
            int vertices = surface->CountVertices();
            for (int v = 0; v < vertices; ++v)
            {
                for (int n = 0; n < 4; ++n)
                {
                    if (surface->GetVertexBoneIndex(v, n) != index) continue;
                    // A vertex widens the box only of a bone holding at least half its weight:
                    // with weights 0.6 and 0.4 it counts for the first bone alone, with 0.5 and
                    // 0.5 for both.
                    if (surface->GetVertexBoneWeight(v, n) < 0.5f) continue;
                    Vec3 p = TransformPoint(surface->GetVertexPosition(v), root, this);
                    if (first)
                    {
                        box.min = box.max = p;
                        first = false;
                    }
                    else
                    {
                        box.min = Math::Min(box.min, p);
                        box.max = Math::Max(box.max, p);
                    }
                }
            }
        }
        box.Update();
        localaabb = box;
        UpdateAABB(GlobalAABB);
        Entity::UpdateBoneAABB(recursive);
    }
}
