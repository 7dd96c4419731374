// Prints and saves the settings with the sandbox set: both files must still be written.
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/System.h"

using namespace Morvantis;

int main(int, char** argv)
{
    System::AppName = argv[0];
    FileSystem::sandbox = true;
    System::Print("written under the sandbox");
    System::SetProperty("a", "1");
    if (!System::SaveSettings("settings.cfg")) return 2;
    if (Stream* refused = FileSystem::WriteFile("refused.txt"))
    {
        refused->Release();
        return 3;
    }
    return 0;
}
