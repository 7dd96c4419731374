// The map reader's navigation section: the built tiles of the world's navigation mesh, each read
// through the tile's own record, so that a game finds paths without building the mesh again.
#include "scene/Map.h"

#include "core/Stream.h"
#include "core/System.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTile.h"
#include "scene/World.h"

#include <string>

namespace Morvantis
{
    void Map::ReadNavigation()
    {
        World* world = World::GetCurrent();
        NavMesh* mesh = world ? world->navmesh : nullptr;
        if (!mesh) return;
        if (!Fits(1, 4, "the navigation section"))
        {
            mesh->ClearTiles();
            return;
        }
        int side = stream->ReadInt();
        if (side <= 0) return;
        // Tiles of another grid would land in the wrong places: the mesh is left to be built.
        if (side != mesh->tilesperside)
        {
            mesh->ClearTiles();
            return;
        }
        for (int x = 0; x < NavMesh::TilesPerSide; ++x)
        {
            for (int z = 0; z < NavMesh::TilesPerSide; ++z)
            {
                if (!Fits(1, 4, "navigation tiles"))
                {
                    mesh->ClearTiles();
                    return;
                }
                NavTile* tile = mesh->tiles[x][z];
                mesh->WaitForTile(tile);
                if (stream->ReadInt() < 1)
                {
                    tile->Free();
                    // An empty tile leaves the Detour mesh too, or paths would still cross it.
                    if (tile->tileref != 0) tile->AddTile();
                    continue;
                }
                if (const char* why = tile->Read(stream))
                {
                    // Half a mesh from a damaged file is worse than none: the game can build one.
                    damaged = true;
                    System::Print("Error: Map file \"" + path + "\" is damaged: navigation tile " + std::to_string(x) +
                                  ", " + std::to_string(z) + ": " + why);
                    mesh->ClearTiles();
                    return;
                }
                tile->AddTile();
            }
        }
    }
}
