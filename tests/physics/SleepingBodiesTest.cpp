// Sleeping bodies through the player: boxes at rest fall asleep, then what holds them goes (released,
// its shape taken away, moved, hidden, ...) or a script moves them, and they must fall and rest again.
// Each case's scene stands on one floor in two fresh worlds, stepped in the same frames; the boxes
// must rest where the case says (their heights within 0.01), none more than 0.01 deep in the floor or
// in another (the separating-axis test of the boxes as they stand), and both worlds must end alike.
#include "BoxOverlap.h"

#include "support/Harness.h"
#include "support/MapWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    const float Unchecked = std::numeric_limits<float>::quiet_NaN();
    // Heights of boxes that are gone: released, or fallen through everything.
    const float Released = -1000;
    const float Through = -999;

    // Where a box must rest: its height, and where given its place across the floor against the
    // case's spot.
    struct Rest
    {
        float height;
        float dx = Unchecked;
        float dz = 0;
        // Hidden: it collides with nothing, and the others may rest where it stands.
        bool hidden = false;
    };

    struct Case
    {
        const char* what;
        const char* make;          // Lua: function(x, z) giving the case's boxes at its spot, bottom first
        const char* act;           // Lua: function(b, x, z): what changes once they are all asleep
        std::vector<int> woken;    // the boxes (from 1) awake two frames after it
        std::vector<Rest> rests;   // each box at the end
    };

    // Two worlds, each with the floor (its top at 0) and every case's scene at its own spot 10 apart
    // along x, made the way scripts make boxes (the shape, the place, then the mass). The boxes rest
    // and fall asleep; then each case's act, in both worlds; then frames until they rest again.
    // Prints whether each case's boxes were all asleep before the act, whether the woken ones are
    // awake after it, and each box at the end: its shape's size, its speed and its matrix.
    // A box of that size and mass standing at x, y, z, its size noted in sizes.
    const std::string BoxMaker = R"(
sizes = {}
function box(w, h, d, x, y, z, mass)
    local e = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(x, y, z, true)
    e:SetMass(mass)
    sizes[e] = {w, h, d}
    return e
end
)";

    const std::string Scenes = R"(
