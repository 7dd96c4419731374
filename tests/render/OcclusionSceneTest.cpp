// Occlusion culling on the real driver: the GL query's states and samples, and a box hidden behind
// a wall through the player, culled within a few frames and drawn again once the wall goes.
#include "entities/Camera.h"
#include "entities/Pivot.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2OcclusionQuery.h"
#include "render/opengl/Window.h"
#include "scene/World.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <sstream>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Polls until the result is in: the GL pipeline finishes in its own time.
    int SettledState(OcclusionQuery* query)
    {
        glFinish();
        int state = query->GetState();
        for (int n = 0; n < 100 && state == OcclusionQuery::Awaited; ++n)
        {
            glFinish();
            state = query->GetState();
        }
        return state;
    }
}

// State and samples through a query's life: fresh 0/100, result 3/0 (nothing drawn), read once,
// and a reset over a pending result 3/1000.
TEST(OcclusionGL, QueryStatesAndSamples)
{
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    ASSERT_TRUE(driver->occlusionqueries);
    OcclusionQuery* query = driver->CreateOcclusionQuery();
    ASSERT_NE(query, nullptr);
    auto* gl = static_cast<OpenGL2OcclusionQuery*>(query);
    EXPECT_NE(gl->queryid, 0u);
    EXPECT_EQ(query->GetState(), OcclusionQuery::NeverIssued);
    EXPECT_EQ(query->GetSamples(), 100);

    query->Begin();
    EXPECT_EQ(query->GetState(), OcclusionQuery::Running);
    EXPECT_TRUE(OpenGL2OcclusionQuery::activequery);
    query->End();
    EXPECT_FALSE(OpenGL2OcclusionQuery::activequery);
    EXPECT_EQ(SettledState(query), OcclusionQuery::Received);
    EXPECT_EQ(query->GetSamples(), 0);
    // Read once; asking again keeps the answer.
    EXPECT_FALSE(gl->pending);
    EXPECT_EQ(query->GetState(), OcclusionQuery::Received);

    // A reset over a result still on its way counts as visible and waits for nothing.
    query->Begin();
    query->End();
    EXPECT_TRUE(gl->pending);
    query->Reset();
    EXPECT_EQ(query->GetState(), OcclusionQuery::Received);
    EXPECT_EQ(query->GetSamples(), 1000);
    delete query;

    // Without hardware queries the driver makes none.
    driver->occlusionqueries = false;
    EXPECT_EQ(driver->CreateOcclusionQuery(), nullptr);
    driver->occlusionqueries = true;
}

// Each context has its own query per entity and camera; deleting one made elsewhere goes to its
// context for the deletion and comes back; a context takes its queries with it.
TEST(OcclusionGL, QueriesBelongToTheirContext)
{
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    ASSERT_TRUE(driver->occlusionqueries);
    Window* first = Window::Create("First", 0, 0, 64, 48);
    Window* second = Window::Create("Second", 0, 0, 64, 48);
    Context* a = Context::Create(first);
    Context* b = Context::Create(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    World* world = World::Create();
    Pivot* entity = Pivot::Create();
    Camera* camera = Camera::Create();
    Camera::current = camera;

    a->Enable();
    OcclusionQuery* ina = entity->GetCameraData(camera);
    b->Enable();
    OcclusionQuery* inb = entity->GetCameraData(camera);
    ASSERT_NE(ina, nullptr);
    ASSERT_NE(inb, nullptr);
    EXPECT_NE(ina, inb);
    EXPECT_EQ(ina->context, a);
    EXPECT_EQ(inb->context, b);
    EXPECT_EQ(a->occlusionqueries.size(), 1u);
    EXPECT_EQ(entity->GetCameraData(camera), inb);

    a->Enable();
    ina->Begin();
    ina->End();
    b->Enable();
    delete ina;
    EXPECT_EQ(Context::GetCurrent(), b);
    EXPECT_TRUE(a->occlusionqueries.empty());
    EXPECT_EQ(entity->occlusionqueries[camera].size(), 1u);

    // The context goes, and its queries with it: the entity's map holds nothing for the camera.
    b->Release();
    EXPECT_TRUE(entity->occlusionqueries.empty());
    EXPECT_TRUE(camera->queries.empty());
    Camera::current = nullptr;
    world->Release();
    a->Release();
    first->Release();
    second->Release();
}

// A box behind a wall: culled within three frames, drawn again within three of hiding the wall.
// The camera draws the box with the default shader; the octree's own queries run alongside.
TEST(OcclusionScene, BoxBehindAWallIsCulledAndComesBack)
{
    SceneRun run;
    RunResult result = run.RunScene(R"(
world:SetAmbientLight(1, 1, 1, 1)
local camera = Camera:Create()
local box = Model:Box()
box:SetPosition(0, 0, 10)
box:SetOcclusionCullingMode(true)
local wall = Model:Box(20, 20, 0.5)
wall:SetPosition(0, 0, 5)
local function frames(want)
    for n = 1, 10 do
        world:Render()
        context:Sync(false)
        if box:GetCulled(camera) == want then return n end
    end
    return -1
end
print('hidden after', frames(true))
wall:Hide()
print('shown after', frames(false))
-- Culling off on the box: never culled, whatever is in front.
wall:Show()
box:SetOcclusionCullingMode(false)
print('off culled', frames(true))
)", "Occlusion");
    ASSERT_EQ(result.status, 0) << result.output;
    std::string lines = ScriptOutputLines(result.output);
    std::istringstream in(lines);
    std::string word, after;
    int hidden = -1, shown = -1, off = 0;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream parts(line);
        parts >> word;
        if (word == "hidden") parts >> after >> hidden;
        if (word == "shown") parts >> after >> shown;
        if (word == "off") parts >> after >> off;
    }
    EXPECT_GE(hidden, 1) << lines;
    EXPECT_LE(hidden, 3) << lines;
    EXPECT_GE(shown, 1) << lines;
    EXPECT_LE(shown, 3) << lines;
    EXPECT_EQ(off, -1) << lines;
}
