// Worlds and their entities in C++: the world box and settings, the octree's placement, the entity
// record and Debug text, hooks and the frame's walks, and the camera order of a render.
#include "core/BankStream.h"
#include "core/Bank.h"
#include "entities/Camera.h"
#include "entities/Pivot.h"
#include "scene/Entity.h"
#include "scene/OctreeNode.h"
#include "physics/Simulation.h"
#include "scene/World.h"
#include "support/PlainWorldTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <vector>

using namespace Morvantis;

namespace
{
    // A world list's entities in order, to compare with a plain list.
    std::list<Entity*> Listed(const EntityList& list) { return std::list<Entity*>(list.begin(), list.end()); }

    // A fresh current world on a plain graphics driver, destroyed after the test.
    class Scene : public MorvantisTest::PlainWorldTest
    {
    protected:
        // A root pivot whose recursive box is the point p, placed now.
        Pivot* At(float x, float y, float z)
        {
            // A new root pivot is only queued for the octree. UpdateOctree gives it a node, so a
            // test can read octreenode as soon as this returns.
            Pivot* p = Pivot::Create();
            p->SetPosition(x, y, z);
            world->UpdateOctree();
            return p;
        }
    };

    // The tolerance of 1e-4 absorbs the rounding of rotations and matrix products. Values that
    // must come through exactly are compared with EXPECT_EQ on the whole vector instead.
    void ExpectVec(const Vec3& v, float x, float y, float z)
    {
        EXPECT_NEAR(v.x, x, 1e-4f);
        EXPECT_NEAR(v.y, y, 1e-4f);
        EXPECT_NEAR(v.z, z, 1e-4f);
    }

    // One log shared by the hooks and the noting cameras of all tests, in the order things
    // happened. Nothing empties it between tests, so a test clears it just before the steps it
    // checks.
    std::vector<std::string> calls;

    // Hooks are registered as void*, so the compiler does not check these signatures against the
    // hook's id. Each function must take what its hook passes, here the entity.
    void RecordUpdate(Entity* e) { calls.push_back("update " + e->GetKeyValue("name")); }
    void RecordRender(Entity* e) { calls.push_back("render " + e->GetKeyValue("name")); }
    void RecordMatrix(Entity* e) { calls.push_back("matrix " + e->GetKeyValue("name")); }
    // The argument is ignored because the object is on its way out. The entry is therefore the
    // same for every object, and tests tell them apart by count and position.
    void RecordDestroy(Object*) { calls.push_back("destroyed"); }

    // A camera that notes when it is asked to render.
    class NotingCamera : public Camera
    {
    public:
        std::string name;
        explicit NotingCamera(const std::string& name) : name(name) {}
        void Render(Object* target) override
        {
            // Noted before the base class renders, so the log holds the order in which the world
            // starts its cameras.
            calls.push_back(name);
            Camera::Render(target);
        }
    };
}