print('---')
local worlds = {World:Create(), World:Create()}
)" + BoxMaker + R"(-- Three unit boxes standing on each other on the floor, the bottom one first.
function stack(x, z) return {box(1, 1, 1, x, 0.5, z, 1), box(1, 1, 1, x, 1.5, z, 1), box(1, 1, 1, x, 2.5, z, 1)} end
function frames(count)
    for _ = 1, count do
        Time:Step()
        for _, world in ipairs(worlds) do world:Update() end
    end
end
local function number(v) local s = string.format('%.4f', v) if s == '-0.0000' then s = '0.0000' end return s end
cases = {}
CASES
local made = {}
for w, world in ipairs(worlds) do
    World:SetCurrent(world)
    box(240, 1, 40, 0, -0.5, 0, 0)
    made[w] = {}
    for c, case in ipairs(cases) do made[w][c] = case.make(c * 10 - 110, 0) end
end
frames(160)
for w = 1, #worlds do
    for c = 1, #cases do
        local asleep = true
        for _, e in pairs(made[w][c]) do asleep = asleep and not e:Active() end
        print('asleep ' .. w .. ' ' .. c .. ' ' .. tostring(asleep))
    end
end
for w, world in ipairs(worlds) do
    World:SetCurrent(world)
    for c, case in ipairs(cases) do case.act(made[w][c], c * 10 - 110, 0) end
end
frames(2)
for w = 1, #worlds do
    for c, case in ipairs(cases) do
        for _, i in ipairs(case.woken) do print('woken ' .. w .. ' ' .. c .. ' ' .. i .. ' ' .. tostring(made[w][c][i]:Active())) end
    end
end
frames(150)
for w = 1, #worlds do
    for c = 1, #cases do
        for i = 1, 3 do
            local e = made[w][c][i]
            if e then
                local m, size = e:GetMatrix(true), sizes[e]
                local line = {'box', w, c, i, size[1], size[2], size[3], number(e:GetVelocity():Length())}
                for _, row in ipairs({m.i, m.j, m.k, m.t}) do
                    for _, v in ipairs({row.x, row.y, row.z}) do line[#line + 1] = number(v) end
                end
                print(table.concat(line, ' '))
            end
        end
    end
end
print('done')
)";

    // Runs the script with the cases' lines in place of CASES in the player, with the files (by
    // name in the game folder); the script's lines in out, and false where the game failed or did
    // not reach its end.
    bool RunCases(const std::string& scenes, const std::string& lines, std::string& out, const char* sandbox = "1",
                  const std::map<std::string, std::string>& files = {})
    {
        std::string script = scenes;
        script.replace(script.find("CASES"), 5, lines);
        GameRun run;
        run.Script(script);
        for (const auto& [name, bytes] : files) WriteFile(run.game / name, bytes);
        RunResult result = run.Run({"+sandbox", sandbox});
        out = ScriptOutputLines(result.output);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(out.find("\ndone\n"), std::string::npos) << result.output;
        return result.status == 0 && out.find("\ndone\n") != std::string::npos;
    }

    // One case of the script: its functions and the boxes to check as awake.
    std::string CaseLines(const Case& c)
    {
        std::string woken;
        for (int i : c.woken) woken += (woken.empty() ? "" : ", ") + std::to_string(i);
        return "cases[#cases + 1] = {make = function(x, z) return " + std::string(c.make) + " end, act = function(b, x, z) " +
               c.act + " end, woken = {" + woken + "}}\n";
    }

    // A box line's fields after "box w c i".
    struct Printed
    {
        float size[3];
        float speed;
        float rows[4][3];
    };

    StandingBox Standing(const Printed& p)
    {
        StandingBox box = {{p.rows[3][0], p.rows[3][1], p.rows[3][2]}, {}, {}};
        for (int e = 0; e < 3; ++e)
        {
            float length = std::sqrt(Dot3(p.rows[e], p.rows[e]));
            for (int k = 0; k < 3; ++k) box.axes[e][k] = p.rows[e][k] / length;
            box.half[e] = p.size[e] * length / 2;
        }
        return box;
    }

    // Runs the cases in the player and checks every box of each.
    void Play(const std::vector<Case>& cases)
    {
        std::string lines;
        for (const Case& c : cases) lines += CaseLines(c);
        std::string out;
        if (!RunCases(Scenes, lines, out)) return;
        // Each world's boxes by case and number, and their lines without the world's number.
        std::map<int, std::map<int, Printed>> boxes[2];
        std::map<int, std::map<int, std::string>> text[2];
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string kind, state;
            int w = 0, c = 0, i = 0;
            fields >> kind >> w >> c;
            if (kind == "asleep")
            {
                fields >> state;
                EXPECT_EQ(state, "true") << cases[c - 1].what << " (world " << w << "): not all asleep before the change";
            }
            else if (kind == "woken")
            {
                fields >> i >> state;
                EXPECT_EQ(state, "true") << cases[c - 1].what << " (world " << w << "): box " << i << " still asleep after it";
            }
            else if (kind == "box")
            {
                fields >> i;
                text[w - 1][c][i] = line.substr(line.find(' ', line.find(' ', 4) + 1));
                Printed& p = boxes[w - 1][c][i];
                fields >> p.size[0] >> p.size[1] >> p.size[2] >> p.speed;
                for (auto& row : p.rows) fields >> row[0] >> row[1] >> row[2];
            }
        }
        for (size_t n = 0; n < cases.size(); ++n)
        {
            const Case& c = cases[n];
            int number = int(n) + 1;
            float x = float(number * 10 - 110);
            EXPECT_EQ(text[0][number], text[1][number]) << c.what << ": the second world ended otherwise";
            std::vector<StandingBox> resting;
            for (size_t b = 0; b < c.rests.size(); ++b)
            {
                int i = int(b) + 1;
                const Rest& rest = c.rests[b];
                bool printed = boxes[0][number].count(i) > 0;
                EXPECT_EQ(printed, rest.height != Released) << c.what << ": box " << i;
                if (!printed) continue;
                const Printed& p = boxes[0][number][i];
                StandingBox standing = Standing(p);
                if (rest.height == Through)
                {
                    EXPECT_LT(standing.centre[1], -1) << c.what << ": box " << i << " did not fall through";
                    continue;
                }
                EXPECT_NEAR(standing.centre[1], rest.height, 0.01f) << c.what << ": box " << i;
                // A box that falls a unit onto another may slide a few hundredths as it lands, and
                // which case's box does changes with the other cases in the world (the solver's
                // passes run over all of them at once): 0.055 seen, where one pushed aside goes 0.5.
                if (!std::isnan(rest.dx))
                {
                    EXPECT_NEAR(standing.centre[0], x + rest.dx, 0.08f) << c.what << ": box " << i;
                    EXPECT_NEAR(standing.centre[2], rest.dz, 0.08f) << c.what << ": box " << i;
                }
                EXPECT_LT(p.speed, 0.05f) << c.what << ": box " << i << " still moves";
                EXPECT_GE(LowestCorner(standing), -0.01f) << c.what << ": box " << i << " lies in the floor";
                if (rest.hidden) continue;
                for (size_t o = 0; o < resting.size(); ++o)
                    EXPECT_LE(OverlapDepth(standing, resting[o]), 0.01f) << c.what << ": boxes " << i << " and another";
                resting.push_back(standing);
            }
        }
    }
}

