// Properties: the command line and the per-user settings file.
#include "core/System.h"

#include "core/FileSystem.h"
#include "core/SetBack.h"
#include "core/Stream.h"
#include "core/String.h"

#include <algorithm>

namespace Morvantis
{
    std::map<std::string, std::string> System::commandline;
    std::map<std::string, std::string> System::settings;

    namespace
    {
        bool HoldsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }
    }

    std::string System::GetProperty(const std::string& key, const std::string& defaultvalue)
    {
        auto found = commandline.find(key);
        if (found != commandline.end()) return found->second;
        found = settings.find(key);
        if (found != settings.end()) return found->second;
        return defaultvalue;
    }

    void System::SetProperty(const std::string& key, const std::string& value)
    {
        // A sandboxed game must not switch off the sandbox of its next run through the settings,
        // nor pick its package, under any spelling that the settings reader trims to those keys.
        std::string name = String::Trim(key);
        if (FileSystem::sandbox && (name == "sandbox" || name == "game"))
        {
            Print("Warning: Property \"" + key + "\" cannot be set in sandbox mode.");
            return;
        }
        commandline.erase(key);
        if (value.empty()) settings.erase(key);
        else settings[key] = value;
    }

    bool System::LoadSettings(const std::string& path)
    {
        Stream* stream = nullptr;
        {
            SetFor<bool> unsandboxed(FileSystem::sandbox, false);
            stream = FileSystem::ReadFile(path);
        }
        if (stream == nullptr) return false;
        while (!stream->EOF())
        {
            std::string line = stream->ReadLine();
            // Every "=" starts a piece of its own, so a line with more than two is no setting.
            if (std::count(line.begin(), line.end(), '=') > 2) continue;
            std::vector<std::string> pieces = String::Split(line, "=");
            if (pieces.size() == 2) settings[String::Trim(pieces[0])] = String::Trim(pieces[1]);
        }
        stream->Release();
        return true;
    }

    bool System::SaveSettings(const std::string& path)
    {
        std::string text;
        for (const auto& pair : settings)
        {
            if (pair.second.empty()) continue;
            // A line break would split the entry into lines that load as other settings.
            if (HoldsLineBreak(pair.first) || HoldsLineBreak(pair.second))
            {
                Print("Warning: Setting \"" + String::Trim(pair.first.substr(0, pair.first.find_first_of("\r\n"))) + "\" holds a line break and was not saved.");
                continue;
            }
            text += pair.first + "=" + pair.second + "\r\n";
        }
        // Replaced whole, not truncated and written in place: two players of one user that end
        // together leave one of their files, and a save that fails leaves the old one. Only a
        // writable file in a folder the user cannot write is written in place.
        SetFor<bool> unsandboxed(FileSystem::sandbox, false);
        return FileSystem::ReplaceFile(path, text);
    }

    void System::ParseCommandLine(int argc, const char* const* argv)
    {
        std::string pending;
        for (int i = 1; i < argc; ++i)
        {
            std::string argument = argv[i] != nullptr ? argv[i] : "";
            if (!pending.empty())
            {
                commandline[pending] = argument;
                pending.clear();
            }
            else if (argument.size() < 2)
            {
                continue;
            }
            else if (argument[0] == '+')
            {
                pending = argument.substr(1);
            }
            else if (argument[0] == '-')
            {
                commandline[argument.substr(1)] = "1";
            }
        }
    }
}
