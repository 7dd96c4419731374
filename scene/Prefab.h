// Prefabs: saved entity hierarchies in the map format, read without world settings and placed many
// times. Loading finds the file's cached base or reads a new one, and instances it.
#pragma once

#include "scene/Map.h"

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Entity;

    class Prefab : public Map
    {
    public:
        // Leaves the instance root's "Start" uncalled.
        static const int NoStartCall = 32;

        std::string name;

        ~Prefab() override {}

        // A new instance in the current world, or null (with an "Error: " line when the file cannot
        // be found or read, or when a prefab holds itself through its references).
        static Entity* Load(const std::string& path, int flags = LoadScripts, uint64_t source = 0);
        // Load's work, with deletion deferred.
        static Entity* LoadHeld(const std::string& path, int flags, uint64_t source);
    };
}
