// The player's entry point: identity, settings, packages, then the game's scripts take over.
#include "app/App.h"
#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/Directory.h"
#include "core/FileSystem.h"
#include "core/Package.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/ShaderCheck.h"
#include "render/opengl/OpenGL4ShaderCheck.h"
#include "steam/Steamworks.h"

#include <csignal>
#include <cstring>

#include <memory>
#include <string>

using namespace Morvantis;

namespace
{
    // The fatal-error hook id always has one function in the player.
    void ErrorHookCallback(const char*)
    {
    }

    std::string& settingspath = *new std::string;

    // The end's one write of the game's properties, for a normal end and for one asked by a signal.
    void SaveSettings()
    {
        // The normal end calls this outside any handler: an exception here (the heap full) would
        // end the player in std::terminate.
        System::BeginSettingsSave();
        try
        {
            bool saved = System::SaveSettings(settingspath);
            System::EndSettingsSave(saved);
            if (!saved) System::Print("Error: Failed to save settings file \"" + settingspath + "\".");
        }
        catch (...)
        {
            System::EndSettingsSave(false);
            System::PrintPlain("Error: Failed to save settings file: not enough memory.");
        }
    }
}

int main(int argc, char* argv[])
{
    // The player is its own shader check's helper; as that, it does nothing else.
    if (argc == 2 && std::strcmp(argv[1], ShaderCheck::HelperArgument) == 0) OpenGL4ShaderCheck::Run();
    ShaderCheck::helper = "/proc/self/exe";

    std::string name = FileSystem::StripAll(argc > 0 ? argv[0] : "");
    if (String::Right(name, 6) == ".debug") name = String::Left(name, int(name.size()) - 6);
    // A player copied as "..x" must not make its folder above HOME.
    name = System::SafeAppName(name);
    System::AppName = name;

    std::string userdir = FileSystem::GetAppDataPath() + "/." + String::Lower(name);
    if (FileSystem::GetFileType(userdir) == 0) FileSystem::CreateDir(userdir);
    settingspath = userdir + "/" + name + ".cfg";
    // Past a file-size limit a write fails and its caller reports it (the settings' save, a Lua
    // file), rather than the process dying before its end steps.
    signal(SIGXFSZ, SIG_IGN);
    System::LoadSettings(settingspath);
    // From here on SIGTERM, SIGINT and SIGHUP end the game as a normal end does, keeping its settings.
    System::AddHook(System::EndHook, reinterpret_cast<void*>(SaveSettings));
    System::CatchEndSignals();
    System::AppPath = FileSystem::ExtractDir(argc > 0 ? argv[0] : "");
    System::ParseCommandLine(argc, argv);

    if (String::Int(System::GetProperty("sandbox")) != 0) FileSystem::sandbox = true;
    std::string game = System::GetProperty("game");
    if (!game.empty() && !Package::Load(game, "", true)) return 1;

    System::AddHook(Debug::ErrorHook, reinterpret_cast<void*>(ErrorHookCallback));

    // Packages in the working folder, not the player's folder.
    if (Directory* listing = FileSystem::LoadDir("."))
    {
        for (const std::string& entry : listing->files)
        {
            std::string ext = String::Lower(FileSystem::ExtractExt(entry));
            if (ext == "zip" || ext == "pak") Package::Load(entry, "", true);
        }
        delete listing;
    }

    App* app = new App;
    // A Lua error that the engine's own look-ups meet here (a strict App table) comes as an
    // exception: it ends the game as an uncaught error in App:Loop does.
    try
    {
        if (!app->Start())
        {
            // Its object slots are empty: deleting it changes nothing but the leak report.
            delete app;
            Steamworks::Shutdown();
            return 1;
        }
        // Between two calls of the game's loop is a safe point for the end that a signal asks for.
        while (System::endsignal == 0 && app->Loop())
        {
        }
    }
    catch (...)
    {
        Interpreter::HandleUncaught();
    }
    int status = System::BeginEnd();
    delete app;
    SaveSettings();
    System::Shutdown();
    // A signal that came while the end ran reports it too.
    if (status == 0 && System::endsignal != 0) status = 128 + System::endsignal;
    System::Exit(status);
}
