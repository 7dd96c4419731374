// Vegetation culling on the real OpenGL driver: the square of cells around the camera, the point
// batches, the grid offset, and the number of instances the GPU keeps, which must equal what the
// layer's own placement rule and the camera's view volume keep on the CPU.
#include "core/System.h"
#include "entities/Camera.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "entities/Model.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "render/Context.h"
#include "render/InstanceFeedback.h"
#include "scene/World.h"
#include "support/ContentWindowTest.h"
#include "terrain/Terrain.h"
#include "terrain/VegetationLayer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    class VegetationCull : public ContentWindowTest
    {
    protected:
        Terrain* terrain = nullptr;
        VegetationLayer* layer = nullptr;
        Camera* camera = nullptr;

        void SetUp() override
        {
            OpenWindow("Vegetation");
            ASSERT_NE(context, nullptr);
            // Editable: the GPU reads the very heights the CPU does.
            terrain = Terrain::Create(64, true);
            ASSERT_NE(terrain, nullptr);
            terrain->AddVegetationLayer();
            layer = terrain->AddVegetationLayer();
            Model* box = Model::Box(1, 2, 1);
            layer->SetModel(box);
            box->Release();
            ASSERT_NE(layer->frustumcullshader, nullptr);
            // Billboards take part once the layer has a side picture.
            Texture* side = Texture::Create(4, 4);
            layer->SetBillboardTexture(side, 3);
            side->Release();
            camera = Camera::Create();
            camera->aspect = 64.0f / 48.0f;
        }

        void Place(const Vec3& position, const Vec3& rotation)
        {
            camera->SetPosition(position, true);
            camera->SetRotation(rotation.x, rotation.y, rotation.z, true);
            camera->UpdateFrustum();
        }

        // The distances a pass (0 models, 1 billboards) keeps.
        Vec2 Range(int pass)
        {
            float reach = layer->aabb.radius * layer->scalerange.y;
            if (pass == 1) return Vec2(layer->billboarddistance, layer->viewdistance);
            return Vec2(0, layer->billboarddistance + 2 * layer->fadedistance + reach);
        }

        // What the culling keeps at these distances, worked out on the CPU.
        int Reference(const Vec2& range)
        {
            Vec2 offset = layer->gridoffsets[camera];
            int cells = layer->cellcount;
            Vec3 eye = camera->GetPosition(true);
            const AABB& box = layer->localaabb;
            Vec3 middle = (box.min + box.max) * 0.5f;
            int kept = 0;
            for (int n = 0; n < cells * cells; ++n)
            {
                Mat4 m = layer->GetInstanceMatrix(int(offset.x) + n % cells, int(offset.y) + n / cells);
                if (!layer->Admits(m)) continue;
                Vec3 t(m.t.x, m.t.y, m.t.z);
                float d = t.DistanceToPoint(eye);
                if (!(d >= range.x && d < range.y)) continue;
                float s = layer->GetInstanceScale(int(offset.x) + n % cells, int(offset.y) + n / cells).x;
                Vec3 centre = t + Vec3(m.i.x, m.i.y, m.i.z) * middle.x + Vec3(m.j.x, m.j.y, m.j.z) * middle.y +
                              Vec3(m.k.x, m.k.y, m.k.z) * middle.z;
                float radius = (box.max - box.min).Length() * 0.5f * s;
                bool inside = true;
                for (int p = 0; p < 6; ++p)
                {
                    const Plane& plane = camera->volume->faces[size_t(p)]->plane;
                    if (plane.a * centre.x + plane.b * centre.y + plane.c * centre.z + plane.d > radius) inside = false;
                }
                if (inside) ++kept;
            }
            return kept;
        }
    };
}

TEST_F(VegetationCull, TheSquareAroundTheCameraAndItsBatches)
{
    layer->SetViewDistance(100);
    layer->SetDensity(8);
    Place(Vec3(100, 0, 36), Vec3(0, 0, 0));
    layer->Cull(camera, 1);
    EXPECT_EQ(layer->cellcount, 25);
    Shader* shader = layer->frustumcullshader;
    EXPECT_EQ(shader->GetInt("NumInstances"), 625);
    EXPECT_EQ(shader->GetInt("VBOSize"), 8192);
    EXPECT_EQ(layer->cullbatches, 1);
    // Round(12.5 - 12.5) and Round(4.5 - 12.5).
    Vec2 offset = shader->GetVec2("gridoffset");
    EXPECT_EQ(offset.x, 0);
    EXPECT_EQ(offset.y, -8);
    EXPECT_EQ(layer->gridoffsets[camera].x, 0);
    EXPECT_EQ(layer->gridoffsets[camera].y, -8);
    EXPECT_TRUE(layer->modelsculled);
    EXPECT_TRUE(layer->billboardsculled);
    EXPECT_TRUE(layer->UsesBillboards());

    layer->SetViewDistance(1000);
    layer->SetDensity(1);
    layer->Cull(camera, 1);
    EXPECT_EQ(layer->cellcount, 2000);
    EXPECT_EQ(shader->GetInt("NumInstances"), 4000000);
    EXPECT_EQ(layer->cullbatches, 489);

    // A spacing far below the view distance asks for no more than the square's limit; a view
    // distance of none asks for nothing.
    layer->SetDensity(0.001f);
    EXPECT_EQ(layer->CellCount(), VegetationLayer::MaxCellCount);
    layer->SetViewDistance(-5);
    EXPECT_EQ(layer->CellCount(), 0);
    layer->SetViewDistance(std::nanf(""));
    EXPECT_EQ(layer->CellCount(), 0);
}

