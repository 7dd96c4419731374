// World picks: the octree's entities first, then the terrain and its vegetation layers, each up to
// the hit found so far.
#include "scene/World.h"

#include "scene/Entity.h"
#include "scene/OctreeNode.h"
#include "scene/PickInfo.h"
#include "terrain/Terrain.h"
#include "terrain/VegetationLayer.h"

#include <vector>

namespace Morvantis
{
    bool World::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, int collisiontype)
    {
        // Entities still queued in the moved list would otherwise be tested at their old place in
        // the octree.
        UpdateOctree();
        bool hit = octree && octree->Pick(p0, p1, pick, closest, collisiontype, radius);
        if (hit && !closest) return true;
        if (!terrain) return hit;
        // A hit shortens the segment for what follows: with an entity hit 40 units along a 100
        // unit segment, the terrain is tested over the first 40 only.
        Vec3 end = hit ? pick.position : p1;
        if (terrain->Pick(p0, end, pick, radius, closest, false, collisiontype))
        {
            hit = true;
            if (!closest) return true;
            end = pick.position;
        }
        // The loop walks a copy, so a change to the terrain's own list during a pick cannot
        // invalidate it.
        std::vector<VegetationLayer*> layers = static_cast<Terrain*>(terrain)->vegetationlayers;
        for (VegetationLayer* layer : layers)
        {
            // A separate result keeps the earlier hit in pick intact when a layer misses.
            PickInfo found;
            if (!layer->Pick(p0, end, found, radius, closest, false, collisiontype)) continue;
            pick = found;
            hit = true;
            if (!closest) return true;
            end = pick.position;
        }
        return hit;
    }

    bool World::Pick(float x0, float y0, float z0, float x1, float y1, float z1, PickInfo& pick, float radius,
                     bool closest, int collisiontype)
    {
        return Pick(Vec3(x0, y0, z0), Vec3(x1, y1, z1), pick, radius, closest, collisiontype);
    }
}
