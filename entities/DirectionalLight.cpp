// Directional lights: cascaded stage ranges and the camera their stages follow.
#include "entities/DirectionalLight.h"

#include "render/GraphicsDriver.h"
#include "scene/World.h"

namespace Morvantis
{
    DirectionalLight::DirectionalLight()
    {
        classid = DirectionalLightClass;
        range = Vec2(-150, 150);
        shadowmapsize = 2048;
        shadowoffsets[0] = Vec2(0.1f, 1);
        shadowoffsets[1] = Vec2(0.2f, 1);
        shadowoffsets[2] = Vec2(0.5f, 1);
        shadowoffsets[3] = Vec2(0.75f, 1);
        occlusioncullingmode = false;
        if (world)
        {
            world->directionallights.push_front(this);
            kindentry = world->directionallights.begin();
        }
    }

    DirectionalLight::~DirectionalLight()
    {
        if (world) world->directionallights.erase(kindentry);
    }

    std::string DirectionalLight::GetClassName() { return "DirectionalLight"; }

    // Turning the sun neither queues shadow updates nor dirties its maps: they follow the camera anyway.
    void DirectionalLight::UpdateMatrix() { Entity::UpdateMatrix(); }

    Camera* DirectionalLight::GetReferenceCamera() { return referencecamera ? referencecamera : this; }

    DirectionalLight* DirectionalLight::Create(Entity* parent)
    {
        // Made by the driver; the engine-side class where none has been made yet.
        GraphicsDriver* driver = GraphicsDriver::current;
        Held<DirectionalLight> light(driver ? driver->CreateDirectionalLight() : new DirectionalLight);
        if (parent) light->SetParent(parent, false);
        light->UpdateOctreeNode(false);
        return light.Give();
    }

    // Only the camera and entity settings go over; the shadow settings keep the new light's defaults.
    Entity* DirectionalLight::Copy(bool recursive, bool callstart) { return CopyInto(Create(), true, recursive, callstart); }

    Entity* DirectionalLight::Instance(bool recursive, bool callstart) { return CopyInto(Create(), false, recursive, callstart); }
}
