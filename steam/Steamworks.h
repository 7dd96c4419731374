// The platform integration: a static class over our platform facade, brought up on first use.
// Users, leaderboards, cloud files, Workshop items, DLC and add-ons.
#pragma once

#include "steam/PlatformRecords.h"
#include "steam/WorkshopItemInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Morvantis
{
    class Bank;
    class BankStream;
    class Leaderboard;
    class Stream;
    class SteamworksCallbackHandler;
    class Texture;
    class Vec2;

    class Steamworks
    {
    public:
        // Progress of a write or publication (fraction done); false cancels.
        typedef std::function<bool(float)> Progress;
        // Progress of a download (item, fraction done); false cancels.
        typedef std::function<bool(uint64_t, float)> DownloadProgress;

        static const uint64_t MaxDLCID = 200000000;
        static const int MaxControllers = 16;

        // True once the platform has been initialised successfully.
        static bool initialized;
        // Set when the platform failed to start; never cleared, so a failed start is not retried.
        static bool initfailed;
        static uint64_t userid;
        static SteamworksCallbackHandler* callbackhandler;
        static bool controllersinitialized;
        static uint64_t controllers[MaxControllers];
        // How long a wait for a call's result may take before it fails with the time-out code.
        static int waittimeout;
        // The app whose leaderboards several games share, and the creator app of the user's
        // Workshop queries; both from the build settings.
        static uint32_t sharedleaderboardapp;
        static uint32_t creatorapp;
        static std::map<uint64_t, WorkshopItemInfo> items;
        static std::map<uint64_t, std::string> packages;

        // Start-up, shut-down and the frame.
        static bool Initialize();
        static bool GetInitialized();
        static void Shutdown();
        static void Update();
        static void WarningHook(int severity, const char* text);
        static bool CloudAvailable();

        // Users, controllers, screenshots, stats and packets.
        static std::string GetUserID();
        static uint64_t GetUserSteamID();
        static std::string GetUserName(const std::string& id);
        static std::string GetUserName(uint64_t id);
        // The avatar's 64x64 RGBA pixels (16384 bytes); false while pending or when there is none.
        static bool GetUserAvatarPixels(uint64_t id, std::vector<unsigned char>& pixels);
        // A new 64x64 RGBA texture of the avatar, held once by the caller; null while pending or
        // when there is none.
        static Texture* GetUserAvatar(const std::string& id);
        static Texture* GetUserAvatar(uint64_t id);
        static bool InitializeControllers();
        static bool IsControllerEnabled(int controller);
        static int GetMaxSteamControllers();
        static bool ButtonDown(int controller, int button);
        static bool ButtonHit(int controller, int button);
        static Vec2 GetPadPosition(int controller, int pad);
        static void TriggerHapticPulse(int controller, int pad, int duration);
        static bool AddScreenshotToLibrary(const std::string& path, int width, int height);
        // Whether F12 saves a screenshot: the platform is up and reports the app configured for it.
        static bool ScreenshotKeyEnabled();
        static bool SetAchievement(const std::string& name);
        static bool GetAchievement(const std::string& name);
        static bool IncrementStat(const std::string& name);
        static bool ReadPacket(Bank* bank);
        static bool AcceptPacketSession(uint64_t user);
        static bool SendPacket();

        // Leaderboards.
        static Leaderboard* GetLeaderboard(const std::string& name = "Hiscore", int type = 1, int sort = 2);

        // Cloud files.
        static bool CloudFileExists(const std::string& name);
        static bool DeleteCloudFile(const std::string& name);
        static BankStream* ReadCloudFile(const std::string& name);
        static bool WriteCloudFile(const std::string& name, const void* data, int size, Progress progress = nullptr);
        static bool WriteCloudFile(Stream* stream, const std::string& name, Progress progress = nullptr);
        static int GetCloudFileSize(const std::string& name);
        static std::vector<std::string> ListCloudFiles();

        // Workshop publishing, details and queries.
        static uint64_t PublishWorkshopFile(const std::string& file, const std::string& preview, const std::string& title,
                                            const std::string& description, const std::vector<std::string>& tags,
                                            bool microtransaction, Progress progress = nullptr);
        static uint64_t PublishScreenshot(const std::string& image, const std::string& title, const std::string& description,
                                          const std::string& tags, Progress progress = nullptr);
        static uint64_t PublishVideo(const std::string& videoid, const std::string& title, const std::string& description,
                                     int visibility, const std::vector<std::string>& tags, Progress progress = nullptr);
        static uint64_t CreateWorkshopItem(const std::string& folder, const std::string& title, const std::string& description,
                                           const std::string& preview, const std::vector<std::string>& tags,
                                           bool microtransaction, Progress progress, bool screenshot, int visibility,
                                           uint32_t app);
        static bool UpdateWorkshopItem(uint32_t app, uint64_t item, const std::string& folder, const std::string& preview,
                                       const std::string& note, Progress progress = nullptr);
        static uint64_t BeginPublishedFileUpdate(const WorkshopItemInfo& details);
        static bool SetPublishedFileTitle(uint64_t handle, const std::string& text);
        static bool SetPublishedFileDescription(uint64_t handle, const std::string& text);
        static bool SetPublishedFilePreview(uint64_t handle, const std::string& file);
        static bool SetPublishedFileVisibility(uint64_t handle, int visibility);
        static bool SetPublishedFileTags(uint64_t handle, const std::vector<std::string>& tags);
        static bool CommitPublishedFileUpdate(uint64_t handle, const std::string& note);
        static bool DeletePublishedFile(const WorkshopItemInfo& details);
        static EnumerateFilesResult EnumerateUserPublishedFiles(uint32_t start);
        static bool GetFileInfo(uint64_t item, WorkshopItemInfo& out);
        static bool GetItemInfo(uint64_t item, WorkshopItemInfo& out);
        static uint32_t GetItemTime(uint64_t item);
        static bool QueryUserItems(std::vector<WorkshopItemInfo>& out, uint32_t consumerapp, uint32_t page);
        static bool EnumerateWorkshopFiles(std::vector<WorkshopItemInfo>& out, int type, uint32_t start, uint32_t count,
                                           const std::vector<std::string>& tags, const std::vector<std::string>& usertags);
        static bool GetSubscribedItems(std::vector<WorkshopItemInfo>& out, bool flag = false);

        // Subscriptions, downloads, DLC and add-ons.
        static std::string GetWorkshopPath();
        static bool SubscribeItem(uint64_t item);
        static bool UnsubscribeItem(uint64_t item);
        static bool UnsubscribeAll();
        static bool UpdateSubscriptions();
        static bool DownloadItem(uint64_t item, bool skip, std::string& path, DownloadProgress progress = nullptr);
        static bool DownloadItemPackage(uint64_t item, DownloadProgress progress = nullptr);
        static bool ExtractItemPackage(uint64_t item, std::function<void(const std::string&)> callback = nullptr);
        static Stream* ReadItemFile(uint64_t item, const std::string& entry);
        static bool UpdateAddOns(bool force = false);
        static bool UninstallAddOn(const std::string& folder);
        static int CountWorkshopItems();
        static uint64_t GetWorkshopItemID(int index);
        static std::string GetItemPath(uint64_t item);
        static std::string GetItemTitle(uint64_t item);

        // Names and lists of the Workshop folder and the add-on folders.
        static std::string GetPackageName(const WorkshopItemInfo& info);
        // A title made fit to name a folder: no control characters, no leading dots, never empty.
        static std::string SafeTitle(const std::string& title);
        // The entries of an install list ("workshop.dat"), as written, after the "installedfiles {" line.
        static std::vector<std::string> ReadInstallList(Stream* stream);
        // Whether an install-list entry names a file that stays inside the add-on folder.
        static bool SafeInstallEntry(const std::string& entry);
    };
}
