// The HTML renderer over the platform's HTML surface. Every navigation the script asks for lets
// exactly one start request through; any other request (a link, a redirect, a page's script) is
// blocked and reported as the clicked URL.
#include "steam/HTMLRenderer.h"

#include "core/Held.h"
#include "core/String.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "steam/Platform.h"
#include "steam/PlatformSettings.h"
#include "steam/Steamworks.h"

namespace Morvantis
{
    std::map<uint32_t, HTMLRenderer*> HTMLRenderer::browsers;
    bool HTMLRenderer::surfaceinitialized = false;

    HTMLRenderer::HTMLRenderer() : url(PlatformSettings::DefaultHTMLURL()), position(0, 0, 0) {}

    HTMLRenderer::~HTMLRenderer()
    {
        if (texture != nullptr) texture->Release();
        texture = nullptr;
        if (browser != 0)
        {
            // Callbacks still on their way for this browser must not find the renderer.
            auto found = browsers.find(browser);
            if (found != browsers.end() && found->second == this) browsers.erase(found);
            if (Platform::HTMLSurface() != nullptr) Platform::HTMLSurface()->RemoveBrowser(browser);
            browser = 0;
        }
        request.Unregister();
    }

    HTMLRenderer* HTMLRenderer::Create(const std::string& url, int width, int height)
    {
        // The surface belongs to the platform: without it there is nothing to ask.
        if (!Steamworks::Initialize() || Platform::HTMLSurface() == nullptr) return nullptr;
        if (!surfaceinitialized)
        {
            surfaceinitialized = Platform::HTMLSurface()->Init();
            if (!surfaceinitialized) return nullptr;
        }
        // Held until whole: memory running out on the way leaves no renderer behind.
        Held<HTMLRenderer> renderer(new HTMLRenderer);
        renderer->url = url;
        renderer->width = width;
        renderer->height = height;
        PlatformCall call = Platform::HTMLSurface()->CreateBrowser("Steamworks Browser", "");
        HTMLRenderer* made = renderer.Get();
        renderer->request.Set(call, [made](const HTMLBrowserReadyResult& result, bool iofailure) {
            made->OnBrowserReady(result, iofailure);
        });
        Platform::RunCallbacks();
        return renderer.Give();
    }

    void HTMLRenderer::OnBrowserReady(const HTMLBrowserReadyResult& result, bool iofailure)
    {
        // A failed request leaves the renderer without a browser: it never paints.
        if (iofailure || result.browser == 0 || Platform::HTMLSurface() == nullptr) return;
        browser = result.browser;
        Platform::HTMLSurface()->SetSize(browser, width, height);
        // The first page is one the script asked for: its request is let through like Navigate's.
        navigationrequested = true;
        Platform::HTMLSurface()->LoadURL(browser, url, "");
        browsers[browser] = this;
    }

    void HTMLRenderer::Navigate(const std::string& newurl)
    {
        url = newurl;
        navigationrequested = true;
        if (browser != 0 && Platform::HTMLSurface() != nullptr) Platform::HTMLSurface()->LoadURL(browser, url, "");
    }

    std::string HTMLRenderer::GetURL() { return url; }

    void HTMLRenderer::SetSize(int newwidth, int newheight)
    {
        if (newwidth == width && newheight == height) return;
        width = newwidth;
        height = newheight;
        if (browser != 0 && Platform::HTMLSurface() != nullptr) Platform::HTMLSurface()->SetSize(browser, width, height);
    }

    std::string HTMLRenderer::GetClickedURL()
    {
        std::string clicked = clickedurl;
        clickedurl.clear();
        return clicked;
    }

    Texture* HTMLRenderer::GetTexture() { return texture; }

    bool HTMLRenderer::NeedsRedraw()
    {
        bool redraw = needsredraw;
        needsredraw = false;
        return redraw;
    }

    int HTMLRenderer::GetCursor() { return cursor; }

    void HTMLRenderer::SetMousePosition(float x, float y, float z)
    {
        if (x == position.x && y == position.y && z == position.z) return;
        PlatformHTMLSurface* surface = Platform::HTMLSurface();
        if (surface != nullptr)
        {
            surface->MouseMove(browser, int(Math::Round(x)), int(Math::Round(y)));
            if (positionsent) surface->MouseWheel(browser, int(z - position.z) * 50);
        }
        positionsent = true;
        position = Vec3(x, y, z);
    }

    void HTMLRenderer::SetMouseButton(bool down, int button)
    {
        if (button < 1 || button > 3) return;
        if (buttons[button - 1] == down) return;
        PlatformHTMLSurface* surface = Platform::HTMLSurface();
        if (surface != nullptr)
        {
            if (down) surface->MouseDown(browser, button - 1);
            else surface->MouseUp(browser, button - 1);
        }
        buttons[button - 1] = down;
    }

    void HTMLRenderer::OnNeedsPaint(const HTMLNeedsPaintCallback& paint)
    {
        // The buffer comes from outside: a paint whose pixels do not cover its size is dropped.
        if (paint.width < 1 || paint.height < 1 || paint.pixels.size() / 4 / size_t(paint.width) < size_t(paint.height)) return;
        needsredraw = true;
        if (texture == nullptr || texture->width != paint.width || texture->height != paint.height)
        {
            if (texture != nullptr) texture->Release();
            texture = Texture::Create(paint.width, paint.height, Texture::BGRA, 0, 1, 0);
            if (texture == nullptr) return;
        }
        texture->SetPixels(paint.pixels.data(), 0, 0, 0);
    }

    void HTMLRenderer::OnStartRequest(const HTMLStartRequestCallback& started)
    {
        std::string cleaned = String::Replace(started.url, "file:///", "");
        PlatformHTMLSurface* surface = Platform::HTMLSurface();
        if (navigationrequested)
        {
            if (surface != nullptr) surface->AllowStartRequest(browser, true);
        }
        else
        {
            url = cleaned;
            clickedurl = cleaned;
            if (surface != nullptr) surface->AllowStartRequest(browser, false);
        }
        navigationrequested = false;
    }

    void HTMLRenderer::NeedsPaint(const HTMLNeedsPaintCallback& paint)
    {
        // A browser no renderer owns (its renderer is gone) paints for nobody.
        auto found = browsers.find(paint.browser);
        if (found != browsers.end()) found->second->OnNeedsPaint(paint);
    }

    void HTMLRenderer::StartRequest(const HTMLStartRequestCallback& started)
    {
        auto found = browsers.find(started.browser);
        if (found != browsers.end()) found->second->OnStartRequest(started);
    }

    void HTMLRenderer::SetCursor(const HTMLSetCursorCallback& shape)
    {
        auto found = browsers.find(shape.browser);
        if (found != browsers.end()) found->second->cursor = shape.cursor;
    }

    void HTMLRenderer::ForgetBrowsers()
    {
        for (auto& pair : browsers) pair.second->browser = 0;
        browsers.clear();
        surfaceinitialized = false;
    }
}
