// 500 buttons with text: GUI::Update and GUI::Draw a frame, against the same DrawRect and DrawText
// calls made directly on the context in the same run; reports the ratio (the target is 1.3).
// Target: ratio ≤ 1.3.
#include "bench/DrawingBench.h"
#include "core/System.h"
#include "graphics/Font.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/Context.h"
#include "render/opengl/Window.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <chrono>
#include <string>
#include <vector>

using namespace Morvantis;
using namespace MorvantisBench;

namespace
{
    const int Count = 500;

    // One button's rectangle and text, worked out before timing so that the direct loop spends its
    // time on context calls.
    struct Call
    {
        float x, y, w, h, tx, ty;
        std::string text;
    };

    void GUIAgainstDirectDrawing(benchmark::State& state)
    {
        SetPrintEnabled(false);
        // The font and the drawing shaders are the build's content.
        Window* window = nullptr;
        Context* context = OpenDrawingContext(state, 160, 120, window);
        if (!context) return;
        GUI* gui = GUI::Create();
        gui->Update(0, 0, 0, 0, 0);
        std::vector<Call> calls;
        Font* font = nullptr;
        for (int n = 0; n < Count; ++n)
        {
            // x stays below 120 and y below 100, so a 40 by 16 button always fits the 160 by 120
            // window. Buttons overlap: number 20 lies at (20, 20).
            int x = (n * 7) % 120, y = (n * 11) % 100;
            Button* button = Button::Create("B" + std::to_string(n), x, y, 40, 16, gui->root);
            // The last button's font serves all the direct text calls, so the GUI must outlive the
            // loop.
            font = button->font;
            int tw = font ? font->GetTextWidth(button->text) : 0, th = font ? font->GetHeight() : 0;
            // Centres the text: one 24 wide starts 8 right of the button's left edge. Without a
            // font both sizes are 0 and it starts at the centre.
            calls.push_back({float(x), float(y), 40, 16, float(x) + Math::Round(float(40 - tw) * 0.5f),
                             float(y) + Math::Round(float(16 - th) * 0.5f), button->text});
        }
        Vec4 background(0.1f, 0.1f, 0.1f, 0.9f), foreground(1, 1, 1, 0.6f);
        double engine = 0, direct = 0;
        int frame = 0;
        for (auto _ : state)
        {
            // The pointer moves every frame, so that the hover test runs.
            ++frame;
            auto start = std::chrono::steady_clock::now();
            gui->Update(frame % 160, (frame * 3) % 120, 0, 0, 0);
            gui->Draw(context);
            // Waits until the GPU is done, so that the engine's drawing is not paid for in the
            // direct half's time.
            glFinish();
            double took = Seconds(start);
            start = std::chrono::steady_clock::now();
            for (const Call& c : calls)
            {
                // Blend mode and colour are set again for every button rather than once before the
                // loop, so no state is shared between buttons.
                context->SetBlendMode(Blend::Alpha);
                context->SetColor(background);
                context->DrawRect(c.x, c.y, c.w, c.h, 0);
                context->SetFont(font);
                context->SetBlendMode(Blend::Alpha);
                context->SetColor(foreground);
                context->DrawText(c.text, c.tx, c.ty, 1);
            }
            glFinish();
            direct += Seconds(start);
            engine += took;
            // Only the engine's half counts as the iteration's time; the direct half shows up in
            // the counters alone.
            state.SetIterationTime(took);
        }
        state.counters["direct_ms"] = 1000.0 * direct / double(state.iterations());
        // A ratio of the two sums, so the iteration count drops out: 6 ms against 5 ms reads 1.2.
        state.counters["ratio"] = direct > 0 ? engine / direct : 0.0;
        gui->Release();
        window->Release();
    }
}

// Manual time is what makes the benchmark use SetIterationTime, so the three seconds are filled by
// the engine's half and the run itself lasts longer.
BENCHMARK(GUIAgainstDirectDrawing)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
