// Receives the platform callbacks the engine listens to while the platform is up.
#include "steam/SteamworksCallbackHandler.h"

#include "steam/HTMLRenderer.h"

namespace Morvantis
{
    SteamworksCallbackHandler::SteamworksCallbackHandler()
    {
        closebrowser.Register([](const HTMLCloseBrowserCallback&) {});
        needspaint.Register([](const HTMLNeedsPaintCallback& r) { HTMLRenderer::NeedsPaint(r); });
        startrequest.Register([](const HTMLStartRequestCallback& r) { HTMLRenderer::StartRequest(r); });
        finishedrequest.Register([](const HTMLFinishedRequestCallback&) {});
        setcursor.Register([](const HTMLSetCursorCallback& r) { HTMLRenderer::SetCursor(r); });
        downloadresult.Register([this](const DownloadItemCallback& r) { OnDownloadItemResult(r); });
        screenshotrequested.Register([](const ScreenshotRequestedCallback&) {});
        downloaditem = 0;
    }

    SteamworksCallbackHandler::~SteamworksCallbackHandler()
    {
        closebrowser.Unregister();
        needspaint.Unregister();
        startrequest.Unregister();
        finishedrequest.Unregister();
        setcursor.Unregister();
        downloadresult.Unregister();
        screenshotrequested.Unregister();
    }

    void SteamworksCallbackHandler::OnDownloadItemResult(const DownloadItemCallback& result)
    {
        // Whatever the result code: the wait ends and the item's state tells the rest.
        if (result.id == downloaditem) downloaditem = 0;
    }
}