TEST_F(Scene, NewWorldDefaults)
{
    EXPECT_EQ(World::GetCurrent(), world);
    // The box reaches ten units deeper below than above, so its middle in y is (-522 + 512) / 2 =
    // -5, not 0. The octree splits there.
    ExpectVec(world->aabb.min, -512, -522, -512);
    ExpectVec(world->aabb.max, 512, 512, 512);
    EXPECT_EQ(world->octree->depth, 7);
    EXPECT_EQ(world->GetLightQuality(), 1);
    EXPECT_EQ(world->GetAmbientLight(), Vec4(0.25f, 0.25f, 0.25f, 1));
    world->SetAmbientLight(1, 1, 1, 0.2f);
    // The form with one number sets the three colour channels and keeps the fourth value, so the
    // 0.2 from the line before survives. The form with three numbers below keeps it too.
    world->SetAmbientLight(0.5f);
    EXPECT_EQ(world->GetAmbientLight(), Vec4(0.5f, 0.5f, 0.5f, 0.2f));
    world->SetAmbientLight(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(world->GetAmbientLight(), Vec4(0.1f, 0.2f, 0.3f, 0.2f));
    EXPECT_EQ(world->Debug(), "{ambientlight=" + world->ambientlight.Debug() + "}");
    EXPECT_EQ(world->GetClassName(), "World");
    // Every world steps its own physics simulation.
    ASSERT_NE(world->simulation, nullptr);
    EXPECT_EQ(world->simulation->world, world);
    EXPECT_TRUE(world->IsNavMeshReady());
}

TEST_F(Scene, DestroyingTheCurrentWorldClearsIt)
{
    world->Release();
    // The test has given up the fixture's reference itself, so the pointer is cleared to keep the
    // fixture from using the destroyed world afterwards.
    world = nullptr;
    EXPECT_EQ(World::GetCurrent(), nullptr);
    Pivot* orphan = Pivot::Create();
    // An entity takes the world that is current when it is created. With none current it must
    // still work, without a world and without a physics body.
    EXPECT_EQ(orphan->world, nullptr);
    EXPECT_EQ(orphan->body, nullptr);
    orphan->Release();

    // Another world stays current when a world that is not current goes.
    World* kept = World::Create();
    World* other = World::Create();
    // Set explicitly, so the check does not depend on which world Create leaves current.
    World::SetCurrent(kept);
    other->Release();
    EXPECT_EQ(World::GetCurrent(), kept);
    kept->Release();
}

TEST_F(Scene, SizeSetsTheOctreeDepth)
{
    // A size to set and the depth expected after it. The cases run in order on one world, and the
    // order matters: the last four sizes are unusable and must leave the 1023.6 and depth 10 of
    // the case before them.
    struct Case
    {
        float size;
        int depth;
    };
    // Depth does not simply grow with size: 1024 gives 7, while the smaller 1000 gives 9 and
    // 1023.6 gives 10.
    const Case cases[] = {{1024, 7}, {2048, 11}, {1000, 9}, {1023.6f, 10}, {0, 10}, {-5, 10},
                          {std::numeric_limits<float>::quiet_NaN(), 10},
                          {std::numeric_limits<float>::infinity(), 10}};
    Pivot* p = At(100, 0, 0);
    for (const Case& c : cases)
    {
        world->SetSize(c.size);
        EXPECT_EQ(world->octree->depth, c.depth) << c.size;
        // Root entities are placed again in the new tree.
        ASSERT_NE(p->octreenode, nullptr) << c.size;
        // Climbing to the top shows which tree the node belongs to. A node left over from the tree
        // before SetSize would end at another root.
        OctreeNode* root = p->octreenode;
        while (root->parent) root = root->parent;
        EXPECT_EQ(root, world->octree) << c.size;
    }
    // The zero, negative, NaN and infinite sizes were all ignored, so the last usable one is still
    // in force.
    EXPECT_FLOAT_EQ(world->GetSize(), 1023.6f);
    // Half of 1023.6 is 511.8, and the lower y side again lies ten units deeper, at -521.8.
    ExpectVec(world->aabb.min, -511.8f, -521.8f, -511.8f);
    p->Release();
}

TEST_F(Scene, OctreePlacement)
{
    // A point at the origin reaches a leaf: boxes are closed, so some child holds it at every level,
    // at the first the child (0, 1, 0), whose box reaches from y = -5 up.
    Pivot* origin = At(0, 0, 0);
    ASSERT_NE(origin->octreenode, nullptr);
    // Depth counts down on the way from the root, which has 7 in a new world, so a leaf has 0.
    EXPECT_EQ(origin->octreenode->depth, 0);
    // Climb from the leaf to the node directly below the root, to see which child was chosen
    // first.
    OctreeNode* first = origin->octreenode;
    while (first->parent != world->octree) first = first->parent;
    // The origin lies on the shared faces x = 0 and z = 0, so children on both sides hold it and
    // the one with the lower index is taken. Only y decides, as 0 is above the split at -5.
    EXPECT_EQ(first, world->octree->children[2]);
    EXPECT_FLOAT_EQ(first->box.min.y, -5);

    // A box across x = 0 and one outside the world stay in the root.
    Pivot* straddling = Pivot::Create();
    // Sphere picking gives the pivot a box with width. As a bare point at x = 0 it would fit into
    // a child, as the origin did.
    straddling->SetPickMode(Entity::SpherePick);
    straddling->SetPosition(0, 100, 100);
    world->UpdateOctree();
    EXPECT_EQ(straddling->octreenode, world->octree);
    Pivot* outside = At(5000, 0, 0);
    EXPECT_EQ(outside->octreenode, world->octree);

    // Kids and hidden entities are in no node; showing and unparenting queue them again.
    Pivot* kid = At(30, 30, 30);
    EXPECT_NE(kid->octreenode, nullptr);
    // Both SetParent calls pass true for the global placement, so the kid stays at (30, 30, 30)
    // and only its parent changes.
    kid->SetParent(origin, true);
    world->UpdateOctree();
    EXPECT_EQ(kid->octreenode, nullptr);
    kid->SetParent(nullptr, true);
    EXPECT_TRUE(kid->octreequeued);
    world->UpdateOctree();
    EXPECT_NE(kid->octreenode, nullptr);
    // Hiding takes the entity out of its node at once, without waiting for UpdateOctree. Moving it
    // while it is hidden must not put it back.
    kid->Hide();
    EXPECT_EQ(kid->octreenode, nullptr);
    kid->SetPosition(31, 30, 30);
    world->UpdateOctree();
    EXPECT_EQ(kid->octreenode, nullptr);
    kid->Show();
    world->UpdateOctree();
    EXPECT_NE(kid->octreenode, nullptr);

    // Counters follow view ranges, which move an entity between the node's lists.
    OctreeNode* node = kid->octreenode;
    // The root's counters cover its whole subtree: origin and kid sit in deeper nodes, yet they
    // count here with straddling and outside, which makes 4.
    EXPECT_EQ(world->octree->counts[Entity::MaxViewRange], 4);
    kid->SetViewRange(Entity::NearViewRange);
    // Only the list within the node changes. The box is the same, so the entity need not be placed
    // again.
    EXPECT_EQ(kid->octreenode, node);
    EXPECT_EQ(world->octree->counts[Entity::MaxViewRange], 3);
    EXPECT_EQ(world->octree->counts[Entity::NearViewRange], 1);
    EXPECT_EQ(node->entities[Entity::NearViewRange].front(), kid);
    // A range outside the known ones is ignored and the earlier setting stays.
    kid->SetViewRange(9);
    EXPECT_EQ(kid->GetViewRange(), Entity::NearViewRange);

    // Releasing a placed entity must also take it off the counters of the nodes above it, or the
    // root would go on counting entities that are gone.
    for (Pivot* p : {origin, straddling, outside, kid}) p->Release();
    EXPECT_EQ(world->octree->counts[Entity::MaxViewRange], 0);
    EXPECT_EQ(world->octree->counts[Entity::NearViewRange], 0);
}

TEST_F(Scene, EntityRecordAndDebugText)
{
    Pivot* e = Pivot::Create();
    e->SetPosition(1, 2, 3);
    e->SetRotation(10, 20, 30);
    e->SetScale(2, 3, 4);
    // Six different values, so a mixed-up order of fields in the record shows up in the comparison
    // below.
    e->localaabb = AABB(-1, -2, -3, 4, 5, 6);
    Bank* bank = Bank::Create(0);
    BankStream* stream = BankStream::Create(bank);
    e->Serialize(stream);
    // The size of one entity record. The kids record below is built from the same 88 bytes, so a
    // change of layout shows in both tests.
    EXPECT_EQ(stream->GetSize(), 88);

    Pivot* copy = Pivot::Create();
    // Writing left the position at the end, so reading has to start from the beginning again.
    stream->Seek(0);
    copy->Deserialize(stream);
    ExpectVec(copy->position, 1, 2, 3);
    ExpectVec(copy->GetRotation(), 10, 20, 30);
    ExpectVec(copy->scale, 2, 3, 4);
    EXPECT_EQ(copy->localaabb.min, Vec3(-1, -2, -3));
    EXPECT_EQ(copy->localaabb.max, Vec3(4, 5, 6));
    // The size has to agree with the corners after reading: 4 - (-1) = 5, 5 - (-2) = 7 and 6 -
    // (-3) = 9.
    EXPECT_EQ(copy->localaabb.size, Vec3(5, 7, 9));
    stream->Release();
    bank->Release();

    std::string text = copy->Debug();
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix of the text.
    EXPECT_EQ(text.rfind("{0xhexaddress=" + Object::GetAddress(copy) + ",position=", 0), 0u) << text;
    EXPECT_NE(text.find(",color={0=" + copy->color[0].Debug() + ",1="), std::string::npos) << text;
    // The expected ending is exactly 36 characters long. If that text changes, the number has to
    // change with it.
    EXPECT_EQ(text.substr(text.size() - 36), "},parent=0x0000000000000000,kids={}}");

    copy->SetParent(e);
    // Created after copy was attached, yet expected at index 0: kids are kept newest first.
    Pivot* second = Pivot::Create(e);
    text = e->Debug();
    EXPECT_NE(text.find("kids={[0]=" + Object::GetAddress(second) + ",[1]=" + Object::GetAddress(copy) + "}}"),
              std::string::npos)
        << text;
    // Neither kid has another reference, so releasing the parent frees both.
    e->Release();
}

TEST_F(Scene, KidsRecordRoundTrip)
{
    Pivot* e = Pivot::Create();
    Pivot* kid = Pivot::Create(e);
    kid->SetPosition(3, 0, 0);
    Bank* bank = Bank::Create(0);
    BankStream* stream = BankStream::Create(bank);
    e->SerializeKids(stream);
    // Eight bytes come before the kid's own record of 88.
    EXPECT_EQ(stream->GetSize(), 4 + 4 + 88);
    Pivot* target = Pivot::Create();
    // The target stands somewhere else than the source, which shows that the record holds local
    // placement: the kid is at 3 locally and at 10 + 3 = 13 globally.
    target->SetPosition(10, 0, 0);
    stream->Seek(0);
    target->DeserializeKids(stream);
    ASSERT_EQ(target->CountChildren(), 1);
    EXPECT_EQ(target->GetChild(0)->GetClass(), PivotClass);
    ExpectVec(target->GetChild(0)->GetPosition(), 3, 0, 0);
    ExpectVec(target->GetChild(0)->GetPosition(true), 13, 0, 0);
    stream->Release();
    bank->Release();
    e->Release();
    target->Release();
}

TEST_F(Scene, DestroyingAParentFreesOrKeepsItsKids)
{
    Pivot* parent = Pivot::Create();
    parent->SetPosition(5, 0, 0);
    parent->SetScale(2);
    Pivot* held = Pivot::Create(parent);
    held->SetPosition(1, 0, 0);
    // This second reference is what keeps the kid alive when its parent goes. The other kid has
    // only the one its parent gives up.
    held->AddRef();
    Pivot* owned = Pivot::Create(parent);
    owned->AddHook(Object::DestroyHook, reinterpret_cast<void*>(RecordDestroy));
    calls.clear();
    parent->Release();
    EXPECT_EQ(calls, std::vector<std::string>{"destroyed"});
    EXPECT_EQ(held->GetParent(), nullptr);
    // The freed kid keeps its place and size in the world: 5 + 2 * 1 = 7, and the parent's scale
    // of 2 becomes its own.
    ExpectVec(held->GetPosition(true), 7, 0, 0);
    ExpectVec(held->GetScale(), 2, 2, 2);
    // Only the held kid is left in the world. It became a root entity and did not leave the world
    // with its parent.
    EXPECT_EQ(world->CountEntities(), 1);
    held->Release();
    EXPECT_EQ(world->CountEntities(), 0);
}

TEST_F(Scene, MatrixLocksAndHooks)
{
    Pivot* e = Pivot::Create();
    e->SetKeyValue("name", "e");
    e->AddHook(Entity::UpdateMatrixHook, reinterpret_cast<void*>(RecordMatrix));
    calls.clear();
    e->LockMatrix();
    // Locks are counted, so it takes two unlocks before the matrix is rebuilt. The three changes
    // in between are kept and applied together.
    e->LockMatrix();
    e->SetPosition(5, 0, 0);
    e->SetRotation(0, 90, 0);
    e->SetScale(2);
    e->UnlockMatrix();
    EXPECT_TRUE(calls.empty());
    ExpectVec(e->GetPosition(true), 0, 0, 0);
    e->UnlockMatrix();
    // One rebuild for three changes, so the hook runs once.
    EXPECT_EQ(calls, std::vector<std::string>{"matrix e"});
    ExpectVec(e->GetPosition(true), 5, 0, 0);

    // SetMatrix takes effect under a lock and leaves the count alone; zero motions do nothing.
    e->LockMatrix();
    Mat4 m;
    m.SetTranslation(1, 2, 3);
    e->SetMatrix(m);
    EXPECT_EQ(e->matrixlock, 1);
    ExpectVec(e->GetPosition(true), 1, 2, 3);
    e->UnlockMatrix();
    // The steps above can run the matrix hook themselves, and the check below is only about the
    // motions.
    calls.clear();
    e->Translate(0, 0, 0);
    e->Move(0, 0, 0);
    e->Turn(0, 0, 0);
    EXPECT_TRUE(calls.empty());
    e->Release();
}

TEST_F(Scene, ApplyScaleBakesIntoKids)
{
    Pivot* root = Pivot::Create();
    root->SetScale(2);
    Pivot* kid = Pivot::Create(root);
    kid->SetPosition(1, 0, 0);
    root->ApplyScale();
    ExpectVec(root->GetScale(), 1, 1, 1);
    // The kid's local position takes over the scale: 1 * 2 = 2. Its global position is 2 before
    // and after, so nothing moves in the world.
    ExpectVec(kid->GetPosition(), 2, 0, 0);
    ExpectVec(kid->GetPosition(true), 2, 0, 0);

    Pivot* top = Pivot::Create();
    top->SetScale(3);
    Pivot* middle = Pivot::Create(top);
    middle->SetScale(2);
    Pivot* leaf = Pivot::Create(middle);
    leaf->SetPosition(1, 0, 0);
    middle->ApplyScale();
    // With scales above it, the middle bakes in the combined factor 3 * 2 = 6 and not just its own
    // 2. Only the middle is reset, and the top keeps its 3.
    ExpectVec(leaf->GetPosition(), 6, 0, 0);
    ExpectVec(middle->GetScale(), 1, 1, 1);
    ExpectVec(top->GetScale(), 3, 3, 3);
    root->Release();
    top->Release();
}

TEST_F(Scene, BoundsFollowPickSettings)
{
    Pivot* e = At(3, 4, 5);
    AABB box = e->GetAABB();
    // Without a pick mode a pivot has no extent, so its box is the single point where it stands.
    EXPECT_EQ(box.min, Vec3(3, 4, 5));
    EXPECT_EQ(box.max, Vec3(3, 4, 5));
    EXPECT_EQ(e->GetAABB(Entity::LocalAABB).radius, 0);
    e->SetPosition(0, 10, 0);
    e->SetPickRadius(2);
    e->SetPickMode(Entity::SpherePick);
    // The pick radius alone makes the local box. At y = 10 the global one then reaches from 8 to
    // 12.
    EXPECT_EQ(e->GetAABB(Entity::LocalAABB).radius, 2);
    ExpectVec(e->GetAABB().min, -2, 8, -2);
    ExpectVec(e->GetAABB().max, 2, 12, 2);
    e->SetScale(3);
    // The scale multiplies the radius: 2 * 3 = 6, so y runs from 10 - 6 = 4 to 10 + 6 = 16.
    ExpectVec(e->GetAABB().min, -6, 4, -6);
    ExpectVec(e->GetAABB().max, 6, 16, 6);

    // A hidden kid far away still widens the recursive box.
    Pivot* kid = Pivot::Create(e);
    // Placed in global space, so the parent's position and scale of 3 do not enter and x is 100 as
    // written.
    kid->SetPosition(100, 0, 0, true);
    kid->Hide();
    EXPECT_NEAR(e->GetAABB(Entity::RecursiveAABB).max.x, 100, 1e-3f);
    // An unknown kind of box is answered like the default one.
    EXPECT_EQ(e->GetAABB(7).min, e->GetAABB().min);
    e->Release();
}

TEST_F(Scene, UpdateAndRenderWalks)
{
    Pivot* plain = Pivot::Create();
    Pivot* hooked = Pivot::Create();
    hooked->SetKeyValue("name", "hooked");
    hooked->AddHook(Entity::UpdateWorldHook, reinterpret_cast<void*>(RecordUpdate));
    hooked->AddHook(Entity::PostRenderHook, reinterpret_cast<void*>(RecordRender));
    Pivot* late = Pivot::Create();
    late->SetKeyValue("name", "late");
    // Every new entity starts on the list, hooks or not. The first walk drops those that have
    // nothing to call.
    EXPECT_EQ(world->updateworldlist.size(), 3u);
    calls.clear();
    world->Update();
    world->Render();
    EXPECT_EQ(calls, (std::vector<std::string>{"update hooked", "render hooked"}));
    EXPECT_EQ(Listed(world->updateworldlist), std::list<Entity*>{hooked});
    EXPECT_EQ(Listed(world->postrenderlist), std::list<Entity*>{hooked});
    // The flag mirrors the list and has to be cleared when the entity is dropped, since it tells
    // whether a later hook must put the entity back.
    EXPECT_FALSE(plain->onupdateworldlist);
    // One update and one render together make one frame.
    EXPECT_EQ(world->frame, 1);

    // A hook of id 2 brings a dropped entity back, at the front, once; one of id 9 never does.
    late->AddHook(Entity::UpdateWorldHook, reinterpret_cast<void*>(RecordUpdate));
    // Registering the same function twice makes it run twice, but the entity may still stand on
    // the list only once.
    late->AddHook(Entity::UpdateWorldHook, reinterpret_cast<void*>(RecordUpdate));
    late->AddHook(Entity::PostRenderHook, reinterpret_cast<void*>(RecordRender));
    EXPECT_EQ(Listed(world->updateworldlist), (std::list<Entity*>{late, hooked}));
    calls.clear();
    world->Update();
    world->Render();
    EXPECT_EQ(calls, (std::vector<std::string>{"update late", "update late", "update hooked", "render hooked"}));

    // Released during a walk: deleted after it, and the entities after it still run.
    late->AddHook(Entity::UpdateWorldHook, reinterpret_cast<void*>(+[](Entity* e) { e->Release(); }));
    // Both entities log the same word, so the single entry at the end of the expected log shows
    // that one was deleted and that this waited until hooked had its turn.
    hooked->AddHook(Object::DestroyHook, reinterpret_cast<void*>(RecordDestroy));
    late->AddHook(Object::DestroyHook, reinterpret_cast<void*>(RecordDestroy));
    calls.clear();
    world->Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"update late", "update late", "update hooked", "destroyed"}));
    EXPECT_EQ(Listed(world->updateworldlist), std::list<Entity*>{hooked});
    // The third entity is missing here on purpose, because its own hook has already given up the
    // only reference.
    plain->Release();
    hooked->Release();
}