// What holds sleeping boxes goes: they fall and rest on what is left. A stack's bottom box released,
// its shape taken away, made to pass through the others, hidden (it stays asleep where it rested,
// and the boxes above fall through it to the floor) or moved aside by a script; a static platform
// released, given a mass, or moved aside.
TEST(SleepingBodies, BoxesFallWhenWhatHoldsThemGoes)
{
    Play({
        {"the bottom box released", "stack(x, z)", "b[1]:Release() b[1] = nil", {2, 3}, {{Released}, {0.5f, 0, 0}, {1.5f, 0, 0}}},
        {"the bottom box's shape taken away", "stack(x, z)", "b[1]:SetShape(nil)", {2, 3}, {{Through}, {0.5f, 0, 0}, {1.5f, 0, 0}}},
        {"the bottom box of a type the others pass through", "stack(x, z)", "b[1]:SetCollisionType(9)", {2, 3},
         {{Through}, {0.5f, 0, 0}, {1.5f, 0, 0}}},
        {"the bottom box hidden (it stays where it rested)", "stack(x, z)", "b[1]:Hide()", {2, 3},
         {{0.5f, 0, 0, true}, {0.5f, 0, 0}, {1.5f, 0, 0}}},
        {"the bottom box moved aside", "stack(x, z)", "b[1]:SetPosition(x + 4, 0.5, z)", {1, 2, 3},
         {{0.5f, 4, 0}, {0.5f, 0, 0}, {1.5f, 0, 0}}},
        {"a static platform released", "{box(2, 0.5, 2, x, 3, z, 0), box(1, 1, 1, x, 3.75, z, 1)}", "b[1]:Release() b[1] = nil", {2},
         {{Released}, {0.5f, 0, 0}}},
        {"a static platform given a mass", "{box(2, 0.5, 2, x, 3, z, 0), box(1, 1, 1, x, 3.75, z, 1)}", "b[1]:SetMass(1)", {1, 2},
         {{0.25f, 0, 0}, {1, 0, 0}}},
        {"a static platform moved aside", "{box(2, 0.5, 2, x, 3, z, 0), box(1, 1, 1, x, 3.75, z, 1)}", "b[1]:SetPosition(x, 3, z + 4)", {2},
         {{3, 0, 4}, {0.5f, 0, 0}}},
    });
}

// A script moves, turns, reshapes or weighs a sleeping box: it wakes, and falls or is pushed out of
// the floor, and rests on it.
TEST(SleepingBodies, ABoxThatAScriptMovesWakes)
{
    const char* one = "{box(1, 1, 1, x, 0.5, z, 1)}";
    Play({
        {"placed in the air", one, "b[1]:SetPosition(x + 1, 6, z + 1)", {1}, {{0.5f, 1, 1}}},
        {"given a matrix in the air", one, "b[1]:SetMatrix(Mat4(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, 6, z)))", {1},
         {{0.5f, 0, 0}}},
        {"moved up", one, "b[1]:Move(0, 5, 0)", {1}, {{0.5f, 0, 0}}},
        {"turned to 30 degrees, an edge in the floor", one, "b[1]:SetRotation(30, 0, 0)", {1}, {{0.5f}}},
        {"turned by 30 degrees", one, "b[1]:Turn(0, 0, 30)", {1}, {{0.5f}}},
        {"given a shape twice as large", one, "local s = Shape:Box(0, 0, 0, 0, 0, 0, 2, 2, 2) b[1]:SetShape(s) s:Release() sizes[b[1]] = {2, 2, 2}",
         {1}, {{1, 0, 0}}},
        {"scaled twice as large", one, "b[1]:SetScale(2)", {1}, {{1, 0, 0}}},
        {"given another mass", one, "b[1]:SetMass(3)", {1}, {{0.5f, 0, 0}}},
    });
}

namespace
{
    // One scene a case, each at its own spot 10 apart along x above one floor (its top at 0), in one
    // world: the cases' boxes rest and fall asleep (200 frames), then each case's act, two frames,
    // and as many more as the run watches (300 unless it says), in which each case's watch runs
    // after every frame; then each case's finish.
    // Prints "CASE asleep BOOL" before the act and "CASE woken BOOL" two frames after it, and what
    // a case reports (report(c, key, value)) as "CASE KEY VALUE".
    struct Scene
    {
        const char* what;
        const char* make;     // Lua: function(x) giving the case's table of entities, its box as .box
        const char* act;      // Lua: function(t, x): the change, once they all sleep
        bool wakes;           // whether the box is awake two frames after it
        const char* watch;    // Lua: function(t, x, c, frame), after each frame watched
        const char* finish;   // Lua: function(t, x, c)
    };

