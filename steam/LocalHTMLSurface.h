// The local platform store's HTML surface: browsers that paint one fixed BGRA page at their size,
// follow or drop the requests the engine allows, and report clicks on the page's link band as
// start requests. Paints may be set to arrive late ("busy.NeedsPaint"), as a real surface's do.
#pragma once

#include "steam/PlatformInterfaces.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Morvantis
{
    class LocalPlatform;

    class LocalHTMLSurface : public PlatformHTMLSurface
    {
    public:
        // Rows of the page, from its top, that form the link band.
        static const int LinkRows = 16;
        // Largest page side a browser paints.
        static const int MaxSide = 4096;

        struct Browser
        {
            int width = 0;
            int height = 0;
            std::string url;
            bool loaded = false;
            // The request waiting for AllowStartRequest; empty when none.
            std::string request;
            int x = 0;
            int y = 0;
            int cursor = 0;
        };

        std::map<uint32_t, Browser> browsers;

        explicit LocalHTMLSurface(LocalPlatform* store);

        // The fixed page: blue link band on top, then an orange body; 4 bytes a pixel, BGRA.
        static std::vector<unsigned char> Page(int width, int height);

        // What a page does by itself: a link click (a start request the engine did not ask for),
        // and a paint, both queued for the next pump.
        void ClickLink(uint32_t browser, const std::string& url);
        void Paint(uint32_t browser);

        bool Init() override;
        bool Shutdown() override;
        PlatformCall CreateBrowser(const std::string& useragent, const std::string& css) override;
        void RemoveBrowser(uint32_t browser) override;
        void LoadURL(uint32_t browser, const std::string& url, const std::string& postdata) override;
        void SetSize(uint32_t browser, int width, int height) override;
        void AllowStartRequest(uint32_t browser, bool allowed) override;
        void MouseMove(uint32_t browser, int x, int y) override;
        void MouseWheel(uint32_t browser, int delta) override;
        void MouseDown(uint32_t browser, int button) override;
        void MouseUp(uint32_t browser, int button) override;

    private:
        LocalPlatform* store;
        uint32_t lastbrowser = 0;

        void Request(uint32_t browser, const std::string& url, bool redirect);
    };
}
