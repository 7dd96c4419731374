// What the 2D drawing benchmarks share: the build's content as the working folder (the drawing
// shaders and the font), and a window whose context draws rectangles through the driver's quad.
#pragma once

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