    // The start of a game of scenes side by side: a world, boxes, frames and a report line.
    const std::string ScenesStart = R"(
print('---')
local world = World:Create()
)" + BoxMaker + R"(function frames(count)
    for _ = 1, count do
        Time:Step()
        world:Update()
    end
end
function report(c, key, value) print(c .. ' ' .. key .. ' ' .. tostring(value)) end
)";

    const std::string OneWorldScenes = ScenesStart + R"(cases = {}
CASES
box(240, 1, 40, 0, -0.5, 0, 0)
local made = {}
for c, case in ipairs(cases) do made[c] = case.make(c * 10 - 110) end
frames(200)
for c in ipairs(cases) do report(c, 'asleep', not made[c].box:Active()) end
for c, case in ipairs(cases) do case.act(made[c], c * 10 - 110) end
frames(2)
for c in ipairs(cases) do report(c, 'woken', made[c].box:Active()) end
for frame = 1, WATCHED do
    frames(1)
    for c, case in ipairs(cases) do case.watch(made[c], c * 10 - 110, c, frame) end
end
for c, case in ipairs(cases) do case.finish(made[c], c * 10 - 110, c) end
print('done')
)";

    // The values that a script's cases reported ("CASE KEY VALUE" lines), by case and key.
    std::vector<std::map<std::string, std::string>> Reports(const std::string& out, size_t cases)
    {
        std::vector<std::map<std::string, std::string>> reported(cases);
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            size_t c = 0;
            std::string key, value;
            if (!(fields >> c >> key >> value) || c < 1 || c > cases) continue;
            reported[c - 1][key] = value;
        }
        return reported;
    }

    // Runs the scenes; each case's reported values by key.
    std::vector<std::map<std::string, std::string>> PlayScenes(const std::vector<Scene>& scenes, int watched = 300,
                                                               const char* sandbox = "1")
    {
        std::string lines = "WATCHED = " + std::to_string(watched) + "\n";
        for (const Scene& s : scenes)
            lines += std::string("cases[#cases + 1] = {make = function(x) return ") + s.make + " end, act = function(t, x) " + s.act +
                     " end, watch = function(t, x, c, frame) " + s.watch + " end, finish = function(t, x, c) " + s.finish + " end}\n";
        std::string out;
        RunCases(OneWorldScenes, lines, out, sandbox);
        auto reported = Reports(out, scenes.size());
        for (size_t c = 0; c < scenes.size(); ++c)
        {
            EXPECT_EQ(reported[c]["asleep"], "true") << scenes[c].what << ": not asleep before the change";
            EXPECT_EQ(reported[c]["woken"], scenes[c].wakes ? "true" : "false") << scenes[c].what << ": awake after it";
        }
        return reported;
    }

    float Number(std::map<std::string, std::string>& values, const char* key)
    {
        return values.count(key) ? std::stof(values[key]) : std::numeric_limits<float>::quiet_NaN();
    }

    // A box hanging from a ball joint 1.5 above its centre, below a static anchor whose centre is 1
    // to the side of the joint.
    const char* const HangingBox = "(function(t) t.joint = Joint:Ball(x + 1, 5.5, 0, t.box, t.anchor) return t end)"
                                   "({anchor = box(1, 0.5, 1, x, 6, 0, 0), box = box(1, 1, 1, x + 1, 4, 0, 1)})";
}