TEST_F(Scene, CamerasRenderWithoutTargetsFirstNewestFirst)
{
    // Seven cameras, of which three may render. The others are each left out for one reason:
    // hidden, projection mode 0, marked as a light, or a hidden parent.
    NotingCamera* a = new NotingCamera("a");
    NotingCamera* targeted = new NotingCamera("targeted");
    targeted->rendertarget = reinterpret_cast<Texture*>(targeted);  // only compared with null
    NotingCamera* b = new NotingCamera("b");
    NotingCamera* hidden = new NotingCamera("hidden");
    hidden->Hide();
    NotingCamera* off = new NotingCamera("off");
    off->SetProjectionMode(0);
    NotingCamera* light = new NotingCamera("light");
    light->islight = true;
    NotingCamera* kid = new NotingCamera("kid of hidden");
    kid->SetParent(hidden);
    calls.clear();
    world->Render();
    // Among cameras without a target the newest goes first, so b comes before a. The one with a
    // target waits for both, although it is older than b.
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a", "targeted"}));
    EXPECT_EQ(a->frame, 1);
    // Counting and indexing by class take in cameras that do not render. Index 0 is the newest,
    // whichever its parent.
    EXPECT_EQ(world->CountEntities(CameraClass), 7);
    EXPECT_EQ(world->GetEntity(0, CameraClass), kid);
    // The pointer never was a texture, so it is taken away before the camera is destroyed.
    targeted->rendertarget = nullptr;
    // The kid is not listed because releasing its hidden parent frees it.
    for (Camera* c : std::vector<Camera*>{a, targeted, b, hidden, off, light}) c->Release();
    EXPECT_EQ(world->cameras.size(), 0u);
}

