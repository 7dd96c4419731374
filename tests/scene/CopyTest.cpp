// Copies and instances in C++: the settings a copy takes over, its body, the copied subtree and
// its order, and what each kind duplicates or shares.
#include "entities/Bone.h"
#include "entities/Brush.h"
#include "entities/Camera.h"
#include "entities/DirectionalLight.h"
#include "entities/Joint.h"
#include "entities/Model.h"
#include "entities/Pivot.h"
#include "entities/PointLight.h"
#include "entities/SpotLight.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "physics/PhysicsWorld.h"
#include "support/Harness.h"
#include "support/ModelWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    class CopyTest : public MorvantisTest::PhysicsWorld
    {
    };

    std::vector<std::string> KidNames(Entity* e)
    {
        std::vector<std::string> names;
        for (int i = 0; i < e->CountChildren(); ++i) names.push_back(e->GetChild(i)->GetKeyValue("name"));
        return names;
    }

    Pivot* Named(const std::string& name, Entity* parent = nullptr)
    {
        Pivot* p = Pivot::Create(parent);
        p->SetKeyValue("name", name);
        return p;
    }
}

TEST_F(CopyTest, SettingsGoOver)
{
    Pivot* source = Named("source");
    source->SetPosition(1, 2, 3);
    source->SetRotation(10, 20, 30);
    source->SetScale(2, 3, 4);
    source->SetColor(0.5f, 0.25f, 0.125f, 0.75f, 1);
    source->SetIntensity(3, 2);
    source->SetKeyValue("team", "blue");
    source->SetPickMode(Entity::BoxPick);
    source->SetPickRadius(0.75f);
    source->SetPickAABB(-1, -1, -1, 1, 1, 1);
    source->SetViewRange(Entity::FarViewRange);
    source->SetCollisionType(Collision::Debris);
    source->SetNavigationMode(true);
    Material* material = Material::Create();
    source->SetMaterial(material);
    source->Hide();

    for (bool copy : {true, false})
    {
        Entity* e = copy ? source->Copy(false, false) : source->Instance(false, false);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetClass(), PivotClass);
        EXPECT_EQ(e->world, world);
        EXPECT_TRUE(e->GetMatrix(true) == source->GetMatrix(true));
        EXPECT_TRUE(e->GetPosition() == source->GetPosition());
        EXPECT_TRUE(e->GetColor(1) == source->GetColor(1));
        EXPECT_EQ(e->GetIntensity(2), 3);
        EXPECT_EQ(e->GetKeyValue("name"), "source");
        EXPECT_EQ(e->GetKeyValue("team"), "blue");
        EXPECT_EQ(e->GetPickMode(), Entity::BoxPick);
        EXPECT_EQ(e->GetPickRadius(), 0.75f);
        EXPECT_TRUE(e->GetPickAABB().max == Vec3(1, 1, 1));
        EXPECT_EQ(e->GetViewRange(), Entity::FarViewRange);
        EXPECT_EQ(e->GetCollisionType(), Collision::Debris);
        EXPECT_TRUE(e->GetNavigationMode());
        // The flag alone: a hidden source gives a hidden copy, kept out of the octree.
        EXPECT_TRUE(e->Hidden());
        world->UpdateOctree();
        EXPECT_EQ(e->octreenode, nullptr);
        // The material is shared with one more reference.
        EXPECT_EQ(e->GetMaterial(), material);
        e->Release();
    }
    EXPECT_EQ(material->GetRefCount(), 2);
    source->Release();
    material->Release();
}

// The body is made where the copy stood when its shape came; it must follow the copied matrix,
// or the first step carries the copy back to the origin.
TEST_F(CopyTest, BodyStandsWhereTheCopyStands)
{
    // Debris meets no debris: the two overlapping boxes leave each other alone.
    Entity* crate = Box(Vec3(1, 1, 1), Vec3(5, 0, 0), Collision::Debris, 2);
    crate->SetGravityMode(false);
    crate->SetMass(2, 0, 0.25f, 0, 1, 1, 1);
    Entity* copy = crate->Copy(false, false);
    EXPECT_EQ(copy->GetShape(), crate->GetShape());
    EXPECT_EQ(copy->GetMass(), 2);
    EXPECT_TRUE(copy->masscenterset);
    EXPECT_TRUE(copy->masscenter == Vec3(0, 0.25f, 0));
    copy->SetGravityMode(false);
    RunSteps(10);
    EXPECT_NEAR(copy->GetPosition(true).x, 5, 1e-3f);
    EXPECT_NEAR(crate->GetPosition(true).x, 5, 1e-3f);
    copy->Release();
    crate->Release();
}