// A box hangs asleep from a ball joint below a static anchor (the joint 1.5 above the box's centre,
// 1 to the side of the anchor's). What holds it goes, or the anchor is turned, moved, hidden or
// loses its shape: it wakes, however far its box lies from the change. Released, it falls and rests
// on the floor; turned or moved, the joint's point moves and the box follows it; otherwise the
// joint holds it where it hung. Each reports the farthest the box went from where it hung and
// where it ended.
TEST(SleepingBodies, WhatAJointHoldsWakes)
{
    const char* watch = "if frame == 1 then t.start = t.box:GetPosition(true) t.far = 0 end "
                        "t.far = math.max(t.far, (t.box:GetPosition(true) - t.start):Length())";
    const char* finish = "report(c, 'far', t.far) report(c, 'y', t.box:GetPosition(true).y) report(c, 'awake', t.box:Active())";
    // Where the box ends: on the floor, at rest; hanging from the joint where it moved; or hanging
    // where it was (woken, the joint holding it still).
    enum End
    {
        Falls,
        Follows,
        Stays
    };
    struct Case
    {
        const char* what;
        const char* act;
        End end;
    };
    const Case cases[] = {
        {"the anchor released", "t.anchor:Release() t.anchor = nil", Falls},
        {"the joint released", "t.joint:Release() t.joint = nil", Falls},
        {"the static anchor turned 90 degrees", "t.anchor:SetRotation(0, 0, 90)", Follows},
        {"the static anchor moved", "t.anchor:SetPosition(x, 6, 2)", Follows},
        {"the anchor's shape taken away", "t.anchor:SetShape(nil)", Stays},
        {"the anchor hidden", "t.anchor:Hide()", Stays},
    };
    std::vector<Scene> scenes;
    for (const Case& c : cases) scenes.push_back({c.what, HangingBox, c.act, true, watch, finish});
    auto reported = PlayScenes(scenes);
    for (size_t c = 0; c < scenes.size(); ++c)
    {
        float far = Number(reported[c], "far"), y = Number(reported[c], "y");
        if (cases[c].end == Stays)
        {
            EXPECT_LT(far, 0.05f) << cases[c].what << ": the box left where it hung";
            continue;
        }
        EXPECT_GT(far, 0.5f) << cases[c].what << ": the box stayed where it hung";
        if (cases[c].end == Falls)
        {
            EXPECT_NEAR(y, 0.5f, 0.01f) << cases[c].what << ": the box does not rest on the floor";
            EXPECT_EQ(reported[c]["awake"], "false") << cases[c].what << ": still awake on the floor";
        }
        else
        {
            EXPECT_GT(y, 2.0f) << cases[c].what << ": the box fell off its joint";
        }
    }
}

// The hidden-body rules, with the script sandbox off and on (the player's default): a body's hide and
// show run the same engine calls either way, but the game's scripts load otherwise.
class HiddenBodies : public testing::TestWithParam<const char*>
{
};

// A box hidden at rest stays where it rests, asleep, for the five seconds it is hidden (hiding woke
// it, and it fell for good), and shown it wakes and rests there again. One hidden while it falls goes
// on falling, through the floor, as before; so does one shown at rest, then thrown up and hidden at
// the top of its throw, still for a moment but moving since it was shown.
TEST_P(HiddenBodies, AHiddenBodyRestsUntilShown)
{
    const char* one = "{box = box(1, 1, 1, x, 0.5, 0, 1)}";
    std::vector<Scene> scenes = {
        {"hidden at rest, shown five seconds later", one, "t.box:Hide()", false,
         "if frame == 280 then report(c, 'hiddeny', t.box:GetPosition(true).y) report(c, 'hiddenawake', t.box:Active()) t.box:Show() "
         "elseif frame == 282 then report(c, 'shownawake', t.box:Active()) end",
         "report(c, 'y', t.box:GetPosition(true).y)"},
        {"hidden while it falls", one, "t.box:SetPosition(x, 6, 0) frames(10) t.box:Hide() t.y = t.box:GetPosition(true).y", true,
         "if frame == 120 then report(c, 'dropped', t.y - t.box:GetPosition(true).y) end", "report(c, 'y', t.box:GetPosition(true).y)"},
        // Thrown up at 5 under a gravity of 25, it stops at the top of its throw twelve steps later.
        {"shown at rest, thrown up, hidden at the top of its throw", one, "", false,
         "if frame == 1 then t.box:Hide() elseif frame == 2 then t.box:Show() elseif frame == 3 then t.box:SetVelocity(Vec3(0, 5, 0)) "
         "elseif not t.y and t.box:GetVelocity().y < 0.01 then t.box:Hide() t.y = t.box:GetPosition(true).y "
         "elseif frame == 100 then report(c, 'dropped', t.y - t.box:GetPosition(true).y) end",
         "report(c, 'y', t.box:GetPosition(true).y)"},
    };
    auto reported = PlayScenes(scenes, 300, GetParam());
    auto& shown = reported[0];
    EXPECT_NEAR(Number(shown, "hiddeny"), 0.5f, 0.01f) << "the hidden box left where it rested";
    EXPECT_EQ(shown["hiddenawake"], "false") << "the hidden box woke";
    EXPECT_EQ(shown["shownawake"], "true") << "the box did not wake when shown";
    EXPECT_NEAR(Number(shown, "y"), 0.5f, 0.01f) << "the shown box does not rest where it was";
    for (size_t c : {1, 2})
    {
        auto& falling = reported[c];
        EXPECT_GT(Number(falling, "dropped"), 5.0f) << scenes[c].what << ": the box stopped";
        EXPECT_LT(Number(falling, "y"), -1.0f) << scenes[c].what << ": the box did not pass through the floor";
    }
}

