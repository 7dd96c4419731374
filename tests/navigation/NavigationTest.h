// Scenes for the navigation tests: entities whose collision surfaces are made here (the physics
// driver's shapes give them in the player), a world with its mesh, and printed lines.
#pragma once

#include "graphics/Surface.h"
#include "math/Vec3.h"

#include <map>
#include <string>
#include <vector>

namespace Morvantis
{
    class Entity;
    class NavMesh;
    class NavTile;
    class World;
}

namespace NavigationTest
{
    // The surfaces that stand for the entities' collision shapes; held while the scene lives.
    std::map<Morvantis::Entity*, Morvantis::Surface*>& Shapes();
    Morvantis::Surface* ShapeOf(Morvantis::Entity* entity);

    // A horizontal quad from (x0, y, z0) to (x1, y, z1), facing up.
    Morvantis::Surface* Floor(float x0, float z0, float x1, float z1, float y = 0);
    // A closed box from min to max.
    Morvantis::Surface* Box(const Morvantis::Vec3& min, const Morvantis::Vec3& max);
    // A pivot in navigation mode that carries the surface (the scene takes the surface's reference).
    Morvantis::Entity* Solid(Morvantis::Surface* surface, Morvantis::Entity* parent = nullptr);
    void ReleaseShapes();

    // Whether the tile is in the Detour mesh.
    bool Built(Morvantis::NavMesh* mesh, int x, int z);
}
