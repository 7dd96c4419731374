// The local store's browsers. Every call is recorded in the store's call list; config keys:
// "fail.HTMLInit", "fail.CreateBrowser" (the browser request fails), "nohandle.CreateBrowser",
// "busy.CreateBrowser" and "busy.NeedsPaint" (pumps before the record arrives), "html.link" (the
// URL behind the link band) and "html.redirect.<url>" (where a followed request redirects).
#include "steam/LocalHTMLSurface.h"

#include "core/String.h"
#include "steam/LocalPlatform.h"
#include "steam/Platform.h"

namespace Morvantis
{
    LocalHTMLSurface::LocalHTMLSurface(LocalPlatform* store) : store(store) {}

    std::vector<unsigned char> LocalHTMLSurface::Page(int width, int height)
    {
        // The sides are widened before multiplying, so the product is not computed in int.
        std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                // Rows follow each other without padding: at width 100, the pixel x 3, y 2 starts
                // at byte (2 * 100 + 3) * 4 = 812.
                unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
                bool link = y < LinkRows;
                p[0] = link ? 255 : 32;   // blue
                p[1] = link ? 0 : 128;    // green
                p[2] = link ? 0 : 224;    // red
                p[3] = 255;
            }
        }
        return pixels;
    }

    void LocalHTMLSurface::ClickLink(uint32_t browser, const std::string& url)
    {
        // Request indexes the map with [], which would add an unknown browser, so its callers
        // check for the browser first.
        if (browsers.count(browser) == 0) return;
        Request(browser, url, false);
    }

    // Paints nothing until SetSize has stored a usable size. The pixels are made now, not when the
    // callback arrives, so a delayed paint keeps the size the browser had when it was queued.
    void LocalHTMLSurface::Paint(uint32_t browser)
    {
        auto found = browsers.find(browser);
        if (found == browsers.end() || found->second.width < 1 || found->second.height < 1) return;
        HTMLNeedsPaintCallback paint;
        paint.browser = browser;
        paint.width = found->second.width;
        paint.height = found->second.height;
        paint.pixels = Page(paint.width, paint.height);
        Platform::PostCallback(paint, store->BusyPumps("NeedsPaint"));
    }

    // Keeps the URL until AllowStartRequest answers it and tells the engine of it. There is one
    // slot for each browser: a second request before the answer replaces the first, and the answer
    // then applies to the newer URL.
    void LocalHTMLSurface::Request(uint32_t browser, const std::string& url, bool redirect)
    {
        browsers[browser].request = url;
        HTMLStartRequestCallback request;
        request.browser = browser;
        request.url = url;
        request.redirect = redirect;
        Platform::PostCallback(request);
    }

    bool LocalHTMLSurface::Init()
    {
        store->Record("HTMLInit");
        return !store->Failed("HTMLInit");
    }

    bool LocalHTMLSurface::Shutdown()
    {
        store->Record("HTMLShutdown");
        browsers.clear();
        return true;
    }

    // Has three outcomes: no call handle and no result at all, a handle whose result names no new
    // browser, or a handle whose result carries the new browser's id.
    PlatformCall LocalHTMLSurface::CreateBrowser(const std::string& useragent, const std::string&)
    {
        store->Record("CreateBrowser " + useragent);
        if (store->NoHandle("CreateBrowser")) return 0;
        HTMLBrowserReadyResult ready;
        // A failed request answers no browser.
        if (!store->Failed("CreateBrowser"))
        {
            // Counting up before use makes the first id 1. Neither RemoveBrowser nor Shutdown
            // resets the counter, so an old id is not given to a later browser.
            ready.browser = ++lastbrowser;
            browsers[ready.browser];
        }
        PlatformCall handle = Platform::NewCall();
        Platform::PostResult(handle, ready, store->BusyPumps("CreateBrowser"));
        return handle;
    }

    void LocalHTMLSurface::RemoveBrowser(uint32_t browser)
    {
        store->Record("RemoveBrowser " + String::FromUInt(browser));
        // Only a browser that existed is reported closed; removing it twice posts one callback.
        if (browsers.erase(browser) == 0) return;
        HTMLCloseBrowserCallback closed;
        closed.browser = browser;
        Platform::PostCallback(closed);
    }

    // Only raises the request. The browser's url and loaded flag change when AllowStartRequest
    // lets it through.
    void LocalHTMLSurface::LoadURL(uint32_t browser, const std::string& url, const std::string&)
    {
        store->Record("LoadURL " + String::FromUInt(browser) + " " + url);
        if (browsers.count(browser) == 0) return;
        Request(browser, url, false);
    }

    void LocalHTMLSurface::SetSize(uint32_t browser, int width, int height)
    {
        store->Record("SetSize " + String::FromUInt(browser) + " " + String::FromInt(width) + " " + String::FromInt(height));
        auto found = browsers.find(browser);
        // A refused size leaves the previous one in force and paints nothing, though the call is
        // still recorded.
        if (found == browsers.end() || width < 1 || height < 1 || width > MaxSide || height > MaxSide) return;
        found->second.width = width;
        found->second.height = height;
        // Before the first load the size is just stored; the first paint then comes from
        // AllowStartRequest.
        if (found->second.loaded) Paint(browser);
    }

    // Answers the waiting request, if there is one. If a redirects to b, allowing a posts a start
    // request for b marked as a redirect, and allowing b posts the finished request and the paint.
    // A refusal drops the request and leaves the shown page alone.
    void LocalHTMLSurface::AllowStartRequest(uint32_t browser, bool allowed)
    {
        store->Record("AllowStartRequest " + String::FromUInt(browser) + (allowed ? " 1" : " 0"));
        auto found = browsers.find(browser);
        if (found == browsers.end() || found->second.request.empty()) return;
        // Copied and cleared first, so a repeated answer finds nothing to do and the Request call
        // below can fill the slot again without losing this URL.
        std::string url = found->second.request;
        found->second.request.clear();
        if (!allowed) return;
        found->second.url = url;
        found->second.loaded = true;
        std::string redirect = store->Config("html.redirect." + url);
        if (!redirect.empty())
        {
            Request(browser, redirect, true);
            return;
        }
        HTMLFinishedRequestCallback finished;
        finished.browser = browser;
        finished.url = url;
        Platform::PostCallback(finished);
        Paint(browser);
    }

    void LocalHTMLSurface::MouseMove(uint32_t browser, int x, int y)
    {
        store->Record("MouseMove " + String::FromUInt(browser) + " " + String::FromInt(x) + " " + String::FromInt(y));
        auto found = browsers.find(browser);
        if (found == browsers.end()) return;
        // MouseUp carries no coordinates, so a click lands wherever the last move left the
        // pointer.
        found->second.x = x;
        found->second.y = y;
        // The hand over the link band, the arrow elsewhere.
        int cursor = found->second.loaded && y >= 0 && y < LinkRows ? 1 : 0;
        // The engine hears of the cursor only when it changes, not on each move.
        if (cursor == found->second.cursor) return;
        found->second.cursor = cursor;
        HTMLSetCursorCallback shape;
        shape.browser = browser;
        shape.cursor = cursor;
        Platform::PostCallback(shape);
    }

    void LocalHTMLSurface::MouseWheel(uint32_t browser, int delta)
    {
        store->Record("MouseWheel " + String::FromUInt(browser) + " " + String::FromInt(delta));
    }

    void LocalHTMLSurface::MouseDown(uint32_t browser, int button)
    {
        store->Record("MouseDown " + String::FromUInt(browser) + " " + String::FromInt(button));
    }

    void LocalHTMLSurface::MouseUp(uint32_t browser, int button)
    {
        store->Record("MouseUp " + String::FromUInt(browser) + " " + String::FromInt(button));
        auto found = browsers.find(browser);
        // A click counts on the release of button 0 over a loaded page; MouseDown is only
        // recorded.
        if (found == browsers.end() || button != 0 || !found->second.loaded) return;
        const Browser& b = found->second;
        std::string link = store->Config("html.link");
        // Valid positions are x from 0 to width - 1 and y from 0 to 15. The link becomes a start
        // request like any other, so nothing loads until it is allowed.
        if (!link.empty() && b.x >= 0 && b.x < b.width && b.y >= 0 && b.y < LinkRows) Request(browser, link, false);
    }
}
