// Events that hold a widget while the widget goes, through the player: by its own release, its
// parent's, its GUI's, in the default GUI, and the root a GUI made itself. The event is the
// script's (collected or counted) or one a click posted, taken from the queue or left in it. A
// widget that scripts made shares its one creation reference with its tree, so a tree that goes
// after the script gave it back must not release it again: the event keeps it, outside every tree.
// tools/sanitize.sh runs this suite against the player built with the sanitizers.
#include "support/CaseLines.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // A window, a context and a world; `Case` runs one row of the table for one kind of event on
    // a GUI of its own, then frames, a World:Clear, more frames and a drain of the queue, and
    // answers what the event's source was then: "nil", or the live widget's class name and width.
    // After the event goes, frames and a clear go on.
    const std::string Game = R"lua(
window = Window:Create("Events", 0, 0, 160, 120)
context = Context:Create(window)
world = World:Create()
local function Frames()
    for i = 1, 3 do
        world:Update()
        world:Render()
        context:Sync(false)
    end
end
-- The case's event on the widget, as a function that gives it when the check comes: the script's,
-- or a click's on a button at 10, 10 (40 x 20) of the case's GUI, taken at once or left waiting.
function Hold(widget)
    if kind == "Event()" then
        local e = Event(Event.WidgetAction, widget)
        return function() return e end
    elseif kind == "Event:new()" then
        counted = Event:new(Event.WidgetAction, widget)
        return function() return counted end
    end
    gui:Update(20, 20, 0, 0, 0)
    gui:Update(20, 20, 1, 0, 0)
    gui:Update(20, 20, 0, 0, 0)
    if kind == "click taken" then
        local e = EventQueue:Wait()
        assert(e.source == widget)
        return function() return e end
    end
    assert(EventQueue:Peek())
    return function() return EventQueue:Wait() end
end
function Case(k, body)
    kind = k
    gui = GUI:Create()
    gui:Update(0, 0, 0, 0, 0)
    root = gui:GetRoot()
    local get = body()
    Frames()
    world:Clear()
    Frames()
    local e = get()
    local source = e.source
    local seen = source == nil and "nil" or source:GetClassName() .. " " .. source:GetWidth()
    while EventQueue:Peek() do
        local other = EventQueue:Wait().source
        if other then other:GetWidth() end
    end
    e, get, source = nil, nil, nil
    if counted then counted:Release() end
    counted = nil
    if gui then gui:Release() end
    gui, root = nil, nil
    collectgarbage()
    collectgarbage()
    Frames()
    world:Clear()
    return seen
end
)lua";

    struct Way
    {
        std::string name;
        std::string body;  // makes the widget, holds it with Hold, lets it go; sets gui to nil where it released it
        bool clickable;    // a button in the case's GUI, which a click reaches
        std::string expected;
    };

    const std::vector<Way> ways = {
        {"its own release, then its GUI's",
         "local b = Button:Create('b', 10, 10, 40, 20, root) local get = Hold(b) b:Release() gui:Release() gui = nil return get",
         true, "Button 40"},
        // The GUI takes the script's reference over: a Release after it is the script's error.
        {"its GUI's release while the script holds it, then its own",
         "local b = Button:Create('b', 10, 10, 40, 20, root) local get = Hold(b) gui:Release() gui = nil "
         "assert(not pcall(b.Release, b)) return get",
         true, "Button 40"},
        {"its own release, then its parent's",
         "local p = Panel:Create(0, 0, 100, 100, root) local b = Button:Create('b', 10, 10, 40, 20, p) local get = Hold(b) "
         "b:Release() p:Release() return get",
         true, "Button 40"},
        {"its parent's release while the script holds it, then its GUI's and its own",
         "local p = Panel:Create(0, 0, 100, 100, root) local b = Button:Create('b', 10, 10, 40, 20, p) local get = Hold(b) "
         "p:Release() gui:Release() gui = nil assert(not pcall(b.Release, b)) return get",
         true, "Button 40"},
        {"its own release, its parent's and its GUI's",
         "local p = Panel:Create(0, 0, 100, 100, root) local b = Button:Create('b', 10, 10, 40, 20, p) local get = Hold(b) "
         "b:Release() p:Release() gui:Release() gui = nil return get",
         true, "Button 40"},
        // A panel the event holds, with a child the script still holds, outlives its GUI whole.
        {"a panel's own release, then its GUI's",
         "local p = Panel:Create(0, 0, 100, 100, root) local b = Button:Create('b', 10, 10, 40, 20, p) local get = Hold(p) "
         "p:Release() gui:Release() gui = nil b:GetWidth() return get",
         false, "Panel 100"},
        {"in the default GUI, its own release",
         "local b = Button:Create('b', 10, 10, 40, 20) local get = Hold(b) b:Release() return get", false, "Button 40"},
        {"in the default GUI, its own release, then its parent's",
         "local p = Panel:Create(0, 0, 100, 100) local b = Button:Create('b', 10, 10, 40, 20, p) local get = Hold(b) "
         "b:Release() p:Release() return get",
         false, "Button 40"},
        // The root lives on naming no GUI: a widget made under it belongs to none.
        {"a GUI's root, with its GUI's release",
         "local r = root local get = Hold(r) gui:Release() gui = nil local l = Label:Create('l', 5, 5, 10, 10, r) "
         "assert(l:GetPosition(true).x == 5) l:Release() return get",
         false, "Object 160"},
    };

    struct Case
    {
        std::string code;
        std::string expected;
    };

    void RunTable(const char* sandbox)
    {
        std::vector<Case> cases;
        std::string script = Game;
        for (const Way& way : ways)
        {
            for (const char* kind : {"Event()", "Event:new()", "click taken", "click left"})
            {
                bool click = kind[0] == 'c';
                if (click && !way.clickable) continue;
                std::string code = std::string(kind) + ", " + way.name;
                cases.push_back({code, way.expected});
                script += "print('>' .. Case('" + std::string(kind) + "', function() " + way.body + " end))\n";
            }
        }
        script += "print('>end')\n";
        GameRun run;
        CopyContent(run.game.Path());
        run.Script(script);
        RunResult r = run.Run({"+sandbox", sandbox});
        EXPECT_EQ(r.status, 0) << r.output;
        ExpectCaseLines(r.output, cases);
    }
}

TEST(GUIPlayer, EventsKeepTheWidgetsTheyHold)
{
    for (const char* sandbox : {"0", "1"})
    {
        SCOPED_TRACE(std::string("+sandbox ") + sandbox);
        RunTable(sandbox);
    }
}
