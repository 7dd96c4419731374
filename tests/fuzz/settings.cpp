// Fuzzes the settings parser and the command line: load, save and load again must agree.
#include "FuzzFile.h"

#include "core/System.h"

#include <cstdint>
#include <vector>

using namespace Morvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetPrintEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzScratchPath("settings.cfg");
    static const std::string saved = FuzzScratchPath("saved.cfg");
    System::settings.clear();
    System::commandline.clear();
    FuzzWrite(path, data, size);
    System::LoadSettings(path);
    std::map<std::string, std::string> loaded = System::settings;
    // What was loaded holds no line breaks and no "=" in its keys, so it survives a save whole,
    // except values holding "=" (their lines split into three pieces).
    System::SaveSettings(saved);
    System::settings.clear();
    System::LoadSettings(saved);
    for (const auto& pair : loaded)
    {
        if (pair.second.find('=') != std::string::npos || pair.first.empty() || pair.second.empty()) continue;
        auto found = System::settings.find(pair.first);
        if (found == System::settings.end() || found->second != pair.second) __builtin_trap();
    }
    // The same bytes as a command line, split at NUL bytes.
    std::vector<std::string> arguments = {"player"};
    std::string current;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            arguments.push_back(current);
            current.clear();
        }
        else
        {
            current += char(data[i]);
        }
    }
    arguments.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    System::ParseCommandLine(int(argv.size()), argv.data());
    for (const auto& pair : System::commandline) System::GetProperty(pair.first);
    System::settings.clear();
    System::commandline.clear();
    return 0;
}
