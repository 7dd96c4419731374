// The application object: runs the game's main script and calls the script's loop.
#pragma once

namespace Morvantis
{
    class Object;
}

// Outside the engine namespace: the player's own class.
class App
{
public:
    App();
    virtual ~App();

    // Runs the main script and the script's App:Start; true when the player may enter its loop.
    // Both throw what the engine's look-ups of App and its functions raise (a script's strict
    // metatable), as Interpreter::Throwing's helpers do.
    bool Start();
    // Calls the script's App:Loop; true to go on.
    bool Loop();

    // Object slots that nothing in the player fills; the destructor deletes the third and the first.
    Morvantis::Object* first = nullptr;
    Morvantis::Object* second = nullptr;
    Morvantis::Object* third = nullptr;
    Morvantis::Object* fourth = nullptr;
};
