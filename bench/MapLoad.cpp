// Loads a generated map of 2,000 static box brushes in 4 materials, which merge into models, through
// Map::Load, against Model::Load (unmanaged) of a model file holding the same merged triangles, in
// the same run; reports the ratio of the loading thread's processor time (ratio) and of wall-clock
// time (wall_ratio), which on a busy machine carries the other processes' share as well.
// Target: ratio ≤ 4.
#include "core/Asset.h"
#include "core/System.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "render/GraphicsDriver.h"
#include "scene/Map.h"
#include "scene/World.h"
#include "tests/support/MapWriter.h"
#include "tests/support/ModelWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    const int Brushes = 2000;

    std::string folder;

    void Write(const std::string& path, const std::string& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // A 40 x 50 grid of unit boxes, 1.5 apart, their faces in 4 materials by position.
    std::string WriteMap()
    {
        MapLayout layout;
        for (int i = 0; i < Brushes; ++i)
        {
            MapEntity box = MapBox(i + 1, "", 0.5f);
            box.noname = true;
            box.position[0] = float(i % 40) * 1.5f - 30;
            box.position[2] = float(i / 40) * 1.5f - 37;
            for (MapFace& face : box.faces) face.material = folder + "/m" + std::to_string(i % 4) + ".mat";
            layout.entities.push_back(box);
        }
        std::string path = folder + "/boxes.map";
        Write(path, MapFileBytes(layout));
        return path;
    }

    std::vector<Model*> MergeModels(World* world)
    {
        std::vector<Model*> models;
        for (Entity* e : world->entities)
        {
            if (e->GetClass() == ModelClass && static_cast<Model*>(e)->collapsedfrombrushes) models.push_back(static_cast<Model*>(e));
        }
        return models;
    }

    // The merged triangles as one model file: a node holding every merged surface with its
    // positions, normals, texture coordinates, 32-bit indices and material.
    std::string WriteModel(const std::vector<Model*>& models)
    {
        using namespace ModelFile;
        std::vector<ModelChunk> surfaces;
        for (Model* model : models)
        {
            for (Surface* s : model->surfaces)
            {
                std::vector<float> positions, normals, texcoords;
                for (int v = 0; v < s->CountVertices(); ++v)
                {
                    Vec3 p = s->GetVertexPosition(v), n = s->GetVertexNormal(v);
                    Vec2 t = s->GetVertexTexCoords(v, 0);
                    positions.insert(positions.end(), {p.x, p.y, p.z});
                    normals.insert(normals.end(), {n.x, n.y, n.z});
                    texcoords.insert(texcoords.end(), {t.x, t.y});
                }
                std::vector<int> indices;
                for (int i = 0; i < s->CountIndices(); ++i) indices.push_back(s->GetIndiceVertex(i));
                std::string material = s->GetMaterial() ? s->GetMaterial()->path : "";
                surfaces.push_back(SurfaceChunk({FloatArray(1, 3, positions), FloatArray(2, 3, normals), FloatArray(3, 2, texcoords),
                                                 IndiceChunk(7, 4, indices), PropertiesChunk({{"material", material}})}));
            }
        }
        ModelChunk file = VersionChunk(2, {NodeChunk(TranslationMatrix(0, 0, 0), surfaces)});
        std::string path = folder + "/boxes.mdl";
        Write(path, file.Bytes());
        return path;
    }

    double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The loading thread's own processor time: the work done, whatever else runs on the machine.
    double ThreadSeconds()
    {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    void MapLoadAgainstModelFile(benchmark::State& state)
    {
        SetPrintEnabled(false);
        // Brushes draw their hulls with the engine's editor shaders, found as a game finds them.
        if (chdir(MORVANTIS_SOURCE_DIR "/content") != 0) state.SkipWithError("no content folder");
        GraphicsDriver::GetCurrent();
        char pattern[] = "/tmp/morvantis-bench-XXXXXX";
        folder = mkdtemp(pattern);
        for (int m = 0; m < 4; ++m)
            Write(folder + "/m" + std::to_string(m) + ".mat", "diffuse=" + std::to_string(m % 2) + ",0.5,1,1\n");
        std::string mappath = WriteMap();
        // The face materials stay loaded for the whole run, so that both sides find them in the cache
        // alike; otherwise the model file would find the ones the map load just made.
        std::vector<Material*> materials;
        for (int m = 0; m < 4; ++m) materials.push_back(Material::Load(folder + "/m" + std::to_string(m) + ".mat", 0, 0));
        // The merged triangles of one load make the baseline's file; the materials stay cached.
        World* world = World::Create();
        if (!Map::Load(mappath, nullptr, nullptr, Map::LoadQuiet, 0))
        {
            state.SkipWithError("the map did not load");
            return;
        }
        std::vector<Model*> merged = MergeModels(world);
        std::string modelpath = WriteModel(merged);
        world->Release();

        double engine = 0, baseline = 0, enginewall = 0, baselinewall = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            world = World::Create();
            state.ResumeTiming();
            auto start = std::chrono::steady_clock::now();
            double cpu = ThreadSeconds();
            Map::Load(mappath, nullptr, nullptr, Map::LoadQuiet, 0);
            double took = ThreadSeconds() - cpu, tookwall = Seconds(start);
            start = std::chrono::steady_clock::now();
            cpu = ThreadSeconds();
            Model* model = Model::Load(modelpath, Asset::Unmanaged, 0);
            double plain = ThreadSeconds() - cpu, plainwall = Seconds(start);
            if (!model)
            {
                state.SkipWithError("the model file did not load");
                break;
            }
            engine += took;
            baseline += plain;
            enginewall += tookwall;
            baselinewall += plainwall;
            state.SetIterationTime(took);
            state.PauseTiming();
            model->Release();
            world->Release();
            state.ResumeTiming();
        }
        state.counters["merged_models"] = double(merged.size());
        state.counters["baseline_ms"] = 1000.0 * baseline / double(state.iterations());
        state.counters["ratio"] = baseline > 0 ? engine / baseline : 0.0;
        // Wall-clock time as well: on a busy machine it is the noisier of the two.
        state.counters["wall_ratio"] = baselinewall > 0 ? enginewall / baselinewall : 0.0;
        for (Material* material : materials)
            if (material) material->Release();
        for (const char* name : {"/boxes.map", "/boxes.mdl", "/m0.mat", "/m1.mat", "/m2.mat", "/m3.mat"})
            unlink((folder + name).c_str());
        rmdir(folder.c_str());
    }
}

BENCHMARK(MapLoadAgainstModelFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
