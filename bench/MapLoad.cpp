// Loads a generated map of 2,000 static box brushes in 4 materials, which merge into models, through
// Map::Load, against reading a file of the same merged triangles into a model in the same run;
// reports the ratio. Model files come with their own reader; until it is in this build the
// baseline is the nearest thing: the triangles read from one file and added to a model's surfaces.
#include "core/Asset.h"
#include "core/System.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "render/GraphicsDriver.h"
#include "scene/Map.h"
#include "scene/World.h"
#include "tests/support/MapWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

    // The merged triangles as one file: per surface, the material index, the vertex count, 8 floats
    // a vertex (position, normal, texture coordinates), the index count and the indices.
    std::string WriteTriangles(const std::vector<Model*>& models)
    {
        std::string out;
        std::vector<float> floats;
        int surfaces = 0;
        for (Model* model : models) surfaces += int(model->surfaces.size());
        MapWriter::Int(out, surfaces);
        for (Model* model : models)
        {
            for (Surface* s : model->surfaces)
            {
                MapWriter::Int(out, 0);
                MapWriter::Int(out, s->CountVertices());
                for (int v = 0; v < s->CountVertices(); ++v)
                {
                    Vec3 p = s->GetVertexPosition(v), n = s->GetVertexNormal(v);
                    Vec2 t = s->GetVertexTexCoords(v, 0);
                    for (float f : {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y}) MapWriter::Float(out, f);
                }
                MapWriter::Int(out, s->CountIndices());
                for (int i = 0; i < s->CountIndices(); ++i) MapWriter::Int(out, s->GetIndiceVertex(i));
            }
        }
        std::string path = folder + "/triangles.bin";
        Write(path, out);
        return path;
    }

    // The baseline: the whole file read at once, then a model with one surface per record.
    Model* LoadTriangles(const std::string& path, Material* material)
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        std::vector<char> bytes(static_cast<size_t>(size));
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
        std::fclose(file);
        const char* at = bytes.data();
        auto next = [&at]() {
            int value;
            std::memcpy(&value, at, 4);
            at += 4;
            return value;
        };
        Model* model = Model::Create();
        int surfaces = bytes.empty() ? 0 : next();
        for (int k = 0; k < surfaces; ++k)
        {
            next();
            Surface* s = model->AddSurface();
            s->SetMaterial(material);
            int vertices = next();
            const float* f = reinterpret_cast<const float*>(at);
            for (int v = 0; v < vertices; ++v, f += 8) s->AddVertex(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
            at = reinterpret_cast<const char*>(f);
            int indices = next();
            for (int i = 0; i + 2 < indices; i += 3)
            {
                int a = next(), b = next(), c = next();
                s->AddTriangle(a, b, c);
            }
            s->UpdateAABB();
            s->Update();
        }
        model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
        model->UpdateOctreeNode(false);
        return model;
    }

    double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        // The merged triangles of one load make the baseline's file; the materials stay cached.
        World* world = World::Create();
        if (!Map::Load(mappath, nullptr, nullptr, Map::LoadQuiet, 0))
        {
            state.SkipWithError("the map did not load");
            return;
        }
        std::vector<Model*> merged = MergeModels(world);
        std::string trianglespath = WriteTriangles(merged);
        Material* material = merged.empty() || merged[0]->surfaces.empty() ? nullptr : merged[0]->surfaces[0]->GetMaterial();
        if (material) material->AddRef();
        world->Release();

        double engine = 0, baseline = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            world = World::Create();
            state.ResumeTiming();
            auto start = std::chrono::steady_clock::now();
            Map::Load(mappath, nullptr, nullptr, Map::LoadQuiet, 0);
            double took = Seconds(start);
            start = std::chrono::steady_clock::now();
            Model* model = LoadTriangles(trianglespath, material);
            double plain = Seconds(start);
            engine += took;
            baseline += plain;
            state.SetIterationTime(took);
            state.PauseTiming();
            model->Release();
            world->Release();
            state.ResumeTiming();
        }
        if (material) material->Release();
        state.counters["merged_models"] = double(merged.size());
        state.counters["baseline_ms"] = 1000.0 * baseline / double(state.iterations());
        state.counters["ratio"] = baseline > 0 ? engine / baseline : 0.0;
        for (const char* name : {"/boxes.map", "/triangles.bin", "/m0.mat", "/m1.mat", "/m2.mat", "/m3.mat"})
            unlink((folder + name).c_str());
        rmdir(folder.c_str());
    }
}

BENCHMARK(MapLoadAgainstModelFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