// A box at rest hidden and shown on alternate frames, a thousand frames, stays where it rests: a box
// just shown is awake, and counted as moving it fell a little through the floor at each hide.
TEST_P(HiddenBodies, HiddenAndShownOnAlternateFrames)
{
    auto reported = PlayScenes({{"hidden and shown on alternate frames", "{box = box(1, 1, 1, x, 0.5, 0, 1)}", "", false,
                                 "t.low = math.min(t.low or 1, t.box:GetPosition(true).y) "
                                 "if frame % 2 == 1 then t.box:Hide() else t.box:Show() end",
                                 "report(c, 'low', t.low) report(c, 'y', t.box:GetPosition(true).y)"}},
                               1000, GetParam());
    EXPECT_GT(Number(reported[0], "low"), 0.498f) << "the box sank";
    EXPECT_NEAR(Number(reported[0], "y"), 0.5f, 0.002f) << "the box does not rest where it was";
}

// A box at rest is hidden for two seconds and shown; in the frame it is hidden, something is done to
// it or to what holds it. Hidden, it stays where it rested, asleep and still, whatever woke it (it fell
// for good), and its joint gives it no speed (it gathered some and lurched with it when shown); a
// velocity or a force given to it waits for its show. Shown, it stays where it rested, or it takes
// what waited and rises, or falls where its anchor has gone, and lands on the floor.
TEST_P(HiddenBodies, AHiddenRestingBodyWaitsForItsShow)
{
    const char* one = "{box = box(1, 1, 1, x, 0.5, 0, 1)}";
    const char* onbox = "{box = box(1, 1, 1, x, 0.5, 0, 1), top = box(1, 1, 1, x, 1.5, 0, 1)}";
    const char* beside = "(function(t) t.joint = Joint:Ball(x + 0.5, 0.5, 0, t.box, t.other) return t end)"
                         "({box = box(1, 1, 1, x, 0.5, 0, 1), other = box(1, 1, 1, x + 1, 0.5, 0, 1)})";
    enum Shown
    {
        StaysPut,
        Lands,
        RisesAndLands
    };
    struct Case
    {
        const char* what;
        const char* make;
        const char* act;      // after Hide(), or with it
        const char* pushing;  // what is done after each of the first 60 frames
        Shown shown;
    };
    const Case cases[] = {
        {"hidden, then the box resting on it released", onbox, "t.box:Hide() t.top:Release() t.top = nil", "", StaysPut},
        {"the box resting on it released, then hidden", onbox, "t.top:Release() t.top = nil t.box:Hide()", "", StaysPut},
        {"hidden, then the box jointed to it released", beside, "t.box:Hide() t.other:Release() t.other = nil", "", StaysPut},
        {"hanging, hidden, then its static anchor released", HangingBox, "t.box:Hide() t.anchor:Release() t.anchor = nil", "", Lands},
        {"hidden and given a velocity up", one, "t.box:Hide() t.box:SetVelocity(Vec3(0, 10, 0))", "", RisesAndLands},
        {"hidden and given a force up", one, "t.box:Hide() t.box:AddForce(0, 2000, 0)", "", RisesAndLands},
        {"hidden, then the box jointed to it pushed for a second", beside, "t.box:Hide()", "t.other:AddForce(0, 0, 30)", StaysPut},
    };
    const char* watch = "local p = t.box:GetPosition(true) t.far = math.max(t.far, (p - t.rest):Length()) "
                        "if frame <= 60 then t.push() end "
                        "if frame == 120 then report(c, 'hiddenfar', t.far) report(c, 'hiddenspeed', t.box:GetVelocity():Length()) "
                        "report(c, 'hiddenawake', t.box:Active()) t.box:Show() t.far = 0 t.high = p.y "
                        "elseif frame > 120 then t.high = math.max(t.high, p.y) end";
    const char* finish = "report(c, 'shownfar', t.far) report(c, 'high', t.high) report(c, 'y', t.box:GetPosition(true).y) "
                         "report(c, 'speed', t.box:GetVelocity():Length())";
    std::vector<std::string> acts;
    for (const Case& c : cases)
        acts.push_back(std::string("t.rest = t.box:GetPosition(true) t.far = 0 t.push = function() ") + c.pushing + " end " + c.act);
    std::vector<Scene> scenes;
    for (size_t c = 0; c < acts.size(); ++c) scenes.push_back({cases[c].what, cases[c].make, acts[c].c_str(), false, watch, finish});
    auto reported = PlayScenes(scenes, 480, GetParam());
    for (size_t c = 0; c < scenes.size(); ++c)
    {
        auto& values = reported[c];
        const char* what = cases[c].what;
        EXPECT_LT(Number(values, "hiddenfar"), 0.01f) << what << ": the hidden box left where it rested";
        EXPECT_LT(Number(values, "hiddenspeed"), 0.01f) << what << ": the hidden box gathered speed";
        EXPECT_EQ(values["hiddenawake"], "false") << what << ": the hidden box woke";
        if (cases[c].shown == StaysPut)
        {
            EXPECT_LT(Number(values, "shownfar"), 0.05f) << what << ": the shown box left where it rested";
            continue;
        }
        if (cases[c].shown == RisesAndLands)
        {
            EXPECT_GT(Number(values, "high"), 2.0f) << what << ": what waited did not move the shown box";
        }
        EXPECT_NEAR(Number(values, "y"), 0.5f, 0.01f) << what << ": the shown box does not rest on the floor";
        EXPECT_LT(Number(values, "speed"), 0.05f) << what << ": the shown box still moves";
    }
}

