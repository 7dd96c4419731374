// The binding's calls as the tests that probe each of them share them: the entries read from
// binding/*.pkg, the table of makers, builders and releases, and the game folder its rows run in
// (all defined in tests/binding/AllocationFailureTest.cpp, whose table it is).
#pragma once

#include "support/Harness.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace MorvantisTest::BindingTable
{
    // An entry of the binding: a function, or a variable (a property scripts read and write).
    struct BoundEntry
    {
        std::string owner;        // the class that holds it, "" at the top level
        std::string name;         // the name scripts use (a renamed entry's name after the @)
        std::string words;        // what stands before the name: qualifiers, and the result or variable type
        std::string list;         // a function's parameters
        bool function = false;
    };

    // The binding's entries, read from binding/binding.pkg and the packages it includes.
    const std::vector<BoundEntry>& BindingEntries();

    bool HasWord(const std::string& words, const char* word);
    bool IsConstructor(const BoundEntry& entry);
    // "Class:Function(types)", or "Function(types)" at the top level.
    std::string Named(const BoundEntry& entry, const std::string& name);
    // Whether a type hands over an engine object: a pointer or reference to a class that is not a
    // plain value (the math types), a number or void.
    bool IsEngineObject(const std::string& type);
    // The makers of the binding, as "Class:Function(types)": each entry marked tolua_newref and
    // each constructor ("Class:new(types)").
    std::set<std::string> MakersOfTheBinding(const std::vector<BoundEntry>& entries = BindingEntries());

    struct Case
    {
        const char* name;                    // the test's name
        std::vector<std::string> makers;     // the binding's makers and builders it calls
        const char* lines;                   // Call, and Prepare, Undo, Tidy or Kept where needed
        bool frees = false;                  // a release, which may allocate nothing at all
    };

    // The rows: every maker and builder of the binding, and the releases. A row's lines run in a
    // scene whose locals they use (world, camera, box, its kid, emitter, light, pivot, flare,
    // material, sound, gui, panel, faller, made; context, frame(), Release, Unchanged) and set the
    // globals Call and, where needed, Prepare, Undo, Tidy, Kept and FrameEvery.
    const std::vector<Case>& Cases();

    // The game folder of a row: the engine's content, the maps, prefabs, models, scripts, sounds
    // and shapes the rows load.
    void WriteGame(GameRun& run);
}
