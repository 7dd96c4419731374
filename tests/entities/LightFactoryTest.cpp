// Lights are made by the current graphics driver's factories, so a driver's own light classes
// (its shadow passes) are what scripts get; the kind's placement steps still run.
#include "entities/DirectionalLight.h"
#include "entities/Pivot.h"
#include "entities/PointLight.h"
#include "entities/SpotLight.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Morvantis;

namespace
{
    std::vector<std::string> made;

    class FactoryDriver : public GraphicsDriver
    {
    public:
        PointLight* CreatePointLight() override
        {
            made.push_back("point");
            return GraphicsDriver::CreatePointLight();
        }
        SpotLight* CreateSpotLight() override
        {
            made.push_back("spot");
            return GraphicsDriver::CreateSpotLight();
        }
        DirectionalLight* CreateDirectionalLight() override
        {
            made.push_back("directional");
            return GraphicsDriver::CreateDirectionalLight();
        }
    };
}

TEST(LightFactory, KindsComeFromTheCurrentDriver)
{
    GraphicsDriver* saved = GraphicsDriver::current;
    FactoryDriver* driver = new FactoryDriver;
    GraphicsDriver::current = driver;
    World* world = World::Create();
    made.clear();
    Entity* parent = Pivot::Create();
    parent->SetPosition(1, 2, 3);
    PointLight* point = PointLight::Create(parent);
    SpotLight* spot = SpotLight::Create(parent);
    DirectionalLight* sun = DirectionalLight::Create();
    EXPECT_EQ(made, (std::vector<std::string>{"point", "spot", "directional"}));
    // Placed as before: under the parent, with their boxes.
    EXPECT_EQ(point->GetParent(), parent);
    EXPECT_EQ(spot->GetParent(), parent);
    // Kept where it was made: the parent moved it nowhere.
    EXPECT_EQ(point->GetPosition(true).y, 0);
    EXPECT_EQ(sun->GetClass(), DirectionalLightClass);
    EXPECT_TRUE(point->recursiveaabb.max.y > point->recursiveaabb.min.y);
    world->Release();
    GraphicsDriver::current = saved;
    delete driver;
}