TEST_F(Scene, CulledAgainstTheWorldFrame)
{
    Pivot* e = Pivot::Create();
    EXPECT_TRUE(e->GetCulled());
    world->Render();
    EXPECT_TRUE(e->GetCulled());
    // Stands in for a real draw: an entity counts as visible when its last drawn frame is the
    // world's current one.
    e->lastdrawframe = world->frame;
    EXPECT_FALSE(e->GetCulled());
    Camera* camera = Camera::Create();
    world->Render();
    // Asked about one camera, the entity is culled because that camera did not draw it in its
    // render.
    EXPECT_TRUE(e->GetCulled(camera));
    e->Release();
    camera->Release();

    World::SetCurrent(nullptr);
    Pivot* prototype = Pivot::Create();
    // Without a world there is no frame to compare with, and the answer is then not culled.
    EXPECT_FALSE(prototype->GetCulled());
    prototype->Release();
    World::SetCurrent(world);
}

TEST(EntityMath, AverageOmega)
{
    Quat q(Vec3(10, 20, 30));
    EXPECT_EQ(Entity::CalcAverageOmega(q, q, 1.0 / 60), Vec3(0, 0, 0));
    // A quaternion and its negation are the same orientation. Taken at face value the pair would
    // look like a full turn within one step, so the sign has to be settled before the speed is
    // worked out.
    EXPECT_EQ(Entity::CalcAverageOmega(q, Quat(-q.x, -q.y, -q.z, -q.w), 1.0 / 60), Vec3(0, 0, 0));
}

