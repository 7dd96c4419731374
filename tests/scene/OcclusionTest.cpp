// The entity's draw step per camera and its occlusion tests: "Draw" hooks once a frame and
// "DrawEach" hooks once per camera, queries made per camera, queued by state, answered by samples;
// the camera walk queries only octree nodes that hold something.
#include "entities/Camera.h"
#include "entities/Pivot.h"
#include "render/GraphicsDriver.h"
#include "scene/OcclusionQuery.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Morvantis;

namespace
{
    // A query whose state and samples the test sets, as a driver's would after a frame.
    class FakeQuery : public OcclusionQuery
    {
    public:
        int state = NeverIssued;
        int samples = 100;
        void Reset() override
        {
            samples = 1000;
            state = NeverIssued;
        }
        void Begin() override { state = Running; }
        void End() override { state = Awaited; }
        int GetSamples() override { return samples; }
        int GetState() override { return state; }
    };

    class QueryDriver : public GraphicsDriver
    {
    public:
        OcclusionQuery* CreateOcclusionQuery() override { return new FakeQuery; }
    };

    class Occlusion : public testing::Test
    {
    protected:
        GraphicsDriver* saved = nullptr;
        QueryDriver* driver = nullptr;
        World* world = nullptr;
        Camera* camera = nullptr;

        void SetUp() override
        {
            saved = GraphicsDriver::current;
            driver = new QueryDriver;
            GraphicsDriver::current = driver;
            world = World::Create();
            camera = Camera::Create();
            camera->UpdateFrustum();
            Camera::current = camera;
        }
        void TearDown() override
        {
            Camera::current = nullptr;
            world->Release();
            GraphicsDriver::current = saved;
            delete driver;
        }
    };

    std::vector<std::string> calls;
    void OnDraw(Entity*) { calls.push_back("draw"); }
    void OnDrawEach(Entity*, Camera*) { calls.push_back("each"); }
}

TEST_F(Occlusion, QueriesQueueByStateAndAnswerBySamples)
{
    Pivot* box = Pivot::Create();
    box->SetPickMode(Entity::BoxPick);
    box->SetPickAABB(-1, -1, -1, 1, 1, 1);
    box->SetPosition(0, 0, 10);
    box->SetOcclusionCullingMode(true);
    box->UpdateAABB(Entity::RecursiveAABB);

    // A fresh query: not issued yet, so the fallback stands and the query waits in group 0.
    EXPECT_FALSE(box->TestOcclusion(camera, false));
    FakeQuery* query = static_cast<FakeQuery*>(box->GetCameraData(camera));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->GetSamples(), 100);
    ASSERT_EQ(camera->occlusionqueries[0].size(), 1u);
    EXPECT_TRUE(query->box == box->recursiveaabb);
    camera->UpdateOcclusionQueries();
    EXPECT_EQ(camera->occlusionqueriesrun, 1);
    EXPECT_EQ(query->GetState(), OcclusionQuery::Awaited);

    // Awaited: the fallback, nothing queued.
    EXPECT_TRUE(box->TestOcclusion(camera, true));
    EXPECT_TRUE(camera->occlusionqueries[0].empty());

    // Received: zero samples is occluded, any sample is not; queued again either way.
    query->state = OcclusionQuery::Received;
    query->samples = 0;
    EXPECT_TRUE(box->TestOcclusion(camera, false));
    query->samples = 3;
    EXPECT_FALSE(box->TestOcclusion(camera, false));
    EXPECT_EQ(camera->occlusionqueries[0].size(), 2u);
    query->Reset();
    EXPECT_EQ(query->GetSamples(), 1000);

    // A camera inside the box always sees it.
    camera->SetPosition(0, 0, 10);
    query->state = OcclusionQuery::Received;
    query->samples = 0;
    EXPECT_FALSE(box->TestOcclusion(camera, true));

    // Off on the entity: the fallback.
    box->SetOcclusionCullingMode(false);
    EXPECT_TRUE(box->TestOcclusion(camera, true));

    // Deleting the camera deletes its queries from the entity's map.
    camera->Release();
    camera = nullptr;
    EXPECT_TRUE(box->occlusionqueries.empty());
    Camera::current = nullptr;
}

TEST_F(Occlusion, QueryGroupsAndNoQueryOutsideARender)
{
    Pivot* lightlike = Pivot::Create();
    lightlike->SetPosition(0, 0, 10);
    lightlike->SetOcclusionCullingMode(true);
    lightlike->occlusionquerygroup = 1;
    // The test reads the stored box, as the camera's culling leaves it.
    lightlike->UpdateAABB(Entity::RecursiveAABB);
    lightlike->TestOcclusion(camera, false);
    EXPECT_TRUE(camera->occlusionqueries[0].empty());
    EXPECT_EQ(camera->occlusionqueries[1].size(), 1u);

    Camera* other = Camera::Create();
    Camera::current = nullptr;
    EXPECT_EQ(lightlike->GetCameraData(other), nullptr);
    EXPECT_FALSE(lightlike->TestOcclusion(other, false));
    other->Release();
}

TEST_F(Occlusion, DrawRunsPerFrameAndPerCamera)
{
    Pivot* e = Pivot::Create();
    e->AddHook(Entity::DrawHook, reinterpret_cast<void*>(OnDraw));
    e->AddHook(Entity::DrawEachHook, reinterpret_cast<void*>(OnDrawEach));
    Camera* second = Camera::Create();
    calls.clear();
    world->frame = 5;
    camera->frame = 2;
    second->frame = 7;
    e->Draw(camera, false, false);
    e->Draw(second, false, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"draw", "each", "each"}));
    EXPECT_EQ(e->lastdrawframe, 5);
    EXPECT_FALSE(e->GetCulled(camera));
    EXPECT_FALSE(e->GetCulled(second));
    EXPECT_FALSE(e->GetCulled());
    ++second->frame;
    EXPECT_TRUE(e->GetCulled(second));
    second->Release();
}

TEST_F(Occlusion, CameraWalkQueriesOnlyNodesThatHoldSomething)
{
    Pivot* box = Pivot::Create();
    box->SetPickMode(Entity::SpherePick);
    box->SetPickRadius(0.5f);
    box->SetPosition(10, 10, 40);
    box->renderablecount = 1;
    world->UpdateOctree();
    // Placing the pivot made whole families of children; most of them hold nothing.
    int empty = 0;
    for (OctreeNode* node = box->octreenode; node && node->parent; node = node->parent)
    {
        for (OctreeNode* sibling : node->parent->children) empty += sibling && sibling->Empty() ? 1 : 0;
    }
    ASSERT_GT(empty, 0);

    camera->SetOcclusionCullingMode(true);
    std::vector<Entity*> seen;
    world->ForEachVisibleEntity(camera, [](Camera*, Entity* e, void* extra) {
        static_cast<std::vector<Entity*>*>(extra)->push_back(e);
    }, &seen);
    EXPECT_EQ(seen, std::vector<Entity*>{box});
    ASSERT_FALSE(camera->occlusionqueries[0].empty());
    for (OcclusionQuery* query : camera->occlusionqueries[0])
    {
        ASSERT_NE(query->node, nullptr);
        EXPECT_FALSE(query->node->Empty());
    }
}
