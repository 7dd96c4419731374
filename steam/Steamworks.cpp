// The platform integration's state, start-up, shut-down, readiness check and small services:
// users, avatars, controllers, screenshots, stats and packets.
#include "steam/Steamworks.h"

#include "core/Bank.h"
#include "steam/PlatformSettings.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/Texture.h"
#include "math/Vec2.h"
#include "steam/HTMLRenderer.h"
#include "steam/Platform.h"
#include "steam/SteamworksCallbackHandler.h"

namespace Morvantis
{
    // Starts and stops the platform backend and wraps its interfaces in small calls that give an
    // empty or false answer while the platform is down. Initialize brings the backend up, caches
    // the user id and sets the shared flag last; Shutdown closes the parts that need a live
    // backend before the backend itself. Cloud checks, avatars and controllers call Initialize
    // themselves, while user names, stats, screenshots and packets only look at the flag and fail
    // until something else has started the platform. The flag matters because the interface
    // pointers are null without a backend.
    bool Steamworks::initialized = false;
    // Shutdown leaves this set, so a failed start is final for the process and later calls return
    // false at once.
    bool Steamworks::initfailed = false;
    uint64_t Steamworks::userid = 0;
    SteamworksCallbackHandler* Steamworks::callbackhandler = nullptr;
    bool Steamworks::controllersinitialized = false;
    uint64_t Steamworks::controllers[Steamworks::MaxControllers] = {};
    // In milliseconds: PlatformWait gives up with TimedOut once 30 seconds have passed.
    int Steamworks::waittimeout = 30000;
    uint32_t Steamworks::sharedleaderboardapp = PlatformSettings::SharedLeaderboardAppID();
    uint32_t Steamworks::creatorapp = PlatformSettings::CreatorAppID();
    std::map<uint64_t, WorkshopItemInfo> Steamworks::items;
    std::map<uint64_t, std::string> Steamworks::packages;

    namespace
    {
        // The files layer reaches Workshop packages through this; "" while the platform is down.
        std::string WorkshopFolder() { return Steamworks::GetWorkshopPath(); }
    }

    bool Steamworks::Initialize()
    {
        // The platform's shut-down step, from the first start-up on: whatever a start-up made
        // (controllers, the HTML surface, its browsers) goes with it, and so do the files of cloud
        // streams never closed; an end asked for by a signal runs it too.
        static bool shutdownadded = false;
        // The hooks are added before the outcome of the start is known and only once per process,
        // so a later restart does not add Shutdown again. If both hooks fire, the second run finds
        // initialized false and callbackhandler null.
        if (!shutdownadded)
        {
            System::AddHook(System::ShutdownHook, reinterpret_cast<void*>(&Steamworks::Shutdown));
            System::AddHook(System::EndHook, reinterpret_cast<void*>(&Steamworks::Shutdown));
        }
        shutdownadded = true;
        if (initialized) return true;
        if (initfailed) return false;
        if (!Platform::Init())
        {
            initfailed = true;
            return false;
        }
        Platform::Client()->SetWarningMessageHook(WarningHook);
        userid = Platform::User()->GetSteamID();
        callbackhandler = new SteamworksCallbackHandler;
        // The function stays installed after Shutdown; GetWorkshopPath then answers an empty
        // string before it would reach the null Utils pointer.
        FileSystem::workshopfolder = WorkshopFolder;
        initialized = true;
        return true;
    }

    bool Steamworks::GetInitialized() { return initialized; }

    void Steamworks::Shutdown()
    {
        // Controllers and the HTML surface are closed while the backend still exists, since their
        // getters answer null once it is down. The flags let a call without a successful start
        // skip these steps.
        if (controllersinitialized && Platform::Controller() != nullptr) Platform::Controller()->Shutdown();
        controllersinitialized = false;
        if (HTMLRenderer::surfaceinitialized && Platform::HTMLSurface() != nullptr) Platform::HTMLSurface()->Shutdown();
        HTMLRenderer::ForgetBrowsers();
        if (initialized) Platform::Shutdown();
        initialized = false;
        delete callbackhandler;
        callbackhandler = nullptr;
    }

    void Steamworks::Update() {}

    void Steamworks::WarningHook(int severity, const char* text)
    {
        // Building a std::string from a null pointer is undefined, so null becomes an empty text.
        if (text == nullptr) text = "";
        if (severity == 0) Debug::Error(text);
        if (severity == 1) System::Print(std::string("Warning: ") + text);
    }

    // The order of the checks matters: Initialize makes the interfaces available, and each later
    // test prints its own reason and stops at the first failure.
    bool Steamworks::CloudAvailable()
    {
        if (!Initialize())
        {
            System::Print("Error: Failed to initialize Steamworks.");
            return false;
        }
        if (!Platform::User()->BLoggedOn())
        {
            System::Print("Warning: Could not connect to Steam servers.");
            return false;
        }
        if (!Platform::RemoteStorage()->IsCloudEnabledForAccount())
        {
            System::Print("Warning: Steam cloud disabled for account.");
            return false;
        }
        if (!Platform::RemoteStorage()->IsCloudEnabledForApp())
        {
            System::Print("Warning: Steam cloud disabled for application.");
            return false;
        }
        return true;
    }

    std::string Steamworks::GetUserID() { return initialized ? String::FromULong(userid) : "0"; }

    uint64_t Steamworks::GetUserSteamID() { return initialized ? userid : 0; }

    std::string Steamworks::GetUserName(const std::string& id) { return GetUserName(String::UInt64(id)); }