namespace
{
    // Unit boxes that are hidden before their first step, each made at its own spot 10 apart along x,
    // at a height of 3 above one floor (its top at 0), all before the world's first update: they are
    // watched for two seconds (120 frames), then shown, and watched for four more.
    // Prints "CASE madey Y" as each is made, then "CASE KEY VALUE": the farthest it went from where it
    // was made while hidden ("hiddenfar"), and where it ended ("y", "across": how far it ended from
    // where it was made across the floor) and its speed.
    const std::string FirstStepScenes = ScenesStart + R"(-- A unit box's shape given to the entity, and a unit box at x, 3, 0 under the parent (none: in
-- the world), given its shape, place and mass as scripts give them.
function shape(e) local s = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1) e:SetShape(s) s:Release() return e end
function unit(parent, x) local e = shape(Model:Box(parent)) e:SetPosition(x, 3, 0, true) e:SetMass(1) return e end
cases = {}
CASES
box(240, 1, 40, 0, -0.5, 0, 0)
local made = {}
for c, make in ipairs(cases) do
    local t = make(c * 10 - 110)
    t.shown = t.shown or t.box
    t.made = t.box:GetPosition(true)
    t.far = 0
    made[c] = t
    report(c, 'madey', t.made.y)
end
for _ = 1, 120 do
    frames(1)
    for _, t in ipairs(made) do t.far = math.max(t.far, (t.box:GetPosition(true) - t.made):Length()) end
end
for c, t in ipairs(made) do report(c, 'hiddenfar', t.far) t.shown:Show() end
frames(240)
for c, t in ipairs(made) do
    local p = t.box:GetPosition(true)
    report(c, 'y', p.y)
    report(c, 'across', math.sqrt((p.x - t.made.x) ^ 2 + (p.z - t.made.z) ^ 2))
    report(c, 'speed', t.box:GetVelocity():Length())
end
print('done')
)";

    // A pivot record of a unit box of mass 1 at x, y, 0, a prop as a script's box is.
    MapEntity RecordedBox(int index, const std::string& name, float x, float y)
    {
        MapEntity e;
        e.index = index;
        e.name = name;
        e.position[0] = x;
        e.position[1] = y;
        e.mass = 1;
        e.shapetype = 1;
        e.collisiontype = 1;
        return e;
    }

    // A map of one hidden box at x, 3, 0.
    MapLayout HiddenRecord(float x)
    {
        MapLayout map;
        map.entities.push_back(RecordedBox(0, "hiddenrecord", x, 3));
        map.entities[0].hidden = 1;
        return map;
    }

    // A map of a hidden pivot at x, 0, 0 holding a box 3 above it.
    MapLayout HeldRecord(float x)
    {
        MapLayout map;
        MapEntity holder;
        holder.name = "hiddenholder";
        holder.position[0] = x;
        holder.hidden = 1;
        holder.kids.push_back(RecordedBox(1, "heldrecord", 0, 3));
        map.entities.push_back(holder);
        return map;
    }
}

