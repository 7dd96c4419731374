// Navigation as scripts see it: the entity's navigation mode and the world's mesh build, over a
// walled room whose collision surfaces the test gives the mesh (the physics shapes do in the player).
#include "ScriptState.h"

#include "entities/Pivot.h"
#include "graphics/Surface.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTile.h"
#include "scene/World.h"
#include "support/BoxSurface.h"
#include "support/PlainDriver.h"

#include <gtest/gtest.h>

#include <map>

using namespace MorvantisTest;
using namespace Morvantis;

namespace
{
    std::map<Entity*, Surface*> shapes;

    Surface* ShapeOf(Entity* entity)
    {
        auto found = shapes.find(entity);
        if (found == shapes.end()) return nullptr;
        found->second->AddRef();
        return found->second;
    }

    // A closed box from a to b, its top facing up.
    Surface* Box(const Vec3& a, const Vec3& b)
    {
        Surface* s = BoxSurface(a, b);
        s->UpdateAABB();
        return s;
    }
}

TEST(NavigationApi, AWalledRoomBuildsFromTheScript)
{
    UsePlainGraphicsDriver();
    NavMesh::collisionsurface = &ShapeOf;
    World* world = World::Create();
    ScriptState s;
    // The room's parts are children of one pivot that the script switches on, with its subtree.
    ASSERT_EQ(s.Run("room = Pivot:Create() room:SetKeyValue('name', 'room')"), "");
    Entity* room = World::GetCurrent()->entities.front();
    ASSERT_EQ(room->GetKeyValue("name"), "room");
    const AABB parts[] = {AABB(-10, -1, -10, 10, 0, 10), AABB(-10, 0, -10, -9, 3, 10), AABB(9, 0, -10, 10, 3, 10),
                          AABB(-10, 0, -10, 10, 3, -9), AABB(-10, 0, 9, 10, 3, 10)};
    for (const AABB& part : parts)
    {
        Pivot* pivot = Pivot::Create(room);
        Surface* surface = Box(part.min, part.max);
        shapes[pivot] = surface;
        pivot->SetPickAABB(part.min.x, part.min.y, part.min.z, part.max.x, part.max.y, part.max.z);
        pivot->SetPickMode(Entity::BoxPick);
        pivot->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
        pivot->InvalidateAABB();
    }
    EXPECT_EQ(s.Eval("room:GetNavigationMode()"), "false");
    ASSERT_EQ(s.Run("world = World:GetCurrent() built = world:BuildNavMesh()"), "");
    EXPECT_EQ(s.Eval("built"), "true");
    EXPECT_EQ(world->navmesh->tiles[31][31]->tileref, 0u);

    ASSERT_EQ(s.Run("room:SetNavigationMode(true, true)"), "");
    EXPECT_EQ(s.Eval("room:GetNavigationMode(), room:GetChild(0):GetNavigationMode()"), "true, true");
    EXPECT_EQ(s.Eval("world:BuildNavMesh()"), "true");
    // The four tiles the room covers are built; the walls keep the path inside.
    for (int x = 31; x <= 32; ++x)
        for (int z = 31; z <= 32; ++z) EXPECT_NE(world->navmesh->tiles[x][z]->tileref, 0u) << x << "," << z;
    std::vector<Vec3> points;
    EXPECT_TRUE(world->navmesh->FindPath(Vec3(-7, 0, -7), Vec3(7, 0, 7), points));
    EXPECT_FALSE(world->navmesh->FindPath(Vec3(-7, 0, -7), Vec3(15, 0, 7), points));
    EXPECT_NE(s.Run("room:SetNavigationMode()"), "");

    world->Release();
    for (auto& shape : shapes) shape.second->Release();
    shapes.clear();
    NavMesh::collisionsurface = nullptr;
}