// Kids are copied front to back and each goes to the front: the copy's order is reversed. A kid
// that cannot be copied (a joint) is left out.
TEST_F(CopyTest, KidsReversedAndUncopiableLeftOut)
{
    Pivot* root = Named("root");
    root->SetPosition(10, 0, 0);
    Named("a", root);
    Pivot* b = Named("b", root);
    Named("c", root);
    b->SetPosition(1, 2, 3);
    Named("b1", b);
    EXPECT_EQ(KidNames(root), (std::vector<std::string>{"c", "b", "a"}));

    Pivot* anchor = Pivot::Create();
    Joint* joint = Joint::Ball(0, 0, 0, anchor);
    ASSERT_NE(joint, nullptr);
    joint->SetParent(root);
    EXPECT_EQ(joint->Copy(), nullptr);
    EXPECT_EQ(joint->Instance(), nullptr);

    for (bool copy : {true, false})
    {
        Entity* e = copy ? root->Copy() : root->Instance();
        EXPECT_EQ(KidNames(e), (std::vector<std::string>{"a", "b", "c"})) << copy;
        Entity* bcopy = e->FindChild("b");
        ASSERT_NE(bcopy, nullptr);
        EXPECT_NE(bcopy, b);
        EXPECT_EQ(KidNames(bcopy), std::vector<std::string>{"b1"});
        // Each kid stands where its source stands.
        EXPECT_TRUE(bcopy->GetPosition(true) == b->GetPosition(true));
        EXPECT_TRUE(bcopy->GetPosition() == b->GetPosition());
        e->Release();
    }
    Entity* alone = root->Copy(false);
    EXPECT_EQ(alone->CountChildren(), 0);
    alone->Release();

    // A parent that holds a kid and its copy finds the newer one first.
    Entity* twin = b->Copy();
    twin->SetParent(root);
    EXPECT_EQ(root->FindChild("b"), twin);
    root->Release();
    anchor->Release();
}

// An instance shares the surfaces and the model file; a copy has its own surfaces and no file.
TEST_F(CopyTest, ModelInstancesShareSurfaces)
{
    Model* box = Model::Box();
    Object* file = new Object;
    box->factory = file;
    Model* instance = static_cast<Model*>(box->Instance());
    Model* copy = static_cast<Model*>(box->Copy());
    ASSERT_EQ(instance->CountSurfaces(), 1);
    ASSERT_EQ(copy->CountSurfaces(), 1);
    EXPECT_EQ(instance->GetSurface(0), box->GetSurface(0));
    EXPECT_NE(copy->GetSurface(0), box->GetSurface(0));
    EXPECT_EQ(instance->factory, file);
    EXPECT_EQ(copy->factory, nullptr);
    EXPECT_EQ(file->GetRefCount(), 2);
    EXPECT_TRUE(copy->GetAABB(Entity::LocalAABB).max == box->GetAABB(Entity::LocalAABB).max);

    box->GetSurface(0)->SetVertexPosition(0, 7, 7, 7);
    EXPECT_TRUE(instance->GetSurface(0)->GetVertexPosition(0) == Vec3(7, 7, 7));
    EXPECT_FALSE(copy->GetSurface(0)->GetVertexPosition(0) == Vec3(7, 7, 7));
    EXPECT_EQ(box->GetSurface(0)->GetRefCount(), 2);
    instance->Release();
    copy->Release();
    box->Release();
}

