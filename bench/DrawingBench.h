// What the drawing benchmarks share: the build's content as the working folder (the drawing
// shaders and the font), a window whose context draws rectangles through the driver's quad, and
// the engine's matrices as GL takes them for the minimal programs they are measured against.
#pragma once

#include "math/Mat4.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2GraphicsDriver.h"
#include "render/opengl/Window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unistd.h>

namespace MorvantisBench
{
    inline double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The sixteen floats GL takes, rows as the engine keeps them (the engine's vectors are objects,
    // so a matrix is not sixteen floats in a row in memory).
    inline void Pack(const Morvantis::Mat4& m, float out[16])
    {
        const Morvantis::Vec4* rows[4] = {&m.i, &m.j, &m.k, &m.t};
        for (int r = 0; r < 4; ++r)
        {
            out[r * 4] = rows[r]->x;
            out[r * 4 + 1] = rows[r]->y;
            out[r * 4 + 2] = rows[r]->z;
            out[r * 4 + 3] = rows[r]->w;
        }
    }

    // A window of the size in build/content with its context; null, the benchmark skipped, when
    // the folder, the context or the driver's drawing surfaces are missing.
    inline Morvantis::Context* OpenDrawingContext(benchmark::State& state, int width, int height,
                                                  Morvantis::Window*& window)
    {
        using namespace Morvantis;
        std::string player = MORVANTIS_PLAYER;
        std::string content = player.substr(0, player.rfind('/')) + "/content";
        if (chdir(content.c_str()) != 0)
        {
            state.SkipWithError("no build/content");
            return nullptr;
        }
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        window = Window::Create("Bench", 0, 0, width, height);
        Context* context = Context::Create(window);
        if (!context || !static_cast<OpenGL2GraphicsDriver*>(driver)->quadsurface)
        {
            state.SkipWithError("no context or no drawing surfaces");
            return nullptr;
        }
        return context;
    }
}
