// A terrain frame at 320x240 through World::Render: a 64-sample terrain with three painted layers,
// its first frame (every clipmap level drawn) and a frame after the camera crossed a quarter step
// of the finest level, each against a minimal GL program in the same run that draws the same grid
// once, blending the same textures per pixel by the same alpha map; the time of each clipmap level
// alone as counters (L0_ms .. L6_ms). Then the steep case: the first frame of four textured layers
// with side lookups on, over flat ground and over sample-to-sample noise at height scales 10 and
// 300, against the same minimal program.
// Before the clipmap work (load 5-7, medians of 3): first frame 320-386, crossing 21.6-24.0, steep
// 2110 flat, 2645 at height scale 10, 3813 at 300 (15.5 s, 20.3 s and 277 s a frame). The targets
// are a third of the first two and no stall on steep ground:
// Targets: TerrainFrameAgainstMinimalGL/0 ≤ 95, TerrainFrameAgainstMinimalGL/1 ≤ 7.6, SteepTerrainAgainstMinimalGL ≤ 60.
#include "bench/DrawingBench.h"
#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Texture.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2Texture.h"
#include "render/opengl/OpenGL4Camera.h"
#include "render/opengl/Window.h"
#include "scene/World.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainCache.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Morvantis;
using namespace MorvantisBench;

namespace
{
    const int Width = 320, Height = 240, Resolution = 64;
    const float Spacing = 2;
    // Where the camera stands, looking along +z: near the middle, as the window sample's does, so
    // that level 2 covers the whole terrain and level 1 is never seen.
    const float CameraX = 1, CameraY = 9, CameraZ = -20;

    // A 256 x 256 texture around a colour, lighter and darker texel by texel, with its mipmaps
    // (averages of four texels).
    Texture* NoiseTexture(int r, int g, int b, unsigned seed)
    {
        int size = 256;
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> spread(0.6f, 1.4f);
        std::vector<unsigned char> texels;
        for (int n = 0; n < size * size; ++n)
        {
            float f = spread(random);
            for (int c : {r, g, b}) texels.push_back((unsigned char)std::min(255.0f, float(c) * f));
            texels.push_back(255);
        }
        Texture* texture = Texture::Create(size, size, Texture::RGBA, Texture::Mipmaps);
        for (int level = 0;; ++level)
        {
            texture->SetPixels(texels.data(), level);
            if (size == 1) break;
            int half = size / 2;
            std::vector<unsigned char> smaller(size_t(half * half * 4));
            for (int y = 0; y < half; ++y)
                for (int x = 0; x < half; ++x)
                    for (int c = 0; c < 4; ++c)
                    {
                        int sum = 0;
                        for (int d = 0; d < 4; ++d) sum += texels[size_t(((2 * y + d / 2) * size + 2 * x + d % 2) * 4 + c)];
                        smaller[size_t((y * half + x) * 4 + c)] = (unsigned char)(sum / 4);
                    }
            texels.swap(smaller);
            size = half;
        }
        texture->SetFilter(Texture::Smooth);
        return texture;
    }

    // A world with a camera and a terrain in it, rendering into the bench's window.
    struct Scene
    {
        World* world = nullptr;
        Camera* camera = nullptr;
        Terrain* terrain = nullptr;

        Scene()
        {
            world = World::Create();
            world->SetAmbientLight(1, 1, 1);
            world->SetTerrainQuality(0);
            camera = Camera::Create();
            camera->SetClearColor(0.1f, 0.1f, 0.2f, 1);
            camera->SetPosition(CameraX, CameraY, CameraZ);
            camera->SetRotation(14, 0, 0);
            terrain = Terrain::Create(Resolution);
            terrain->SetScale(Spacing, 12, Spacing);
        }

        ~Scene()
        {
            World::SetCurrent(world);
            terrain->Release();
            world->Release();
        }

        // The frame as a first frame draws it: every clipmap level anew.
        double FirstFrame()
        {
            World::SetCurrent(world);
            terrain->InvalidateClipmaps();
            auto start = std::chrono::steady_clock::now();
            world->Render();
            glFinish();
            return Seconds(start);
        }
    };