    std::string Steamworks::GetUserName(uint64_t id)
    {
        if (!initialized) return "";
        // True means the name is still being fetched, so the empty answer is temporary and the
        // caller should ask again later.
        if (Platform::Friends()->RequestUserInformation(id, true)) return "";
        return Platform::Friends()->GetFriendPersonaName(id);
    }

    bool Steamworks::GetUserAvatarPixels(uint64_t id, std::vector<unsigned char>& pixels)
    {
        if (!Initialize()) return false;
        if (Platform::Friends()->RequestUserInformation(id, false)) return false;
        if (id == 0) id = userid;
        int image = Platform::Friends()->GetMediumFriendAvatar(id);
        if (image == 0) return false;
        // The buffer is 64 x 64 pixels of 4 bytes, 16384 bytes in all, matching the texture that
        // GetUserAvatar creates.
        pixels.assign(64 * 64 * 4, 0);
        return Platform::Utils()->GetImageRGBA(image, pixels.data(), int(pixels.size()));
    }

    Texture* Steamworks::GetUserAvatar(const std::string& id) { return GetUserAvatar(String::UInt64(id)); }

    // Null covers a failed start, data still being fetched, no avatar and a failed texture. Each
    // successful call makes a new texture, so callers should keep it rather than ask every frame.
    Texture* Steamworks::GetUserAvatar(uint64_t id)
    {
        std::vector<unsigned char> pixels;
        if (!GetUserAvatarPixels(id, pixels)) return nullptr;
        Texture* texture = Texture::Create(64, 64, Texture::RGBA);
        if (texture != nullptr) texture->SetPixels(pixels.data());
        return texture;
    }

    bool Steamworks::InitializeControllers()
    {
        if (controllersinitialized) return true;
        if (!Initialize()) return false;
        controllersinitialized = Platform::Controller()->Init();
        if (!controllersinitialized) return false;
        // The handles are read only here; the flag makes later calls return early, so the array
        // stays as it is until Shutdown clears the flag and this runs again.
        Platform::Controller()->GetConnectedControllers(controllers);
        return true;
    }

    bool Steamworks::IsControllerEnabled(int) { return false; }

    int Steamworks::GetMaxSteamControllers() { return MaxControllers; }

    bool Steamworks::ButtonDown(int, int)
    {
        InitializeControllers();
        return false;
    }

    bool Steamworks::ButtonHit(int, int)
    {
        InitializeControllers();
        return false;
    }

    Vec2 Steamworks::GetPadPosition(int, int)
    {
        InitializeControllers();
        return Vec2(0.0f, 0.0f);
    }

    void Steamworks::TriggerHapticPulse(int controller, int pad, int duration)
    {
        if (!InitializeControllers()) return;
        // Out-of-range requests are dropped without notice: durations of 100 and 2000 are
        // accepted, 99 and 2001 are not. The upper bound also keeps the cast to unsigned short
        // lossless.
        if (controller < 1 || controller > 15 || duration < 100 || duration > 2000) return;
        // The controller number itself serves as the handle.
        Platform::Controller()->TriggerHapticPulse(uint64_t(controller), pad, (unsigned short)duration);
    }

    bool Steamworks::AddScreenshotToLibrary(const std::string& path, int width, int height)
    {
        if (!initialized) return false;
        return Platform::Screenshots()->AddScreenshotToLibrary(path, width, height) != 0;
    }

    bool Steamworks::ScreenshotKeyEnabled()
    {
        // The order of the && matters: Utils() is null until the platform is up.
        return initialized && Platform::Utils()->GetAppID() == PlatformSettings::ScreenshotAppID();
    }

    bool Steamworks::SetAchievement(const std::string& name)
    {
        if (!initialized) return false;
        return Platform::UserStats()->SetAchievement(name);
    }

    bool Steamworks::GetAchievement(const std::string& name)
    {
        if (!initialized) return false;
        bool achieved = false;
        if (!Platform::UserStats()->GetAchievement(name, achieved)) return false;
        return achieved;
    }

    bool Steamworks::IncrementStat(const std::string& name)
    {
        if (!initialized) return false;
        int value = 0;
        // Stops before writing if the read fails, so a stat that could not be read is not
        // overwritten with 1; a stored 7 becomes 8.
        if (!Platform::UserStats()->GetStat(name, value)) return false;
        return Platform::UserStats()->SetStat(name, value + 1);
    }

    bool Steamworks::ReadPacket(Bank* bank)
    {
        if (!initialized || bank == nullptr) return false;
        uint32_t size = 0;
        if (!Platform::Networking()->IsP2PPacketAvailable(size, 0)) return false;
        // Bank sizes are int, so a size above 2147483647 would not survive the cast below.
        if (size > uint32_t(INT32_MAX)) return false;
        bank->Resize(int(size));
        uint32_t read = 0;
        uint64_t sender = 0;
        return Platform::Networking()->ReadP2PPacket(bank->buf, uint32_t(bank->GetSize()), read, sender, 0);
    }

    bool Steamworks::AcceptPacketSession(uint64_t user)
    {
        if (!initialized) return false;
        return Platform::Networking()->AcceptP2PSessionWithUser(user);
    }

    bool Steamworks::SendPacket()
    {
        Bank* bank = Bank::Create(4);
        bank->PokeInt(0, 1);
        bank->Release();
        return false;
    }

    // For app 1234 the path ends in /.morvantis/Workshop/1234, without a trailing slash.
    std::string Steamworks::GetWorkshopPath()
    {
        if (!initialized) return "";
        return FileSystem::GetAppDataPath() + "/.morvantis/Workshop/" + String::FromUInt(Platform::Utils()->GetAppID());
    }

}
