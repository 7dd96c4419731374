// Receives the platform callbacks the engine listens to while the platform is up.
#pragma once

#include "steam/PlatformListener.h"
#include "steam/PlatformRecords.h"

#include <cstdint>

namespace Morvantis
{
    class SteamworksCallbackHandler
    {
    public:
        PlatformCallback<HTMLCloseBrowserCallback> closebrowser;
        PlatformCallback<HTMLNeedsPaintCallback> needspaint;
        PlatformCallback<HTMLStartRequestCallback> startrequest;
        PlatformCallback<HTMLFinishedRequestCallback> finishedrequest;
        PlatformCallback<HTMLSetCursorCallback> setcursor;
        PlatformCallback<DownloadItemCallback> downloadresult;
        PlatformCallback<ScreenshotRequestedCallback> screenshotrequested;
        // The Workshop item whose download is awaited; 0 when none.
        uint64_t downloaditem = 0;

        SteamworksCallbackHandler();
        ~SteamworksCallbackHandler();

        void OnDownloadItemResult(const DownloadItemCallback& result);
    };
}
