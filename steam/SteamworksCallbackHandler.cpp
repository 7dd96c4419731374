// Receives the platform callbacks the engine listens to while the platform is up.
#include "steam/SteamworksCallbackHandler.h"

namespace Morvantis
{
    SteamworksCallbackHandler::SteamworksCallbackHandler()
    {
        downloadresult.Register([this](const DownloadItemCallback& r) { OnDownloadItemResult(r); });
        screenshotrequested.Register([](const ScreenshotRequestedCallback&) {});
        downloaditem = 0;
    }

    SteamworksCallbackHandler::~SteamworksCallbackHandler()
    {
        downloadresult.Unregister();
        screenshotrequested.Unregister();
    }

    void SteamworksCallbackHandler::OnDownloadItemResult(const DownloadItemCallback& result)
    {
        // Whatever the result code: the wait ends and the item's state tells the rest.
        if (result.id == downloaditem) downloaditem = 0;
    }
}