    // Hills around a flat middle, grass over all of it, rock on the hills' steep faces, a dirt
    // path along x: the window sample's ground.
    void PaintHills(Terrain* terrain, Texture* const layers[3])
    {
        for (int z = 0; z < Resolution; ++z)
        {
            for (int x = 0; x < Resolution; ++x)
            {
                float wx = float(x - Resolution / 2) * Spacing, wz = float(z - Resolution / 2) * Spacing;
                float d = std::sqrt((wx - 5) * (wx - 5) + (wz - 6) * (wz - 6));
                float rise = std::max(0.0f, std::min(1.0f, (d - 14) / 30));
                float hills = 0.5f + 0.5f * std::sin(wx * 0.21f) * std::cos(wz * 0.17f);
                terrain->SetHeight(x, z, 0.04f + rise * rise * (0.25f + 0.45f * hills));
            }
        }
        const float scales[3] = {3, 4, 2};
        for (int n = 0; n < 3; ++n)
        {
            terrain->SetLayerTexture(n, layers[n]);
            terrain->SetLayerScale(n, scales[n], scales[n]);
        }
        for (int z = 0; z < Resolution; ++z)
        {
            for (int x = 0; x < Resolution; ++x)
            {
                float wx = float(x - Resolution / 2) * Spacing, wz = float(z - Resolution / 2) * Spacing;
                float rock = terrain->GetSlope(wx, wz) > 20 ? 1.0f : 0.0f;
                float path = wx >= 1 && wx <= 9 && wz >= -40 && wz <= 9 ? 1.0f : 0.0f;
                terrain->SetLayerAlpha(0, x, z, 0, rock, path, 0);
            }
        }
    }

    GLuint Compile(GLenum kind, const char* source)
    {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint compiled = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (!compiled)
        {
            char log[2048] = {};
            glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
            std::fprintf(stderr, "%s\n", log);
        }
        return shader;
    }

    // The baseline: the terrain's grid drawn once into a target of the window's size, each pixel
    // blending the three layer textures (the engine's own, with their filters) by alpha map 0.
    struct Minimal
    {
        GLuint program = 0, vertices = 0, indices = 0, framebuffer = 0, colour = 0, depth = 0, sampler = 0;
        GLsizei indexcount = 0;
        int layers = 0;
        GLuint textures[4] = {}, alphamap = 0;
        float scales[4] = {};

