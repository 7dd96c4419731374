// The window's render target and the 2D calls that forward to the driver's shared drawing state.
#include "render/Context.h"

#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "graphics/Font.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/Window.h"
#include "scene/OcclusionQuery.h"
#include "scene/World.h"

// Creates and unlinks a window's render target, chooses its font and draws the statistics overlay,
// while the other 2D calls pass straight to the driver. Colour, font, blend mode and transform are
// kept in that driver, so a change made through one context is seen by the rest. Create links
// window and context, and the destructor undoes the link. Text runs from DrawStats through
// DrawShadowedText to DrawText, which takes the driver's font or has GetFont pick one.
extern "C"
{
#include <lua.h>
}

#include <string>

namespace Morvantis
{
    Context::Context() : window(nullptr)
    {
        backbuffer = true;
    }

    // Each back pointer is cleared only while it still names this context, so destroying an old
    // one does not unlink a newer one.
    Context::~Context()
    {
        DeleteOcclusionQueries();
        if (window && window->context == this) window->context = nullptr;
        if (driver && driver->currentcontext == this) driver->currentcontext = nullptr;
    }

    // The front is read afresh on each pass because the deletion removes that entry, which would
    // invalidate an iterator held across it.
    void Context::DeleteOcclusionQueries()
    {
        // A query takes itself off the list.
        while (!occlusionqueries.empty()) delete occlusionqueries.front();
    }

    int Context::GetClass() { return ContextClass; }
    std::string Context::GetClassName() { return "Context"; }
    std::string Context::Debug() { return "{window=" + Object::GetAddress(window) + "}"; }

    Mat4 Context::PixelProjection(int width, int height)
    {
        Mat4 projection;
        projection.SetOrtho(0, float(width), 0, float(height), -1, 1);
        return projection;
    }

    // Returns null when the driver refuses or fails, so callers have to test the result.
    Context* Context::Create(Window* window, int multisample)
    {
        Debug::Assert(window != nullptr, "Context::Create was given no window.");
        if (window->context) Debug::Error("Window already has a context.");
        // This makes the default driver if there is none yet, so Create can be the first graphics
        // call of a program.
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        if (!driver->CanCreateContext()) return nullptr;
        Context* context = driver->CreateContext(window, multisample);
        if (context && !window->GetHidden())
        {
            // The window shows black at once; the drawing colour starts white.
            context->Enable();
            context->SetColor(0, 0, 0, 1);
            context->Clear(Buffer::Color | Buffer::Depth);
            context->Sync(true);
            context->SetColor(1, 1, 1, 1);
        }
        // Stored even when the driver returned null: the window then still counts as having no
        // context, and Create may be called on it again.
        window->context = context;
        return context;
    }

    // Reads the static pointer instead of calling GraphicsDriver::GetCurrent, so merely asking for
    // the context does not create a driver.
    Context* Context::GetCurrent()
    {
        GraphicsDriver* driver = GraphicsDriver::current;
        return driver ? driver->currentcontext : nullptr;
    }

    // Null is ignored and leaves the present context current; it does not unset it.
    void Context::SetCurrent(Context* context)
    {
        if (context) context->Enable();
    }

    bool Context::SetColorTexture(Texture*, int, int, int) { return false; }
    bool Context::SetDepthTexture(Texture*, int) { return false; }
    bool Context::Screenshot(const std::string&) { return false; }

    Window* Context::GetWindow() { return window; }
    // Nothing to present at this level; the call in Create is virtual, so the driver's own context
    // class can do the work.
    void Context::Sync(bool) {}
    void Context::SetMultisample(bool) {}

    // The black copy goes down first, one pixel right and down, so that the white text covers it:
    // text at (10, 20) has its shadow at (11, 21). The drawing colour is white afterwards,
    // whatever it was before.
    void Context::DrawShadowedText(const std::string& text, float x, float y)
    {
        SetColor(0, 0, 0, 1);
        DrawText(text, x + 1, y + 1, 1);
        SetColor(1, 1, 1, 1);
        DrawText(text, x, y, 1);
    }

    namespace
    {
        // Bytes the Lua state holds, 0 without one.
        int64_t ScriptMemory()
        {
            lua_State* state = Interpreter::L;
            if (!state) return 0;
            // Lua reports whole kilobytes and the remaining bytes separately: 3 and 100 give 3 *
            // 1024 + 100 = 3172. Widening before the multiplication keeps totals of 2 GB and more
            // from overflowing an int.
            return int64_t(lua_gc(state, LUA_GCCOUNT, 0)) * 1024 + lua_gc(state, LUA_GCCOUNTB, 0);
        }
    }

