// A web page as a texture: drives one browser of the platform's HTML surface, copies each painted
// page into its own texture and reports the links the user clicked instead of following them.
#pragma once

#include "core/Object.h"
#include "math/Vec3.h"
#include "steam/PlatformListener.h"
#include "steam/PlatformRecords.h"

#include <cstdint>
#include <map>
#include <string>

namespace Morvantis
{
    class Texture;

    class HTMLRenderer : public Object
    {
    public:
        // Browser handle to the renderer that owns it; a renderer leaves it when destroyed.
        static std::map<uint32_t, HTMLRenderer*> browsers;
        // Whether the platform's HTML surface has been initialised.
        static bool surfaceinitialized;

        std::string url;
        int width = 0;
        int height = 0;
        uint32_t browser = 0;
        Texture* texture = nullptr;
        Vec3 position;
        bool positionsent = false;
        bool buttons[3] = {false, false, false};
        bool needsredraw = false;
        std::string clickedurl;
        bool navigationrequested = false;
        int cursor = 0;
        PlatformCallResult<HTMLBrowserReadyResult> request;

        HTMLRenderer();
        virtual ~HTMLRenderer();

        virtual int GetCursor();
        virtual std::string GetClickedURL();
        virtual void SetMousePosition(float x, float y, float z = 0);
        virtual void SetMouseButton(bool down, int button = 1);
        virtual bool NeedsRedraw();
        virtual Texture* GetTexture();

        // Null when the platform or its HTML surface cannot start.
        static HTMLRenderer* Create(const std::string& url, int width, int height);
        void Navigate(const std::string& url);
        std::string GetURL();
        void SetSize(int width, int height);

        void OnBrowserReady(const HTMLBrowserReadyResult& result, bool iofailure);
        void OnNeedsPaint(const HTMLNeedsPaintCallback& paint);
        void OnStartRequest(const HTMLStartRequestCallback& request);

        // The forwarded callbacks: each reaches the renderer that owns its browser, if any.
        static void NeedsPaint(const HTMLNeedsPaintCallback& paint);
        static void StartRequest(const HTMLStartRequestCallback& request);
        static void SetCursor(const HTMLSetCursorCallback& shape);
        // The platform went down: its browsers are gone, and no renderer holds one any more.
        static void ForgetBrowsers();
    };
}