        explicit Minimal(Terrain* terrain)
        {
            const char* vertex = R"(#version 400
                uniform mat4 projectioncamera;
                in vec3 position;
                out vec2 world;
                void main() { world = position.xz; gl_Position = projectioncamera * vec4(position, 1.0); })";
            const char* fragment = R"(#version 400
                uniform sampler2D alphamap, layer0, layer1, layer2, layer3;
                uniform vec4 scales;
                uniform int layers;
                uniform float extent, resolution;
                in vec2 world;
                out vec4 colour;
                void main()
                {
                    vec4 alpha = texture(alphamap, world / extent + 0.5 + 0.5 / resolution);
                    vec4 c = texture(layer0, world / scales.x);
                    c = mix(c, texture(layer1, world / scales.y), alpha.g);
                    c = mix(c, texture(layer2, world / scales.z), alpha.b);
                    if (layers > 3) c = mix(c, texture(layer3, world / scales.w), alpha.a);
                    colour = vec4(c.rgb, 1.0);
                })";
            program = glCreateProgram();
            glAttachShader(program, Compile(GL_VERTEX_SHADER, vertex));
            glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fragment));
            glBindAttribLocation(program, 0, "position");
            glLinkProgram(program);

            std::vector<float> grid;
            for (int z = 0; z < Resolution; ++z)
            {
                for (int x = 0; x < Resolution; ++x)
                {
                    float point[3] = {float(x - Resolution / 2) * Spacing, terrain->GetHeight(x, z) * terrain->scale.y,
                                      float(z - Resolution / 2) * Spacing};
                    grid.insert(grid.end(), point, point + 3);
                }
            }
            std::vector<unsigned> triangles;
            for (int z = 0; z + 1 < Resolution; ++z)
            {
                for (int x = 0; x + 1 < Resolution; ++x)
                {
                    unsigned a = unsigned(z * Resolution + x), b = a + 1, c = a + Resolution, d = c + 1;
                    triangles.insert(triangles.end(), {a, c, b, b, c, d});
                }
            }
            indexcount = GLsizei(triangles.size());
            glGenBuffers(1, &vertices);
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grid.size() * sizeof(float)), grid.data(), GL_STATIC_DRAW);
            glGenBuffers(1, &indices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(triangles.size() * 4), triangles.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

            glGenTextures(1, &colour);
            glBindTexture(GL_TEXTURE_2D, colour);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glGenRenderbuffers(1, &depth);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, Width, Height);
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);

            // The first layers with a texture, three or four.
            for (; layers < 4 && terrain->GetLayerTexture(layers); ++layers)
            {
                textures[layers] = static_cast<OpenGL2Texture*>(terrain->GetLayerTexture(layers))->name;
                scales[layers] = terrain->GetLayerScale(layers).x;
            }
            if (layers < 4)
            {
                textures[3] = textures[0];
                scales[3] = 1;
            }
            alphamap = static_cast<OpenGL2Texture*>(terrain->alphamaps[0])->name;
            // The layers' filter as the engine gives a smooth texture with mipmaps, whatever the
            // engine's passes leave on the texture objects.
            glGenSamplers(1, &sampler);
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                std::min(Texture::GetAnisotropy(), Texture::GetMaxAnisotropy()));
        }

        ~Minimal()
        {
            GLuint buffers[2] = {vertices, indices};
            glDeleteBuffers(2, buffers);
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &depth);
            glDeleteTextures(1, &colour);
            glDeleteProgram(program);
            glDeleteSamplers(1, &sampler);
        }

        double Frame(const Mat4& projectioncamera)
        {
            auto start = std::chrono::steady_clock::now();
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, Width, Height);
            glDepthMask(GL_TRUE);
            glClearColor(0.1f, 0.1f, 0.2f, 1);
            glClearDepth(1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            glUseProgram(program);
            float packed[16];
            Pack(projectioncamera, packed);
            glUniformMatrix4fv(glGetUniformLocation(program, "projectioncamera"), 1, GL_FALSE, packed);
            glUniform4f(glGetUniformLocation(program, "scales"), scales[0], scales[1], scales[2], scales[3]);
            glUniform1i(glGetUniformLocation(program, "layers"), layers);
            glUniform1f(glGetUniformLocation(program, "extent"), float(Resolution) * Spacing);
            glUniform1f(glGetUniformLocation(program, "resolution"), float(Resolution));
            const char* names[5] = {"alphamap", "layer0", "layer1", "layer2", "layer3"};
            const GLuint bound[5] = {alphamap, textures[0], textures[1], textures[2], textures[3]};
            for (int n = 0; n < 5; ++n)
            {
                glActiveTexture(GL_TEXTURE0 + GLenum(n));
                glBindTexture(GL_TEXTURE_2D, bound[n]);
                glBindSampler(GLuint(n), n > 0 ? sampler : 0);
                glUniform1i(glGetUniformLocation(program, names[n]), n);
            }
            glActiveTexture(GL_TEXTURE0);
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            glDrawElements(GL_TRIANGLES, indexcount, GL_UNSIGNED_INT, nullptr);
            for (GLuint n = 1; n < 5; ++n) glBindSampler(n, 0);
            glDisableVertexAttribArray(0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glUseProgram(0);
            glDisable(GL_DEPTH_TEST);
            glFinish();
            double took = Seconds(start);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return took;
        }

        // The median of five frames: a frame this small is at the mercy of the machine's other work.
        double MedianFrame(const Mat4& projectioncamera)
        {
            double times[5];
            for (double& time : times) time = Frame(projectioncamera);
            std::sort(times, times + 5);
            return times[2];
        }

        // The mean colour of a block of the picture, from the bottom row.
        Vec3 Mean(int x0, int y0, int size)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            Vec3 mean = MeanOfCurrent(x0, y0, size);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return mean;
        }

        static Vec3 MeanOfCurrent(int x0, int y0, int size)
        {
            std::vector<unsigned char> pixels(size_t(size * size * 4));
            // The engine leaves its own row length behind.
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(x0, y0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            Vec3 sum;
            for (size_t n = 0; n < pixels.size(); n += 4) sum = sum + Vec3(pixels[n], pixels[n + 1], pixels[n + 2]);
            return sum * (1.0f / float(size * size));
        }
    };

    // The bench's window over the build's content, the engine quiet; null, the benchmark skipped,
    // without them.
    Window* OpenWindow(benchmark::State& state)
    {
        SetPrintEnabled(false);
        Window* window = nullptr;
        if (OpenDrawingContext(state, Width, Height, window)) return window;
        if (window) window->Release();
        return nullptr;
    }

    // Each clipmap level drawn alone (with its mipmaps), as counters L0_ms .. L6_ms.
    void CountLevels(benchmark::State& state, Scene& scene, int rounds)
    {
        TerrainCache* cache = scene.camera->terraincache;
        if (!cache) return;
        for (int level = 0; level < int(cache->levels.size()); ++level)
        {
            double total = 0;
            for (int round = 0; round < rounds; ++round)
            {
                for (size_t f = 0; f < cache->stalelevels.size(); ++f) cache->stalelevels[f] = int(f) == level;
                auto start = std::chrono::steady_clock::now();
                scene.terrain->RenderClipmaps(scene.camera);
                glFinish();
                total += Seconds(start);
            }
            state.counters["L" + std::to_string(level) + "_ms"] = 1000.0 * total / rounds;
        }
    }

    // Argument 0: the first frame; 1: the frame after the camera crossed a quarter step of the
    // finest level (16 units wide, so the camera goes back and forth between x = 1 and x = 3).
    void TerrainFrameAgainstMinimalGL(benchmark::State& state)
    {
        Window* window = OpenWindow(state);
        if (!window) return;
        Texture* layers[3] = {NoiseTexture(70, 125, 45, 1), NoiseTexture(120, 112, 100, 2),
                              NoiseTexture(140, 105, 70, 3)};
        {
            Scene scene;
            PaintHills(scene.terrain, layers);
            scene.FirstFrame();
            Minimal minimal(scene.terrain);
            Mat4 projectioncamera =
                static_cast<OpenGL4Camera*>(scene.camera)->BuildProjection(Width, Height) * scene.camera->mat.Inverse();
            minimal.Frame(projectioncamera);

            if (const char* dump = getenv("T6DUMP"))
            {
                std::vector<unsigned char> px(Width * Height * 4);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glReadBuffer(GL_BACK);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
                FILE* f = std::fopen(dump, "wb");
                std::fprintf(f, "P6 %d %d 255\n", Width, Height);
                for (int y = Height - 1; y >= 0; --y) for (int x = 0; x < Width; ++x) std::fwrite(&px[(y * Width + x) * 4], 1, 3, f);
                std::fclose(f);
            }
            // Both draw the same ground: the mean colour of a few blocks of it agree.
            const int blocks[3][2] = {{40, 20}, {150, 40}, {250, 60}};
            for (const auto& block : blocks)
            {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glReadBuffer(GL_BACK);
                Vec3 engine = Minimal::MeanOfCurrent(block[0], block[1], 16), plain = minimal.Mean(block[0], block[1], 16);
                if (std::fabs(engine.x - plain.x) > 12 || std::fabs(engine.y - plain.y) > 12 ||
                    std::fabs(engine.z - plain.z) > 12)
                {
                    std::fprintf(stderr, "at (%d, %d): engine %.0f %.0f %.0f, minimal %.0f %.0f %.0f\n", block[0],
                                 block[1], engine.x, engine.y, engine.z, plain.x, plain.y, plain.z);
                    state.SkipWithError("the engine and the minimal program draw different pictures");
                    break;
                }
            }

            double enginetime = 0, baseline = 0;
            bool crossing = state.range(0) == 1;
            int step = 0;
            for (auto _ : state)
            {
                double took;
                if (crossing)
                {
                    scene.camera->SetPosition(++step % 2 ? CameraX + 2 : CameraX, CameraY, CameraZ);
                    auto start = std::chrono::steady_clock::now();
                    scene.world->Render();
                    glFinish();
                    took = Seconds(start);
                }
                else
                {
                    took = scene.FirstFrame();
                }
                baseline += minimal.MedianFrame(projectioncamera);
                enginetime += took;
                state.SetIterationTime(took);
            }
            state.counters["minimal_ms"] = 1000.0 * baseline / double(state.iterations());
            state.counters["ratio"] = baseline > 0 ? enginetime / baseline : 0.0;
            if (!crossing)
                CountLevels(state, scene, 2);
            else
            {
                // The same frame with no level to redraw.
                double standing = 0;
                for (int n = 0; n < 3; ++n)
                {
                    auto start = std::chrono::steady_clock::now();
                    scene.world->Render();
                    glFinish();
                    standing += Seconds(start);
                }
                state.counters["standing_ms"] = 1000.0 * standing / 3;
            }
        }
        for (Texture* texture : layers) texture->Release();
        window->Release();
    }

    // Four layers with side lookups on, each showing over part of the ground through alpha map 0.
    void PaintSteep(Terrain* terrain, Texture* const layers[4], float heightscale, bool noise)
    {
        terrain->SetScale(Spacing, heightscale, Spacing);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> sample(0, 1);
        for (int z = 0; z < Resolution; ++z)
            for (int x = 0; x < Resolution; ++x) terrain->SetHeight(x, z, noise ? sample(random) : 0.5f);
        for (int n = 0; n < 4; ++n)
        {
            terrain->SetLayerTexture(n, layers[n]);
            terrain->SetLayerScale(n, 3, 3);
            terrain->SetLayerTextureMappingMode(n, 1);
        }
        for (int z = 0; z < Resolution; ++z)
        {
            for (int x = 0; x < Resolution; ++x)
            {
                float a = 0.5f + 0.5f * std::sin(float(x) * 0.3f), b = 0.5f + 0.5f * std::cos(float(z) * 0.25f);
                terrain->SetLayerAlpha(0, x, z, 0, a, b, a * b);
            }
        }
    }

    // Argument: the height scale of the sample-to-sample noise; 0 for flat ground. The pictures
    // differ (the minimal program has no side lookups), so only the times are compared.
    void SteepTerrainAgainstMinimalGL(benchmark::State& state)
    {
        Window* window = OpenWindow(state);
        if (!window) return;
        Texture* layers[4] = {NoiseTexture(70, 125, 45, 1), NoiseTexture(120, 112, 100, 2),
                              NoiseTexture(140, 105, 70, 3), NoiseTexture(200, 200, 190, 4)};
        {
            Scene scene;
            float heightscale = float(state.range(0));
            PaintSteep(scene.terrain, layers, heightscale > 0 ? heightscale : 10, heightscale > 0);
            // Above the highest sample.
            scene.camera->SetPosition(CameraX, CameraY + (heightscale > 0 ? heightscale : 5), CameraZ);
            scene.FirstFrame();
            Minimal minimal(scene.terrain);
            Mat4 projectioncamera =
                static_cast<OpenGL4Camera*>(scene.camera)->BuildProjection(Width, Height) * scene.camera->mat.Inverse();
            minimal.Frame(projectioncamera);
            double enginetime = 0, baseline = 0;
            for (auto _ : state)
            {
                double took = scene.FirstFrame();
                baseline += minimal.MedianFrame(projectioncamera);
                enginetime += took;
                state.SetIterationTime(took);
            }
            state.counters["minimal_ms"] = 1000.0 * baseline / double(state.iterations());
            state.counters["ratio"] = baseline > 0 ? enginetime / baseline : 0.0;
        }
        for (Texture* texture : layers) texture->Release();
        window->Release();
    }
}

BENCHMARK(TerrainFrameAgainstMinimalGL)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SteepTerrainAgainstMinimalGL)->Arg(0)->Arg(10)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
