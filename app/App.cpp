// The application object: the main script, App:Start and App:Loop.
#include "app/App.h"

#include "app/Interpreter.h"
#include "core/FileSystem.h"
#include "core/Object.h"
#include "core/System.h"

using namespace Morvantis;

namespace
{
    // Pushes the function of that name from the global table App, and the table as self. The table
    // and the function are looked up afresh each time: a script may replace either while it runs.
    // False, with the stack set back to n, when either is missing. A metatable that raises on the
    // look-up throws its error, which ends the game as an error in App:Loop does (app/main.cpp).
    bool PushAppFunction(const char* name, int n)
    {
        Interpreter::Throwing::GetGlobal("App");
        if (Interpreter::IsTable())
        {
            Interpreter::Throwing::PushString(name);
            Interpreter::Throwing::GetTable(-2);
            if (Interpreter::IsFunction())
            {
                Interpreter::PushValue(-2);
                return true;
            }
        }
        Interpreter::SetStackSize(n);
        return false;
    }
}

App::App() = default;

App::~App()
{
    delete third;
    delete first;
}

bool App::Start()
{
    int n = Interpreter::GetStackSize();
    Interpreter::Throwing::NewTable();
    Interpreter::Throwing::SetGlobal("App");

    std::string path = "Scripts/Main.lua";
    if (FileSystem::GetFileType("Scripts/App.Lua") == FileSystem::File) path = "Scripts/App.Lua";
    if (!Interpreter::Throwing::ExecuteFile(path))
    {
        System::Print("Error: Failed to execute script \"" + path + "\".");
        return false;
    }

    if (!PushAppFunction("Start", n)) return true;
    if (!Interpreter::Throwing::Invoke(1, 1, 0)) return false;
    if (!Interpreter::IsBool() || !Interpreter::ToBool()) return false;
    Interpreter::SetStackSize(n);
    return true;
}

bool App::Loop()
{
    int n = Interpreter::GetStackSize();
    if (!PushAppFunction("Loop", n)) return false;
    if (!Interpreter::Throwing::Invoke(1, 1, 0))
    {
        System::Print("Error: Script function App:Loop() was not successfully invoked.");
        Interpreter::SetStackSize(n);
        return false;
    }
    bool goon = Interpreter::IsBool() && Interpreter::ToBool();
    Interpreter::SetStackSize(n);
    return goon;
}
