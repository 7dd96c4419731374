// 10,000 filled rectangles a frame through Context::DrawRect, against a minimal GL program in the
// same run that sets the same uniforms and draws each rectangle with one shader; reports the ratio.
// Target: ratio ≤ 2.
#include "bench/DrawingBench.h"
#include "core/System.h"
#include "render/Buffer.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/Window.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>

using namespace Morvantis;
using namespace MorvantisBench;

namespace
{
    // Draws the same grid of small red squares with the engine and with a hand-written GL program,
    // first once each to prove that both reach the screen, then repeatedly under the clock.
    // Minimal builds its program and buffers in its constructor, so it can only be made once
    // OpenDrawingContext has given a current GL context. Both sides use the driver's projection
    // matrix and the same positions, and both timings end in a glFinish, so they include the GPU's
    // work and not just the queuing of calls.
    const int Count = 10000;

    // The vertex buffer holds no geometry: x carries a corner number from 0 to 3, rounded and
    // clamped here, and the real corner comes from the position array. Moving or resizing a
    // rectangle therefore changes uniforms only.
    const char* VertexSource = R"(#version 400
uniform mat4 drawmatrix;
uniform mat4 projectionmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];
in vec3 vertex_position;
out vec2 ex_texcoords;
void main()
{
    int i = clamp(int(vertex_position.x + 0.5), 0, 3);
    vec4 corner = drawmatrix * vec4(position[i], 0.0, 1.0);
    corner.xy += offset;
    gl_Position = projectionmatrix * corner;
    ex_texcoords = texcoords[i];
}
)";

    const char* FragmentSource = R"(#version 400
uniform vec4 drawcolor;
in vec2 ex_texcoords;
out vec4 fragData0;
void main() { fragData0 = drawcolor; }
)";

    // The baseline: one program, one quad of four index vertices, the uniforms set per rectangle.
    struct Minimal
    {
        GLuint program = 0, vertices = 0, indices = 0;
        GLint drawmatrix = -1, offset = -1, position = -1, texcoords = -1;

        Minimal()
        {
            GLuint stages[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
            const char* sources[2] = {VertexSource, FragmentSource};
            program = glCreateProgram();
            for (int i = 0; i < 2; ++i)
            {
                glShaderSource(stages[i], 1, &sources[i], nullptr);
                glCompileShader(stages[i]);
                glAttachShader(program, stages[i]);
            }
            // Attribute locations take effect at link time, so this has to come before
            // glLinkProgram; Frame relies on location 0. The uniform locations below exist only
            // after linking.
            glBindAttribLocation(program, 0, "vertex_position");
            glLinkProgram(program);
            drawmatrix = glGetUniformLocation(program, "drawmatrix");
            offset = glGetUniformLocation(program, "offset");
            position = glGetUniformLocation(program, "position");
            // The fragment shader ignores the texture coordinates, so the linker may drop this
            // uniform and return -1. GL silently ignores uploads to location -1, so the call in
            // Frame stays valid either way.
            texcoords = glGetUniformLocation(program, "texcoords");
            const float corners[12] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
            const unsigned short triangles[6] = {0, 1, 2, 0, 2, 3};
            glGenBuffers(1, &vertices);
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
            glGenBuffers(1, &indices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(triangles), triangles, GL_STATIC_DRAW);
        }

        // Draws all the rectangles and waits for them. The two uniforms shared by the whole frame
        // are set once, the other four for each rectangle, which is the per-call cost being
        // compared.
        void Frame(const Mat4& projection)
        {
            glUseProgram(program);
            float packed[16];
            Pack(projection, packed);
            glUniformMatrix4fv(glGetUniformLocation(program, "projectionmatrix"), 1, GL_FALSE, packed);
            glUniform4f(glGetUniformLocation(program, "drawcolor"), 1, 0, 0, 1);
            glBindBuffer(GL_ARRAY_BUFFER, vertices);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
            const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            for (int n = 0; n < Count; ++n)
            {
                // The squares stay inside the 64 x 48 window: x reaches at most 59 + 4 = 63 and y
                // at most 43 + 4 = 47. For n = 61 the square starts at (1, 17).
                float x = float(n % 60), y = float(n % 44);
                Mat4 m;
                m.SetIdentity();
                m.t.x = x;
                m.t.y = y;
                const float corners[8] = {0, 0, 4, 0, 4, 4, 0, 4};
                float matrix[16];
                Pack(m, matrix);
                // Pack writes the translation row last, as floats 12 to 15. Without transposing,
                // GL reads these as the fourth column, where the shader's matrix times vector
                // product expects a translation.
                glUniformMatrix4fv(drawmatrix, 1, GL_FALSE, matrix);
                glUniform2f(offset, 0.5f, -0.5f);
                glUniform2fv(position, 4, corners);
                glUniform2fv(texcoords, 4, uv);
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
            }
            glDisableVertexAttribArray(0);
            glUseProgram(0);
            // Waiting here puts the GPU's work inside the caller's timing, so callers need no
            // glFinish of their own.
            glFinish();
        }
    };

    void DrawRectAgainstMinimalGL(benchmark::State& state)
    {
        SetPrintEnabled(false);
        // The drawing shaders are the build's content.
        Window* window = nullptr;
        Context* context = OpenDrawingContext(state, 64, 48, window);
        // On null the benchmark has already been marked as skipped, with its reason.
        if (!context) return;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Minimal minimal;
        double engine = 0, baseline = 0;
        // Both must really draw: each covers the window's middle in red from black.
        for (int side = 0; side < 2; ++side)
        {
            context->SetColor(0, 0, 0, 1);
            context->Clear(Buffer::Color);
            context->SetColor(1, 0, 0, 1);
            if (side == 0)
                minimal.Frame(driver->projectionmatrix);
            else
                for (int n = 0; n < Count; ++n) context->DrawRect(float(n % 60), float(n % 44), 4, 4);
            unsigned char pixel[4] = {0, 0, 0, 0};
            // The squares cover this pixel many times; n = 332, for one, starts at (32, 24). If a
            // shader had failed to build, the pixel would still be black and the run would end
            // here instead of reporting a meaningless ratio.
            glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            if (pixel[0] != 255 || pixel[1] != 0)
            {
                state.SkipWithError(side == 0 ? "the minimal program draws nothing" : "DrawRect draws nothing");
                return;
            }
        }
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < Count; ++n) context->DrawRect(float(n % 60), float(n % 44), 4, 4);
            glFinish();
            double took = Seconds(start);
            start = std::chrono::steady_clock::now();
            minimal.Frame(driver->projectionmatrix);
            baseline += Seconds(start);
            engine += took;
            // Only the engine's time counts towards the benchmark's minimum time; the baseline
            // appears through the counters.
            state.SetIterationTime(took);
        }
        state.counters["minimal_ms"] = 1000.0 * baseline / double(state.iterations());
        state.counters["ratio"] = baseline > 0 ? engine / baseline : 0.0;
        window->Release();
    }
}

BENCHMARK(DrawRectAgainstMinimalGL)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