    // Alpha blending is set before the checks and stays set afterwards, even when nothing is drawn
    // for want of a world or a font.
    void Context::DrawStats(float x, float y, bool extended)
    {
        SetBlendMode(Blend::Alpha);
        Font* current = GetFont();
        World* world = World::GetCurrent();
        if (!world || !current) return;
        // A script's position: one beyond the ints is wrapped, not converted out of range.
        int top = int(Math::WrapInteger(y, 32));
        std::string lines[13];
        int count = 6;
        lines[0] = "FPS: " + String::FromDouble(Time::UPS(60));
        lines[1] = String::FromInt(world->polygonsdrawn) + " polygons";
        lines[2] = String::FromInt(world->shadowpolygonsdrawn) + " shadow polygons";
        lines[3] = String::FromInt(world->lightsdrawn) + " lights drawn";
        lines[4] = String::FromInt(world->shadowsrendered) + " shadows rendered";
        // Whole mebibytes, rounded down: 5767168 bytes are 5.5 and show as 5.
        lines[5] = "Video memory usage: " + std::to_string(driver->videomemoryusage / 1048576) + " mb";
        if (extended)
        {
            // Read once, so that the amount subtracted from the memory line is exactly the amount
            // shown on the script line.
            int64_t script = ScriptMemory();
            lines[6] = String::FromInt(world->batchesdrawn) + " batches";
            lines[7] = String::FromInt(world->bspnodesdrawn) + " BSP nodes";
            lines[8] = String::FromInt(world->brushesdrawn) + " brushes";
            lines[9] = "Render time: " + std::to_string(world->rendertime);
            lines[10] = "Update time: " + std::to_string(world->updatetime);
            lines[11] = "Memory usage: " + std::to_string(System::GetMemoryUsage() - script);
            lines[12] = "Script memory usage: " + std::to_string(script);
            count = 13;
        }
        // Lines are 18 pixels apart. With top at 10 the first is at 10, the sixth at 100 and the
        // thirteenth at 226.
        for (int i = 0; i < count; ++i) DrawShadowedText(lines[i], x, float(top + 18 * i));
    }

    void Context::DrawRect(float x, float y, float width, float height, int style)
    {
        driver->DrawRect(x, y, width, height, style);
    }

    void Context::DrawLine(float x0, float y0, float x1, float y1, bool drawend)
    {
        driver->DrawLine(x0, y0, x1, y1, drawend);
    }

    void Context::Plot(float x, float y) { driver->Plot(x, y); }

    void Context::DrawImage(Texture* texture, float x, float y, float width, float height)
    {
        Debug::Assert(texture != nullptr, "Context::DrawImage was given no texture.");
        driver->DrawImage(texture, x, y, width, height);
    }

    // The size comes from level 0, the full-size image, so one texel covers one unit before the
    // driver's scale applies.
    void Context::DrawImage(Texture* texture, float x, float y)
    {
        Debug::Assert(texture != nullptr, "Context::DrawImage was given no texture.");
        DrawImage(texture, x, y, float(texture->GetWidth(0)), float(texture->GetHeight(0)));
    }

    Vec4 Context::GetColor() { return driver->color; }
    void Context::SetTranslation(float x, float y) { driver->SetTranslation(x, y); }
    void Context::SetRotation(float angle) { driver->SetRotation(angle); }
    void Context::SetScale(float x, float y) { driver->SetScale(x, y); }

    void Context::SetFont(Font* font)
    {
        // Setting the same font again must stop here: releasing it first could drop its last
        // reference before a new one is taken.
        if (font == driver->font) return;
        if (driver->font) driver->font->Release();
        driver->font = nullptr;
        // A font of another driver leaves no font set.
        if (font && font->owner == driver)
        {
            font->AddRef();
            driver->font = font;
        }
    }

    // The font already set wins, then the cached default, then the system file, then the bundled
    // one. Null means that both loads failed, and the next call tries them again.
    Font* Context::GetFont()
    {
        if (!driver) return nullptr;
        if (driver->font) return driver->font;
        if (!driver->defaultfont)
        {
            // The system font is a first choice many machines lack: looked for quietly, so that a
            // game that falls back to its own font prints no error line.
            const std::string system = "/usr/share/fonts/truetype/ubuntu-font-family/Ubuntu-L.ttf";
            if (FileSystem::GetFileType(system) == FileSystem::File)
                driver->defaultfont = Font::Load(system, 10, Font::Smooth, Font::English, 0, 0);
            if (!driver->defaultfont)
                driver->defaultfont = Font::Load("Fonts/Arial.ttf", 10, Font::Smooth, Font::English, 0, 0);
        }
        if (!driver->defaultfont) return nullptr;
        // The default font carries one reference for the cache and one for being the set font.
        // SetFont gives back only the second, so the cached font survives a change of font.
        driver->defaultfont->AddRef();
        driver->font = driver->defaultfont;
        return driver->font;
    }

    void Context::DrawText(const std::string& text, float x, float y, float kerning)
    {
        Font* current = driver->font ? driver->font : GetFont();
        // Without any font the text is silently skipped.
        if (current) current->DrawText(text, x, y, kerning);
    }

    void Context::SetShader(Shader* shader) { driver->SetShader(shader); }
    Shader* Context::GetShader() { return Shader::GetCurrent(); }
    void Context::SetBlendMode(int mode) { driver->SetBlendMode(mode); }
    int Context::GetBlendMode() { return driver->blendmode; }
}