// Cameras and lights come from their kind's maker with the view settings; the rest keep defaults.
TEST_F(CopyTest, CamerasAndLights)
{
    Camera* camera = Camera::Create();
    camera->SetZoom(2);
    camera->SetRange(0.5f, 50);
    camera->SetClearColor(1, 0, 0, 1);
    camera->SetProjectionMode(Camera::Orthographic);
    camera->SetPosition(3, 0, 0);
    Camera* copy = static_cast<Camera*>(camera->Copy());
    EXPECT_EQ(copy->GetClassName(), "Camera");
    EXPECT_EQ(copy->GetZoom(), 1);
    EXPECT_EQ(copy->fovtangent, camera->fovtangent);
    EXPECT_EQ(copy->GetRange().x, 0.5f);
    EXPECT_EQ(copy->GetRange().y, 50);
    EXPECT_TRUE(copy->GetClearColor() == Vec4(1, 0, 0, 1));
    EXPECT_EQ(copy->GetProjectionMode(), Camera::Perspective);
    EXPECT_TRUE(copy->GetPosition() == Vec3(3, 0, 0));
    copy->Release();
    camera->Release();

    struct Case
    {
        std::string name;
        std::function<Light*()> make;
    };
    const std::vector<Case> cases = {
        {"DirectionalLight", [] { return DirectionalLight::Create(); }},
        {"PointLight", [] { return PointLight::Create(); }},
        {"SpotLight", [] { return SpotLight::Create(); }},
    };
    for (const Case& c : cases)
    {
        Light* light = c.make();
        light->SetRange(0.25f, 12);
        int fresh = light->shadowmapsize;
        light->shadowmapsize = 1024 + fresh;
        for (bool duplicate : {true, false})
        {
            Light* made = static_cast<Light*>(duplicate ? light->Copy() : light->Instance());
            ASSERT_NE(made, nullptr) << c.name;
            EXPECT_EQ(made->GetClassName(), c.name);
            EXPECT_EQ(made->GetRange().x, 0.25f) << c.name;
            EXPECT_EQ(made->GetRange().y, 12) << c.name;
            EXPECT_EQ(made->shadowmapsize, fresh) << c.name;
            made->Release();
        }
        light->Release();
    }
}

// A brush copy has its own hull, and now its kids too.
TEST_F(CopyTest, BrushCopiesItsKids)
{
    Brush* brush = Brush::Box(2, 2, 2);
    brush->SetPosition(4, 0, 0);
    Named("kid", brush);
    for (bool copy : {true, false})
    {
        Brush* made = copy ? brush->Copy() : brush->Instance();
        EXPECT_NE(made->hull, brush->hull);
        EXPECT_EQ(KidNames(made), std::vector<std::string>{"kid"});
        EXPECT_TRUE(made->GetPosition() == Vec3(4, 0, 0));
        made->Release();
    }
    brush->Release();
}

// A loaded model with two bones: the copy's skeleton holds the copy's own bones, which carry the
// index, bind matrix and animation of their sources and move apart from them.
TEST_F(CopyTest, BonesJoinTheCopysSkeleton)
{
    using namespace MorvantisTest;
    using namespace MorvantisTest::ModelFile;
    TempFolder folder;
    ModelChunk file = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), {
        QuadChunk(-1, -1, 1, 1, 0),
        BoneChunk(TranslationMatrix(0, 0, 0), 0, {
            AnimationChunk({TranslationMatrix(0, 0, 0), TranslationMatrix(0, 2, 0)}, "lift"),
            BoneChunk(TranslationMatrix(0, 1, 0), 1),
        }),
    })});
    WriteFile(folder / "arm.mdl", file.Bytes());
    Model* source = Model::Load(folder / "arm.mdl");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->skeleton.size(), 2u);
    ASSERT_GE(source->FindAnimationSequence("lift"), 0);
    for (bool duplicate : {true, false})
    {
        Entity* made = duplicate ? source->Copy() : source->Instance();
        ASSERT_EQ(made->skeleton.size(), 2u) << duplicate;
        for (int i = 0; i < 2; ++i)
        {
            Bone* bone = made->GetBone(i);
            ASSERT_NE(bone, nullptr) << i;
            EXPECT_NE(bone, source->GetBone(i));
            EXPECT_EQ(bone->index, i);
            EXPECT_TRUE(bone->bindMatrix == source->GetBone(i)->bindMatrix);
            EXPECT_EQ(bone->GetModelRoot(), made);
        }
        EXPECT_EQ(made->GetBone(1)->GetParent(), made->GetBone(0));
        Bone* lifted = made->GetBone(0);
        EXPECT_EQ(lifted->CountAnimations(), 1);
        // The file's sequence names sit on the ancestors of the tracks.
        EXPECT_EQ(made->FindAnimationSequence("lift"), source->FindAnimationSequence("lift"));
        EXPECT_EQ(made->animationnames, source->animationnames);
        lifted->SetAnimationFrame(1);
        EXPECT_NEAR(lifted->GetPosition().y, 2, 1e-4);
        EXPECT_NEAR(source->GetBone(0)->GetPosition().y, 0, 1e-4);
        made->Release();
    }
    source->Release();
}
