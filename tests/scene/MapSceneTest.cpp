// Maps drawn through the player at 160x120: merged brushes of two materials in place beside a model
// file's quad and a point light, and a smoothed cylinder brush that shades without facets.
#include "render/TgaFrame.h"
#include "support/Harness.h"
#include "support/MapWriter.h"
#include "support/ModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace MorvantisTest;

namespace
{
    // The map and its materials, a quad model and a camera.
    struct MapScene : SceneRun
    {
        MapScene(const MapLayout& layout, const std::string& script)
        {
            for (const char* name : {"red.mat", "blue.mat"})
                WriteFile(game / (std::string("Materials/") + name), ReadFile(SourcePath(std::string("tests/content/Materials/") + name)));
            WriteFile(game / "Maps/scene.map", MapFileBytes(layout));
            // A unit quad facing the camera, in the white material.
            using namespace ModelFile;
            ModelChunk quad = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0),
                                                         {QuadChunk(-0.5f, -0.5f, 0.5f, 0.5f, 0,
                                                                    {PropertiesChunk({{"material", "Materials/white.mat"}})})})});
            WriteFile(game / "Models/quad.mdl", quad.Bytes());
            RunScene("camera = Camera:Create()\n" + script, "Map");
        }
    };

    MapEntity Box(int index, float x, float y, float z, const std::string& material)
    {
        MapEntity box = MapBox(index, "box" + std::to_string(index));
        box.position[0] = x;
        box.position[1] = y;
        box.position[2] = z;
        for (MapFace& face : box.faces) face.material = material;
        return box;
    }

    // An upright cylinder of the given sides: side faces in smoothing group 1, caps in none.
    MapEntity Cylinder(int index, int sides, float radius, float height, float z)
    {
        MapEntity e;
        e.classid = 13;
        e.index = index;
        e.name = "cylinder";
        e.position[2] = z;
        for (int ring = 0; ring < 2; ++ring)
        {
            for (int i = 0; i < sides; ++i)
            {
                double a = (i + 0.5) * 2 * M_PI / sides;
                e.vertices.insert(e.vertices.end(), {float(radius * std::cos(a)), ring ? height / 2 : -height / 2, float(radius * std::sin(a))});
            }
        }
        for (int i = 0; i < sides; ++i)
        {
            MapFace side;
            int j = (i + 1) % sides;
            side.corners = {i, j, sides + j, sides + i};
            side.groups = 1;
            side.material = "Materials/white.mat";
            e.faces.push_back(side);
        }
        MapFace bottom, top;
        for (int i = 0; i < sides; ++i)
        {
            bottom.corners.push_back(i);
            top.corners.push_back(2 * sides - 1 - i);
        }
        bottom.material = top.material = "Materials/white.mat";
        e.faces.push_back(bottom);
        e.faces.push_back(top);
        return e;
    }
}

TEST(MapScene, MergedBrushesOfTwoMaterialsDrawInPlace)
{
    MapLayout layout;
    layout.ambient[0] = layout.ambient[1] = layout.ambient[2] = 0.5f;
    MapEntity light;
    light.classid = 6;
    light.index = 10;
    light.name = "lamp";
    // Far above the scene and short-ranged: present, and adding nothing where the probes look.
    light.position[1] = 40;
    light.range = 2;
    MapEntity model;
    model.classid = 2;
    model.index = 11;
    model.name = "quad";
    model.modelpath = "Models/quad.mdl";
    model.position[1] = -2;
    model.position[2] = 5.5f;
    // Each channel its own value: a record read in another order draws another colour.
    model.colors[0][0] = 0;
    model.colors[0][1] = 1;
    model.colors[0][2] = 0.5f;
    layout.entities = {Box(1, -1.5f, 0, 5, "Materials/red.mat"), Box(2, 1.5f, 0, 5, "Materials/blue.mat"), light, model};
    MapScene scene(layout, R"(
print(Map:Load('Maps/scene.map'))
print(world:FindEntity('lamp'):GetClassName(), world:FindEntity('quad'):GetClassName())
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(scene.result.status, 0) << scene.result.output;
    EXPECT_NE(scene.result.output.find("true\tMaps/scene.map\n"), std::string::npos) << scene.result.output;
    EXPECT_NE(scene.result.output.find("PointLight\tModel\n"), std::string::npos) << scene.result.output;
    TgaFrame frame = scene.Frame(1);
    ASSERT_EQ(frame.width, 160) << scene.result.output;
    // Front faces at z = 4: the box centres at x = 80 -+ (1.5 / 4) * 60, 2 units apart.
    EXPECT_TRUE(frame.Near(57, 60, 128, 0, 0));
    EXPECT_TRUE(frame.Near(103, 60, 0, 0, 128));
    EXPECT_TRUE(frame.Near(80, 60, 0, 0, 0));
    // The model's quad below them: y = 60 + (2 / 5.5) * 60, 11 pixels wide, in the record's colour
    // (0, 1, 0.5) under the ambient 0.5.
    EXPECT_TRUE(frame.Near(80, 82, 0, 128, 64));
    EXPECT_TRUE(frame.Near(80, 92, 0, 0, 0));
    EXPECT_TRUE(frame.Near(2, 2, 0, 0, 0));
}

TEST(MapScene, SmoothedCylinderShadesWithoutFacets)
{
    MapLayout layout;
    layout.ambient[0] = layout.ambient[1] = layout.ambient[2] = 0;
    layout.entities = {Cylinder(1, 8, 1.5f, 3, 5)};
    MapScene scene(layout, R"(
Map:Load('Maps/scene.map')
-- Travelling along +z, from the camera into the scene.
local sun = DirectionalLight:Create()
world:Render()
context:Screenshot()
)");
    ASSERT_EQ(scene.result.status, 0) << scene.result.output;
    TgaFrame frame = scene.Frame(1);
    ASSERT_EQ(frame.width, 160) << scene.result.output;
    // Across the lit side, brightest facing the light and darker towards the silhouette. Flat facets
    // 45 degrees apart would hold the middle 20 pixels at one value and then step by about 75.
    int lowest = 255, highest = 0, biggest = 0;
    std::string row;
    for (int x = 64; x <= 96; ++x)
    {
        int here = frame.At(x, 60, 0);
        row += std::to_string(here) + " ";
        lowest = std::min(lowest, here);
        highest = std::max(highest, here);
        if (x < 96) biggest = std::max(biggest, std::abs(frame.At(x + 1, 60, 0) - here));
    }
    int brightest = 0;
    for (int x = 64; x <= 96; ++x) brightest += frame.At(x, 60, 0) >= highest - 1 ? 1 : 0;
    EXPECT_GT(highest - lowest, 60) << row;
    EXPECT_LE(biggest, 30) << row;
    EXPECT_LE(brightest, 6) << row;
    EXPECT_TRUE(frame.Near(2, 2, 0, 0, 0));
}