TEST_F(Scene, AligningAndTurning)
{
    // The chosen axis (row of the global matrix, normalized) ends along the direction.
    for (int axis : {0, 1, 2, 7})
    {
        Pivot* e = Pivot::Create();
        // The scale has to survive the alignment, and Normalize takes it out below so that the row
        // can be compared with a unit direction.
        e->SetScale(2);
        e->AlignToVector(1, 0, 0, axis);
        Mat4 m = e->GetMatrix().Normalize();
        // Axis 7 does not exist and is expected to act like 2, the z axis.
        const Vec4& row = axis == 0 ? m.i : axis == 1 ? m.j : m.k;
        EXPECT_NEAR(row.x, 1, 1e-4f) << axis;
        EXPECT_NEAR(row.y, 0, 1e-4f) << axis;
        EXPECT_NEAR(row.z, 0, 1e-4f) << axis;
        ExpectVec(e->GetScale(), 2, 2, 2);
        e->Release();
    }

    // Half the way each call converges; a rate of 0 keeps the orientation.
    Pivot* slow = Pivot::Create();
    slow->AlignToVector(0, 0, 1, 2, 0);
    ExpectVec(slow->GetRotation(true), 0, 0, 0);
    // Half of the remaining angle is left after each call, so 30 calls shrink the 90 degrees by a
    // factor of 2 to the power of 30, far below the tolerance.
    for (int i = 0; i < 30; ++i) slow->AlignToVector(1, 0, 0, 2, 0.5f);
    EXPECT_NEAR(slow->GetMatrix().Normalize().k.x, 1, 1e-4f);

    // Point aims at another entity; a target at the same place aims along +z.
    Pivot* target = Pivot::Create();
    target->SetPosition(0, 10, 0);
    Pivot* aimer = Pivot::Create();
    aimer->Point(target);
    EXPECT_NEAR(aimer->GetMatrix().Normalize().k.y, 1, 1e-4f);
    target->SetPosition(0, 0, 0);
    // With both entities at the origin there is no direction to take. Only the roll of 30 degrees,
    // the last argument, shows in the rotation.
    aimer->Point(target, 2, 1, 30);
    ExpectVec(aimer->GetRotation(true), 0, 0, 30);

    // Own axes against world axes.
    Pivot* a = Pivot::Create();
    a->SetRotation(90, 0, 0);
    a->Turn(0, 90, 0);
    Pivot* b = Pivot::Create();
    b->SetRotation(90, 0, 0);
    b->Turn(0, 90, 0, true);
    Vec3 ka(a->mat.k.x, a->mat.k.y, a->mat.k.z), kb(b->mat.k.x, b->mat.k.y, b->mat.k.z);
    // Pitched by 90 degrees, the z axis lies along world y. A turn about world y leaves it there,
    // while a turn about the entity's own y brings it onto world x, so the two end about 1.41
    // apart.
    EXPECT_GT((ka - kb).Length(), 0.5f);
    for (Pivot* p : {slow, target, aimer, a, b}) p->Release();
}

