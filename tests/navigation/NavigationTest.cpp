// Scenes for the navigation tests.
#include "NavigationTest.h"

#include "entities/Pivot.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTile.h"
#include "support/BoxSurface.h"

using namespace Morvantis;

namespace NavigationTest
{
    // The map is a function-local static, made on the first call and kept until the program ends,
    // so the references it holds have to be given back through ReleaseShapes.
    std::map<Entity*, Surface*>& Shapes()
    {
        static std::map<Entity*, Surface*> shapes;
        return shapes;
    }

    // Returns the surface with a reference added for the caller to release, or null for an entity
    // that Solid never registered.
    Surface* ShapeOf(Entity* entity)
    {
        auto found = Shapes().find(entity);
        if (found == Shapes().end()) return nullptr;
        found->second->AddRef();
        return found->second;
    }

    Surface* Floor(float x0, float z0, float x1, float z1, float y)
    {
        Surface* s = Surface::Create();
        s->AddVertex(x0, y, z0);
        s->AddVertex(x1, y, z0);
        s->AddVertex(x1, y, z1);
        s->AddVertex(x0, y, z1);
        // Counter-clockwise seen from above in the engine's left-handed space.
        s->AddTriangle(0, 3, 2);
        s->AddTriangle(0, 2, 1);
        return s;
    }

    Surface* Box(const Vec3& a, const Vec3& b)
    {
        return MorvantisTest::BoxSurface(a, b);
    }

    Entity* Solid(Surface* surface, Entity* parent)
    {
        Pivot* pivot = Pivot::Create(parent);
        // Takes over the caller's reference without an AddRef. One surface given to two entities
        // would need a second reference, since ReleaseShapes releases once per entry.
        Shapes()[pivot] = surface;
        // The entity's box holds its shape, as a body's shape makes it do.
        surface->UpdateAABB();
        AABB box = surface->GetAABB();
        pivot->SetPickAABB(box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z);
        pivot->SetPickMode(Entity::BoxPick);
        pivot->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
        pivot->InvalidateAABB();
        pivot->SetNavigationMode(true);
        return pivot;
    }

    // Keys are raw entity pointers, so the entries go too: a later entity at a reused address must
    // not find a released surface.
    void ReleaseShapes()
    {
        for (auto& shape : Shapes()) shape.second->Release();
        Shapes().clear();
    }

    // Detour uses 0 as its null tile reference. The indices are not checked here.
    bool Built(NavMesh* mesh, int x, int z) { return mesh->tiles[x][z]->tileref != 0; }
}
