// Draws 10,000 instances of a small surface each frame: added one by one with Batch::Add and drawn
// by Camera::DrawBatches, against a minimal GL program in the same run that fills the same
// instance uniform buffer 256 records at a time with one instanced draw each, using the same
// shader program and geometry. Both draw into a 64 x 48 framebuffer; reports the ratio.
// Target: ratio ≤ 1.5.
#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "render/opengl/OpenGL2Shader.h"
#include "render/opengl/OpenGL4GraphicsDriver.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <vector>

using namespace Morvantis;

namespace
{
    // The instances fill a 100 by 100 grid, and the baseline splits them into 39 groups of 256 and
    // a last one of 16.
    const int Instances = 10000;

    double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Counts the pixels whose red byte is above zero in the framebuffer bound at the time. The 64
    // x 48 size must match the storage set up in the benchmark.
    int LitPixels()
    {
        std::vector<unsigned char> pixels(64 * 48 * 4);
        glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 0;
        return lit;
    }

    // Spreads the instances over a grid by changing just the translation: n % 100 is the column,
    // the integer division n / 100 the row, each step 0.018. Instance 250 is column 50, row 2, so
    // it lands at x = 0, y = -0.864.
    Mat4 Placement(int n)
    {
        Mat4 m;
        m.t = Vec4(-0.9f + 1.8f * float(n % 100) / 100.0f, -0.9f + 1.8f * float(n / 100) / 100.0f, 0, 1);
        return m;
    }

    // The baseline's geometry: the same square as the surface, in its own buffers.
    struct Minimal
    {
        GLuint vertices = 0, indices = 0;
        // Sixteen floats per instance, sized once in Make so that no frame pays for an allocation.
        std::vector<float> records;

        void Make(const float* positions, int vertexbytes, const unsigned short* triangles, int indexbytes)
        {
            glGenBuffers(1, &vertices);
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glBufferData(GL_ARRAY_BUFFER, vertexbytes, positions, GL_STATIC_DRAW);
            glGenBuffers(1, &indices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexbytes, triangles, GL_STATIC_DRAW);
            records.resize(size_t(Instances) * 16);
        }