TEST_F(Scene, PivotKindDefaults)
{
    Pivot* parent = Pivot::Create();
    parent->SetPosition(4, 0, 0);
    Pivot* p = Pivot::Create();
    EXPECT_EQ(p->GetClass(), PivotClass);
    EXPECT_EQ(p->GetClassName(), "Pivot");
    EXPECT_EQ(p->GetCollisionType(), 0);
    // A new root entity waits in the queue and has no node until UpdateOctree runs.
    EXPECT_TRUE(p->octreequeued);
    EXPECT_EQ(p->world, world);
    EXPECT_EQ(world->entities.front(), p);
    // With a parent: the identity local placement, at the parent's origin, out of the octree.
    Pivot* kid = Pivot::Create(parent);
    EXPECT_EQ(kid->GetParent(), parent);
    ExpectVec(kid->GetPosition(true), 4, 0, 0);
    world->UpdateOctree();
    EXPECT_EQ(kid->octreenode, nullptr);
    EXPECT_FALSE(kid->octreequeued);
    // An entity of no world: no body, no lists, never placed.
    World::SetCurrent(nullptr);
    Pivot* prototype = Pivot::Create();
    EXPECT_FALSE(prototype->octreequeued);
    // The parent, p and the kid. The pivot created without a world is not counted.
    EXPECT_EQ(world->CountEntities(), 3);
    prototype->Release();
    World::SetCurrent(world);
    p->Release();
    // This frees the kid as well.
    parent->Release();
}