// A body hidden before its first step rests where it was made until it is shown, then falls and
// lands on the floor, however it came to be hidden so: made and hidden (the reference); made under a
// hidden parent, or put under one, or its parent hidden after it was made; hidden before its mass or
// its shape was given; a copy or an instance of a hidden box or of a hidden family, or the copy of a
// hidden kid; a character made a rigid body while hidden; read hidden, or under a hidden parent,
// from a map, or as a hidden prefab's root. It fell through everything, collisionless, wherever it
// became a moving body after its hide.
TEST_P(HiddenBodies, ABodyHiddenBeforeItsFirstStepRestsWhereItWasMade)
{
    struct Case
    {
        const char* what;
        // Lua: the body of function(x) giving {box = the body's entity, shown = what to show, the box
        // where nil}; the box stands at x, 3, 0.
        const char* make;
        // A map or prefab that the make loads, its box at the case's spot.
        const char* file = nullptr;
        MapLayout (*layout)(float x) = nullptr;
    };
    const Case cases[] = {
        {"made and hidden", "local b = unit(nil, x) b:Hide() return {box = b}"},
        {"made under a hidden parent", "local p = Pivot:Create() p:Hide() return {box = unit(p, x), shown = p}"},
        {"made under a hidden parent, its mass before its shape",
         "local p = Pivot:Create() p:Hide() local b = Model:Box(p) b:SetPosition(x, 3, 0, true) b:SetMass(1) shape(b) "
         "return {box = b, shown = p}"},
        {"made under a hidden parent, with a centre of mass and inertia",
         "local p = Pivot:Create() p:Hide() local b = shape(Model:Box(p)) b:SetPosition(x, 3, 0, true) "
         "b:SetMass(1, 0, 0, 0, 1, 1, 1) return {box = b, shown = p}"},
        {"its parent hidden after it was made", "local p = Pivot:Create() local b = unit(p, x) p:Hide() return {box = b, shown = p}"},
        {"put under a hidden parent", "local p = Pivot:Create() p:Hide() local b = unit(nil, x) b:SetParent(p, true) return {box = b, shown = p}"},
        {"given its shape, hidden, then its mass",
         "local b = shape(Model:Box()) b:SetPosition(x, 3, 0, true) b:Hide() b:SetMass(1) return {box = b}"},
        {"given its mass, hidden, then its shape",
         "local b = Model:Box() b:SetPosition(x, 3, 0, true) b:SetMass(1) b:Hide() shape(b) return {box = b}"},
        {"a copy of a hidden box", "local b = unit(nil, x) b:Hide() return {box = b:Copy()}"},
        {"an instance of a hidden box", "local b = unit(nil, x) b:Hide() return {box = b:Instance()}"},
        {"the kid of a copy of a hidden family",
         "local p = Pivot:Create() unit(p, x) p:Hide() local c = p:Copy(true) return {box = c:GetChild(0), shown = c}"},
        {"the kid of an instance of a hidden family",
         "local p = Pivot:Create() unit(p, x) p:Hide() local c = p:Instance(true) return {box = c:GetChild(0), shown = c}"},
        {"the copy of a hidden kid", "local p = Pivot:Create() unit(p, x):Hide() local c = p:Copy(true) return {box = c:GetChild(0)}"},
        {"a character, hidden, then made a rigid body",
         "local b = unit(nil, x) b:SetPhysicsMode(2) b:Hide() b:SetPhysicsMode(1) return {box = b}"},
        {"read hidden from a map", "Map:Load('Maps/hiddenrecord.map') return {box = world:FindEntity('hiddenrecord')}",
         "Maps/hiddenrecord.map", HiddenRecord},
        {"read from a map under a hidden parent",
         "Map:Load('Maps/heldrecord.map') return {box = world:FindEntity('heldrecord'), shown = world:FindEntity('hiddenholder')}",
         "Maps/heldrecord.map", HeldRecord},
        {"the root of a hidden prefab", "return {box = Prefab:Load('Prefabs/hidden.pfb')}", "Prefabs/hidden.pfb", HiddenRecord},
    };
    std::string lines;
    std::map<std::string, std::string> files;
    for (size_t c = 0; c < std::size(cases); ++c)
    {
        lines += std::string("cases[#cases + 1] = function(x) ") + cases[c].make + " end\n";
        if (cases[c].file) files[cases[c].file] = MapFileBytes(cases[c].layout(float((c + 1) * 10) - 110));
    }
    std::string out;
    if (!RunCases(FirstStepScenes, lines, out, GetParam(), files)) return;
    auto reported = Reports(out, std::size(cases));
    for (size_t c = 0; c < std::size(cases); ++c)
    {
        auto& values = reported[c];
        const char* what = cases[c].what;
        EXPECT_NEAR(Number(values, "madey"), 3.0f, 0.01f) << what << ": not made at its height";
        EXPECT_LT(Number(values, "hiddenfar"), 0.01f) << what << ": the hidden box left where it was made";
        EXPECT_NEAR(Number(values, "y"), 0.5f, 0.01f) << what << ": the shown box does not rest on the floor";
        EXPECT_LT(Number(values, "across"), 0.05f) << what << ": the shown box did not land where it was made";
        EXPECT_LT(Number(values, "speed"), 0.05f) << what << ": the shown box still moves";
    }
}

INSTANTIATE_TEST_SUITE_P(Sandbox, HiddenBodies, testing::Values("0", "1"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string("Sandbox") + info.param; });