TEST_F(VegetationCull, TheGPUKeepsWhatThePlacementRuleKeeps)
{
    terrain->SetScale(2, 20, 2);
    for (int z = 0; z < 64; ++z)
    {
        for (int x = 0; x < 64; ++x)
        {
            terrain->SetHeight(x, z, 0.2f + 0.05f * std::sin(x * 0.2f) * std::cos(z * 0.15f));
            // Every point but every third: the layer's own bit (1), not the first layer's.
            if ((x + z) % 3 != 0) layer->SetVisibility(x, z, true);
            else terrain->GetVegetationLayer(0)->SetVisibility(x, z, true);
        }
    }
    terrain->heightmap->SetPixels(terrain->heights);
    layer->SetDensity(3);
    layer->SetViewDistance(60);
    layer->SetBillboardDistance(20);
    layer->SetSlopeConstraints(0, 4);
    const struct
    {
        Vec3 position, rotation;
    } poses[] = {
        {Vec3(0, 30, -40), Vec3(30, 0, 0)},   {Vec3(10, 10, 10), Vec3(10, 135, 0)},
        {Vec3(-20, 60, 0), Vec3(89, 0, 0)},   {Vec3(-50, 8, -50), Vec3(5, 45, 0)},
        {Vec3(300, 10, 0), Vec3(0, 90, 0)},
    };
    Context* current = Context::GetCurrent();
    bool somekept = false;
    for (auto pose : poses)
    {
        SCOPED_TRACE(pose.position.Debug() + " " + pose.rotation.Debug());
        Place(pose.position, pose.rotation);
        layer->Cull(camera, layer->index);
        InstanceFeedback* models = layer->modelbuffers[camera];
        InstanceFeedback* billboards = layer->billboardbuffers[camera];
        ASSERT_NE(models, nullptr);
        ASSERT_NE(billboards, nullptr);
        int gpu0 = models->GetCount(current), gpu1 = billboards->GetCount(current);
        EXPECT_EQ(gpu0, Reference(Range(0)));
        EXPECT_EQ(gpu1, Reference(Range(1)));
        somekept = somekept || gpu0 > 0;
    }
    EXPECT_TRUE(somekept);
    // Without billboard mode only the models' pass runs, and it still ends where the billboards
    // would take over: the view distance only sizes the square.
    layer->SetBillboardMode(false);
    EXPECT_FALSE(layer->UsesBillboards());
    Place(poses[0].position, poses[0].rotation);
    int billboards = layer->billboardbuffers[camera]->GetCount(current);
    layer->Cull(camera, layer->index);
    int near = Reference(Range(0));
    EXPECT_LT(near, Reference(Vec2(0, layer->viewdistance)));
    EXPECT_EQ(layer->modelbuffers[camera]->GetCount(current), near);
    EXPECT_EQ(layer->billboardbuffers[camera]->GetCount(current), billboards);
    // Without side pictures both passes keep what they keep with them; the far instances are then
    // drawn as models instead of quads.
    layer->SetBillboardMode(true);
    layer->SetBillboardTexture(nullptr, 3);
    EXPECT_FALSE(layer->UsesBillboards());
    layer->Cull(camera, layer->index);
    EXPECT_EQ(layer->modelbuffers[camera]->GetCount(current), near);
    EXPECT_EQ(layer->billboardbuffers[camera]->GetCount(current), Reference(Range(1)));
}

TEST_F(VegetationCull, ACameraThatGoesTakesItsBuffersWithIt)
{
    Place(Vec3(0, 10, 0), Vec3(20, 0, 0));
    layer->Cull(camera, layer->index);
    EXPECT_EQ(layer->modelbuffers.count(camera), 1u);
    EXPECT_EQ(layer->billboardbuffers.count(camera), 1u);
    Camera* gone = camera;
    camera->Release();
    camera = nullptr;
    EXPECT_EQ(layer->modelbuffers.count(gone), 0u);
    EXPECT_EQ(layer->billboardbuffers.count(gone), 0u);
    EXPECT_EQ(layer->gridoffsets.count(gone), 0u);
    // Without its culling a camera draws nothing.
    Camera* fresh = Camera::Create();
    layer->DrawInstances(fresh);
    EXPECT_EQ(world->vegetationinstancesdrawn, 0);
    fresh->Release();
}