        // The instance buffer must already hold at least 256 records of 64 bytes (16,384 bytes),
        // because glBufferSubData cannot enlarge it.
        void Frame(GLuint program, GLuint instancebuffer)
        {
            for (int n = 0; n < Instances; ++n)
            {
                Mat4 m = Placement(n);
                float* r = &records[size_t(n) * 16];
                const Vec4* rows[4] = {&m.i, &m.j, &m.k, &m.t};
                for (int row = 0; row < 4; ++row)
                {
                    r[row * 4] = rows[row]->x;
                    r[row * 4 + 1] = rows[row]->y;
                    r[row * 4 + 2] = rows[row]->z;
                    // The fourth column is written as 0, 0, 0, 1 instead of being copied from the
                    // matrix: the same four values as the colour `plain` handed to Batch::Add.
                    r[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
                }
            }
            // Drawn both sides, as the engine's material asks.
            glDisable(GL_CULL_FACE);
            glUseProgram(program);
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            glBindBuffer(GL_UNIFORM_BUFFER, instancebuffer);
            glBindBufferBase(GL_UNIFORM_BUFFER, 1, instancebuffer);
            for (int start = 0; start < Instances; start += 256)
            {
                // The last group starts at 9984 and takes the 16 instances left.
                int group = Instances - start < 256 ? Instances - start : 256;
                // Each group overwrites the same start of the buffer; GL keeps the results as if
                // every earlier draw had read its own records. The byte count is 64 per record,
                // while the source index counts floats, 16 per record.
                glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(group) * 64, &records[size_t(start) * 16]);
                glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, group);
            }
            glDisableVertexAttribArray(0);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glEnable(GL_CULL_FACE);
        }
    };

    void BatchDrawAgainstMinimalGL(benchmark::State& state)
    {
        SetPrintEnabled(false);
        OpenGL4GraphicsDriver* driver = static_cast<OpenGL4GraphicsDriver*>(GraphicsDriver::GetCurrent());
        Shader* shader = Shader::Load(MORVANTIS_SOURCE_DIR "/content/Shaders/Model/default.shader");
        // Zero stands for a failed load as well as for a shader without a program, so one test
        // covers both.
        GLuint program = shader ? static_cast<OpenGL2Shader*>(shader)->program : 0;
        if (!program)
        {
            state.SkipWithError("the default shader did not load");
            return;
        }
        GLuint framebuffer = 0, color = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 48);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        glViewport(0, 0, 64, 48);
        // With no camera transform, the grid's coordinates from -0.9 to 0.882 stay inside the
        // visible -1 to 1.
        driver->projectioncameramatrix = Mat4();

        Surface* surface = Surface::Create();
        // A square is 0.008 wide while a pixel is 2 / 64 = 0.03125, so filling pixels costs little
        // and the time goes into handling instances.
        const float half = 0.004f;
        const float positions[] = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
        const unsigned short triangles[] = {0, 1, 2, 0, 2, 3};
        for (int v = 0; v < 4; ++v) surface->AddVertex(positions[v * 3], positions[v * 3 + 1], 0);
        surface->AddTriangle(0, 1, 2);
        surface->AddTriangle(0, 2, 3);
        Material* material = Material::Create();
        material->SetShader(shader, 0);
        material->SetBackFaceCullMode(false);
        surface->SetMaterial(material);
        Camera* camera = Camera::Create();
        Camera::current = camera;
        Minimal minimal;
        minimal.Make(positions, sizeof(positions), triangles, sizeof(triangles));

        double engine = 0, baseline = 0, addtime = 0;
        bool first = true;
        int enginelit = 0;
        const Vec4 plain(0, 0, 0, 1);
        for (auto _ : state)
        {
            glClear(GL_COLOR_BUFFER_BIT);
            // Waits for the clear and all earlier GL work, so that none of it falls into the
            // measured time.
            glFinish();
            auto start = std::chrono::steady_clock::now();
            Batch* batch = surface->batches[0];
            for (int n = 0; n < Instances; ++n) batch->Add(camera, Placement(n), plain, nullptr);
            // Taken before any wait for GL: the cost of the Add calls alone, which is also part of
            // the engine's total.
            addtime += Seconds(start);
            camera->DrawBatches();
            // The wait belongs to the measured time, so the drawing itself counts and not just its
            // submission.
            glFinish();
            double took = Seconds(start);
            // Both sides must draw the same picture, or the comparison means nothing.
            if (first) enginelit = LitPixels();
            glClear(GL_COLOR_BUFFER_BIT);
            glFinish();
            start = std::chrono::steady_clock::now();
            minimal.Frame(program, driver->instancematrixbuffer);
            glFinish();
            double raw = Seconds(start);
            // Compared in the first iteration alone, after both times are taken, so reading pixels
            // back is not measured.
            if (first && LitPixels() != enginelit)
            {
                state.SkipWithError("the two programs drew different pictures");
                break;
            }
            first = false;
            engine += took;
            baseline += raw;
            // The engine's time is the reported one; the baseline shows up in the counters.
            state.SetIterationTime(took);
        }
        state.counters["minimal_ms"] = 1000.0 * baseline / double(state.iterations());
        state.counters["add_ms"] = 1000.0 * addtime / double(state.iterations());
        // A ratio of totals, not a mean of ratios: 30 ms against 24 ms gives 1.25. Without a
        // baseline it reports 0 instead of dividing by zero.
        state.counters["ratio"] = baseline > 0 ? engine / baseline : 0.0;
        Camera::current = nullptr;
        surface->Release();
        material->Release();
        shader->Release();
    }
}

// The three seconds are counted in manual time, which leaves out the baseline, so the run lasts
// longer than that.
BENCHMARK(BatchDrawAgainstMinimalGL)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
