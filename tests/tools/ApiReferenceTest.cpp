// tools/apireference.lua, which writes the script API reference from the binding's packages at
// build time: the reference of the real packages names exactly what the player's binding holds, a
// package shows its rows as scripts call them, and a row it cannot read fails with file and line.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace MorvantisTest;

namespace
{
    // Splits text at line breaks and drops the empty lines, so the size of the result counts lines
    // with content. Where a line's neighbour matters, as in EveryRowShowsItsMeaning, the text has
    // to be split without this helper, because a dropped blank line would make two separate lines
    // look adjacent.
    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    // Runs the generator as a program of its own, so a failure comes back as an exit status and
    // output for the caller to check. The callers pass an outdir they have not created; a
    // successful run has to make it before it writes there.
    RunResult Generate(const std::string& package, const std::string& outdir)
    {
        return RunProgram({MORVANTIS_LUA, SourcePath("tools/apireference.lua"), package, outdir}, "/tmp");
    }
}

// Every name the reference lists is in the running binding's class tables, and every name there is
// in the reference, or is a constant the class answers for one of its bases.
TEST(ApiReference, NamesWhatTheBindingHolds)
{
    // The reference is a folder written by the build. Its names.txt holds one dotted name a line,
    // in the same spelling that the script below prints, so the two sets can be compared as plain
    // strings.
    std::string reference = MORVANTIS_API_REFERENCE;
    std::set<std::string> listed;
    for (const std::string& name : Lines(ReadFile(reference + "/names.txt"))) listed.insert(name);
    std::map<std::string, std::string> bases;
    // A line is a class and, after one blank, its base: "Thing Object" gives bases["Thing"] =
    // "Object". A class without a base has no blank; substr up to npos then takes the whole line,
    // and its base is the empty string, which ends the walk up the bases further down.
    for (const std::string& line : Lines(ReadFile(reference + "/classes.txt")))
    {
        size_t blank = line.find(' ');
        bases[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    // The loops below pass without a check when their set is empty, so a truncated or unread file
    // must stop the test here. These are floors, not exact counts: new classes and rows don't
    // touch them.
    ASSERT_GT(listed.size(), 1000u);
    ASSERT_GT(bases.size(), 50u);

    GameRun run;
    // Prints what the binding holds, after a "---" line. A global table counts as a class when it
    // has a "__call" of its own. Its string keys are printed as members, except those starting
    // with "__" and the three bookkeeping tables; the keys of ".get", where variables and
    // constants sit, follow. A key that starts with a dot itself gives two dots: ".call" of Thing
    // is printed as "Thing..call", as in names.txt.
    run.Script(R"(
print("---")
local skip = {[".get"] = true, [".set"] = true, [".collector"] = true}
for name, class in pairs(_G) do
    if type(name) == "string" and type(class) == "table" and rawget(class, "__call") then
        print("class " .. name)
        for key in pairs(class) do
            if type(key) == "string" and not skip[key] and not key:match("^__") then print(name .. "." .. key) end
        end
        for key in pairs(rawget(class, ".get") or {}) do print(name .. "." .. key) end
    end
end
print("import " .. type(import))
)");
    RunResult r = run.Run();
    ASSERT_EQ(r.status, 0) << r.output;
    // Whatever the game printed before the marker is cut off with the marker, whose four
    // characters are the three dashes and the line break.
    std::string output = r.output.substr(r.output.find("---\n") + 4);
    std::set<std::string> live, classes;
    for (const std::string& line : Lines(output))
    {
        // "class " is six characters long, so substr(6) leaves the bare name. A member has a dot
        // and no blank; that test keeps "import function" and ordinary messages with blanks in
        // them out of the set.
        if (line.rfind("class ", 0) == 0) classes.insert(line.substr(6));
        else if (line.find('.') != std::string::npos && line.find(' ') == std::string::npos) live.insert(line);
    }
    EXPECT_NE(output.find("import function"), std::string::npos);
    // The classes are compared in both directions, one expectation a name, so a failure names the
    // class and the side that lacks it. This comes before the loop over live, whose bases[...]
    // lookups can add empty entries to the map.
    for (const auto& [name, base] : bases) EXPECT_EQ(classes.count(name), 1u) << "class " << name << " is not in the binding";
    for (const std::string& name : classes) EXPECT_EQ(bases.count(name), 1u) << "class " << name << " is not in the reference";
    for (const std::string& name : listed)
    {
        if (name == "import") continue;   // a global function, seen above
        EXPECT_EQ(live.count(name), 1u) << name << " is in the reference, not in the binding";
    }
    for (const std::string& name : live)
    {
        if (listed.count(name)) continue;
        // The first dot separates class and key, so "Thing..call" splits into "Thing" and ".call".
        // With the base Object the loop then looks for "Object..call" in the reference and goes on
        // from base to base until it finds the key or reaches a class without a base.
        std::string klass = name.substr(0, name.find('.')), key = name.substr(name.find('.') + 1);
        bool inherited = false;
        for (std::string base = bases[klass]; !base.empty() && !inherited; base = bases[base])
            inherited = listed.count(base + "." + key) > 0;
        EXPECT_TRUE(inherited) << name << " is in the binding, not in the reference";
    }
}

// A reader looking for a subsystem's class finds it in that subsystem's section of the index, and
// on that section's page: the drivers most of all, which all derive from one base.
TEST(ApiReference, ListsEachClassUnderItsSubsystem)
{
    std::string reference = MORVANTIS_API_REFERENCE;
    std::string index = ReadFile(reference + "/README.md");
    // Each class of the index, by the section that lists it.
    std::map<std::string, std::string> sectionof;
    // The search starts at the Packages heading, so list rows earlier in the index, such as those
    // of the global functions, are not taken for sections.
    for (const std::string& line : Lines(index.substr(index.find("## Packages\n"))))
    {
        if (line.rfind("- [", 0) != 0) continue;
        // In "- [Things](Things.md): [Object](Things.md#object), [Thing](...)" the section starts
        // at 3 and ends before the "]" at 9: "Things".
        std::string section = line.substr(3, line.find(']') - 3);
        // The first class follows ": [" and the others ", [", both three characters long. In the
        // line above, ": [" is at 21 and the next "]" at 30, so the name is the 30 - 21 - 3 = 6
        // characters from 24: "Object".
        for (size_t at = line.find(": ["); at != std::string::npos; at = line.find(", [", at + 1))
            sectionof[line.substr(at + 3, line.find(']', at) - at - 3)] = section;
    }
    struct Case
    {
        const char* klass;
        // The sections that are right for the class; being listed under one of them is enough.
        // NetworkDriver may stand under either of two.
        std::set<std::string> sections;
    } cases[] = {
        {"PhysicsDriver", {"Physics"}},
        {"NewtonDynamicsPhysicsDriver", {"Physics"}},
        {"NetworkDriver", {"Network", "Host"}},
        {"SoundDriver", {"Audio"}},
        {"OpenALSoundDriver", {"Audio"}},
        {"GraphicsDriver", {"Render"}},
        {"Shape", {"Physics"}},
        {"Interpreter", {"Host"}},
    };
    for (const Case& c : cases)
    {
        // This has to stop the test: for a class that is not there, sectionof[...] would insert an
        // empty section, and the page looked up next would have no name.
        ASSERT_TRUE(sectionof.count(c.klass)) << c.klass << " is not in the index";
        const std::string& section = sectionof[c.klass];
        EXPECT_TRUE(c.sections.count(section)) << c.klass << " is listed under " << section;
        // The line breaks on both sides make this match a whole heading: "## Shape" is not found
        // in a longer class name that starts the same way, nor in a deeper "### Shape".
        EXPECT_NE(ReadFile(reference + "/" + section + ".md").find("\n## " + std::string(c.klass) + "\n"), std::string::npos)
            << c.klass << " is not on the page of " << section;
    }
    // The sound package holds sounds, sources and their driver, and the device only.
    for (const auto& [klass, section] : sectionof)
    {
        // The table above asks whether chosen classes are in the right place; this loop asks the
        // opposite, whether something foreign has got in. Drivers are accepted by a part of their
        // name, so another class with SoundDriver in its name passes without a change here.
        if (section != "Audio") continue;
        EXPECT_TRUE(klass == "Sound" || klass == "Source" || klass == "Device" || klass.find("SoundDriver") != std::string::npos)
            << klass << " is listed under Audio";
    }
}

// A small package with the forms tolua++ reads: what each row shows, its meaning under it.
TEST(ApiReference, ShowsRowsAsScriptsCallThem)
{
    TempFolder folder;
    // The top package supplies what belongs to no class: a define that becomes a constant, and a
    // function whose name after the "@" is the one scripts call. Its $[ block contains text that
    // looks like a class, to show that the generator steps over Lua code.
    WriteFile(folder / "binding.pkg", R"(// The test binding.
$#include "binding/BindingSupport.h"
$pfile "Things.pkg"
$[
-- Lua for the generator, not rows: class Nothing { };
$]
#define THING_COUNT 3  // How many things there are

bool Import @ import(const std::string& path);  /* Runs the file once; replaced in binding/ScriptChecks.cpp */
)");
    // Each row here has its counterpart in the expectations below, so a changed row needs its
    // expected text changed too. The order matters in places: the opening comment is the package's
    // text and is kept apart from the first class's summary, and "Sizes." stands above a constant
    // so that it could be mistaken for its meaning.
    WriteFile(folder / "Things.pkg", R"(// Things and their parts.
$#include "things/Thing.h"

// What everything derives from.
class Object
{
    virtual long Release();  // Drops one reference; replaced in binding/ScriptOwnership.cpp
};

// A thing in the world,
// made by scripts.
class Thing : public Object
{
    Vec3 position;  // Where it stands
    float weights[4];  // Its weights
    static std::string Name;  // The name of all things
    // Sizes.
    static const int Big;  // A big thing
    static const int Small @ Tiny;  // A small thing
    tolua_readonly int count;  // How many parts it has
    Thing(float size = 1);  // A thing of that size
    static tolua_newref Thing* Create(Thing* parent = NULL, int flags = Thing::Big);  // A new thing; yours to release
    static tolua_newref Thing* Load(const std::string& path);  // The thing in the file; yours to release
    virtual Thing* GetParent();  // lent, not the caller's
    static std::string Replace(const std::string& text, std::string kept, const char* name);  // Replaces
    static double Sin(double& angle);  // The sine of angle
    tolua_outside void Read(lua_State* L, void* buffer, int size);  // Reads size bytes
    virtual void SetWeights(const std::vector<float>& weights);  // Sets the weights
    Vec3 operator+(const Vec3& v);  // The sum
    float& operator[](int index);  // A weight, 0 to 3
    virtual bool Pick(const Vec3& p0,
                      Vec3& out, bool closest = false) const;  // Whether a ray hits it
    void SetColor(float r, float g, float b);  // Paints it
    void SetColor(float r, float g, float b);
};

// A vector.
class Vec3 : public Object
{
    float x;  // Across
    float x @ r;  // Across, as red
};
)");
    // Naming the top package is enough: Things.pkg is reached through its $pfile line and found in
    // the same folder.
    RunResult r = Generate(folder / "binding.pkg", folder / "out");
    ASSERT_EQ(r.status, 0) << r.output;
    // Global functions and constants are shown in the index, the members of classes on the page
    // named after their package, so the two lists of expectations search different files.
    std::string index = ReadFile(folder / "out/README.md"), things = ReadFile(folder / "out/Things.md");
    // The two blanks at the end of a row are a Markdown line break; the meaning follows on a line
    // indented by two. EveryRowShowsItsMeaning relies on the same layout.
    for (const char* expected : {
             "- [Things](Things.md): [Object](Things.md#object), [Thing](Things.md#thing), [Vec3](Things.md#vec3)\n",
             "- `import`(path: string) → boolean, then `path` handed back  \n  Runs the file once\n",
             "- `THING_COUNT` = 3  \n  How many things there are\n"})
        EXPECT_NE(index.find(expected), std::string::npos) << expected << "\nin\n" << index;
    // "Nothing" occurs solely in the Lua block of binding.pkg, so finding it would mean that the
    // block was read as rows.
    EXPECT_EQ(index.find("Nothing"), std::string::npos);
    // Among these rows are the extra results of reference parameters. A const std::string& or a
    // double& comes back after the function's own result, but a std::string by value and a const
    // char* do not: Replace takes three strings and hands back text alone. An object reference
    // such as Vec3& is not handed back either, as Pick shows.
    for (const char* expected : {
             "# Package Things\n",
             "Things and their parts.\n",
             // The summary, then the base; a heading inside the class is no row's meaning.
             "## Thing\n\nA thing in the world, made by scripts.\n\nDerives from [`Object`](#object).\n\n",
             "**Constants** (numbers, read-only)\n\n- `Thing.Big`  \n  A big thing\n- `Thing.Tiny`  \n  A small thing\n\n",
             "- `thing.position`: [`Vec3`](#vec3) (a view into the object: changing its fields changes the object)  \n  Where it stands\n",
             "- `thing.weights`: number, an array indexed 0 to 3  \n  Its weights\n",
             "- `Thing.Name`: string (of the class)  \n",
             "- `thing.count`: number, read-only  \n",
             "- `Thing`(size: number = `1`) → [`Thing`](#thing)  \n",
             "- `Thing:Create`(parent: [`Thing`](#thing) or nil = `nil`, flags: number = `Thing.Big`) → [`Thing`](#thing) or nil; "
             "**returns a new reference**, which the script releases  \n  A new thing; yours to release\n",
             "- `Thing:Load`(path: string) → [`Thing`](#thing) or nil, then `path` handed back; **returns a new reference**, which the "
             "script releases  \n",
             "- `thing:GetParent`() → [`Thing`](#thing) or nil  \n  lent, not the caller's\n",
             "- `Thing:Replace`(text: string, kept: string, name: string) → string, then `text` handed back  \n",
             "- `Thing:Sin`(angle: number) → number, then `angle` handed back  \n",
             // The calling state is tolua++'s own, not an argument.
             "- `thing:Read`(buffer: userdata, size: number)  \n",
             "- `thing:SetWeights`(weights: `std::vector<float>`)  \n",
             "- `a + b` with v: [`Vec3`](#vec3) → [`Vec3`](#vec3) (a copy that Lua collects)  \n  The sum\n",
             "- `a[i]` and `a[i] = value` with index: number → number  \n",
             // A row over two lines: its meaning ends its last.
             "- `thing:Pick`(p0: [`Vec3`](#vec3), out: [`Vec3`](#vec3), closest: boolean = `false`) → boolean  \n  Whether a ray hits it\n",
             "- `vec3.r`: number (the field `x` under another name)  \n  Across, as red\n",
             // The wrapper's file is a note for developers.
             "- `object:Release`() → number  \n  Drops one reference\n"})
        EXPECT_NE(things.find(expected), std::string::npos) << expected << "\nin\n" << things;
    // The note on the wrapper's file has to go while the words before it stay: "Drops one
    // reference; replaced in ..." is expected above as "Drops one reference".
    EXPECT_EQ(things.find("replaced in"), std::string::npos) << things;
    EXPECT_EQ(things.find("Sizes."), std::string::npos) << things;
    // A row that a package registers twice is shown once.
    size_t color = things.find("`thing:SetColor`");
    // The position must be valid before the next search starts one past it; from there, a second
    // hit would be the repeated registration. The repeat has no comment of its own and is still
    // accepted, because its words are the same as the first row's.
    ASSERT_NE(color, std::string::npos) << things;
    EXPECT_EQ(things.find("`thing:SetColor`", color + 1), std::string::npos) << things;
    std::string names = ReadFile(folder / "out/names.txt");
    // One row can stand for several names in the binding: the constructor for new, new_local and
    // .call, operator[] for .geti and .seti. A renamed member is listed under its new name. The
    // line break after each name keeps "Thing.new" from being found inside "Thing.new_local".
    for (const char* name : {"Thing.new\n", "Thing.new_local\n", "Thing..call\n", "Thing..add\n", "Thing..geti\n", "Thing..seti\n",
                             "Thing.Tiny\n", "Vec3.r\n", "import\n", "THING_COUNT\n"})
        EXPECT_NE(names.find(name), std::string::npos) << name << " in\n" << names;
}

// A row the generator cannot read stops it with the package's path and the row's line.
TEST(ApiReference, AnUnreadableRowFailsWithItsFileAndLine)
{
    struct Case
    {
        const char* what;
        const char* row;            // from line 3, inside a class
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"no semicolon", "    virtual void Show()\n    virtual void Hide();", 4, "is a \";\" missing"},
        {"unclosed parameters", "    virtual void Show(int x;", 3, "\"(\" without \")\""},
        {"no name", "    virtual void (int x);", 3, "without a result type or a name"},
        {"a mark on a number", "    static tolua_newref int Count();", 3, "tolua_newref marks a function whose result is an object pointer"},
        {"a mark after the type", "    static Thing* tolua_newref Create();", 3, "belongs before it"},
        {"an unknown directive", "$frobnicate \"x\"", 3, "unknown directive \"$frobnicate\""},
        {"a header", "$cfile \"thing.h\"", 3, "from a C header"},
        {"a missing package", "$pfile \"Missing.pkg\"", 3, "cannot open the package"},
        {"an open comment", "    /* never closed", 3, "without \"*/\""},
        {"an unknown base", "};\nclass Other : public Missing\n{", 4, "derives from Missing"},
        {"a stray word", "    virtual void Show() override;", 3, "cannot read \"override\""},
        {"a class left open", "    virtual void Show();\n", 1, "class Thing without its closing \"}\""},
    };
    for (const Case& c : cases)
    {
        // A new folder for each case, so nothing a former run wrote can be taken for this one's.
        TempFolder folder;
        WriteFile(folder / "binding.pkg", "$pfile \"Things.pkg\"\n");
        // The closing brace is added to the row, except where its absence is the case. For the
        // unknown base it closes the second class, since that row closes the first itself. The
        // std::string makes this compare the text rather than two pointers.
        std::string end = std::string(c.what) == "a class left open" ? "" : "\n};\n";
        WriteFile(folder / "Things.pkg", std::string("class Thing\n{\n") + c.row + end);
        RunResult r = Generate(folder / "binding.pkg", folder / "out");
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.output;
        // The location is expected with the folder in front, in the form path:line: error:, for
        // example "Things.pkg:3: error: " after the folder's path.
        std::string where = folder / ("Things.pkg:" + std::to_string(c.line) + ": error: ");
        EXPECT_NE(r.output.find(where), std::string::npos) << c.what << ": " << r.output;
        // The message is searched for apart from the location, so a case can give just the telling
        // part of it.
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    }
}

// Every bound row says what it does at the end of its line and every class has a summary above it:
// a package without one fails, naming each row or class with its file and line.
TEST(ApiReference, ARowWithoutAMeaningFailsWithItsFileAndLine)
{
    struct Case
    {
        const char* what;
        // The text is given whole, unlike in the cases above, because the blank lines and comments
        // around the class decide the result.
        const char* things;         // Things.pkg
        std::vector<std::string> errors;   // "line: message", in order; none when the package passes
    };
    const Case cases[] = {
        {"a function", "// Things.\n\n// A thing.\nclass Thing\n{\n    virtual void Show();\n};\n",
         {"6: Thing:Show has no meaning: end its row with a // comment"}},
        {"only the wrapper's file", "// Things.\n\n// A thing.\nclass Thing\n{\n    virtual long Release();  // replaced in binding/X.cpp\n};\n",
         {"6: Thing:Release has no meaning"}},
        {"an empty comment", "// Things.\n\n// A thing.\nclass Thing\n{\n    virtual void Show();  //\n};\n",
         {"6: Thing:Show has no meaning"}},
        {"a heading above the row", "// Things.\n\n// A thing.\nclass Thing\n{\n    // Showing.\n    virtual void Show();\n};\n",
         {"7: Thing:Show has no meaning"}},
        {"a constant and a field", "// Things.\n\n// A thing.\nclass Thing\n{\n    static const int Big;\n    float size;  // Its size\n    int count;\n};\n",
         {"6: Thing.Big has no meaning", "8: Thing.count has no meaning"}},
        {"a constructor over two lines", "// Things.\n\n// A thing.\nclass Thing\n{\n    // A thing.\n    Thing(float size,\n          float weight);\n};\n",
         {"7: Thing:new has no meaning"}},
        {"a repeat with other words", "// Things.\n\n// A thing.\nclass Thing\n{\n    void Show(int x);  // Shows it\n    void Show(int y);\n};\n",
         {"7: Thing:Show has no meaning"}},
        {"a repeat of another class's row",
         "// Things.\n\n// A thing.\nclass Thing\n{\n    void Show();  // Shows it\n};\n// Another.\nclass Other\n{\n    void Show();\n};\n",
         {"11: Other:Show has no meaning"}},
        {"a class without a summary", "// Things.\n\nclass Thing\n{\n    void Show();  // Shows it\n};\n",
         {"3: class Thing has no summary: put // lines that say what it is directly above its class line"}},
        {"a summary apart from its class", "// Things.\n\n// A thing.\n\nclass Thing\n{\n    void Show();  // Shows it\n};\n",
         {"5: class Thing has no summary"}},
        {"an empty summary", "// Things.\n\n//\nclass Thing\n{\n    void Show();  // Shows it\n};\n", {"4: class Thing has no summary"}},
        {"a summary in the package's comment", "// Things.\nclass Thing\n{\n    void Show();  // Shows it\n};\n",
         {"2: class Thing has no summary: put // lines that say what it is directly above its class line (the comment there "
          "opens the package and stays its text: leave a blank line after it)"}},
        // A second registration block repeats the first word for word.
        {"a word-for-word repeat", "// Things.\n\n// A thing.\nclass Thing\n{\n    void Show(int x);  // Shows it\n\n    void Show(int  x);\n};\n",
         {}},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        WriteFile(folder / "binding.pkg", "$pfile \"Things.pkg\"\n");
        WriteFile(folder / "Things.pkg", c.things);
        RunResult r = Generate(folder / "binding.pkg", folder / "out");
        // An empty list means that the run has to succeed. The page is then checked for the row
        // Show(int x), so a further passing case would need that same row. In the present one the
        // repeat is written with two blanks between int and x, which still counts as the same
        // words.
        if (c.errors.empty())
        {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.output;
            EXPECT_NE(ReadFile(folder / "out/Things.md").find("- `thing:Show`(x: number)  \n  Shows it\n"), std::string::npos) << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.output;
        // Carried from one error to the next: each search begins where the last one matched, so
        // the errors must come in the order of the list.
        size_t at = 0;
        for (const std::string& error : c.errors)
        {
            // Turns "6: Thing:Show has no meaning" into the printed form. The first ":" is at 1,
            // which gives the line "6"; the first ": " is there too, and two further on the
            // message begins, its own colon untouched. The result is "Things.pkg:6: error:
            // Thing:Show has no meaning" behind the folder. It may be the mere beginning of the
            // printed line.
            std::string line = folder / ("Things.pkg:" + error.substr(0, error.find(':')) + ": error: " + error.substr(error.find(": ") + 2));
            at = r.output.find(line, at);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\nin\n" << r.output;
        }
        // A failed run prints one line for each error and one more. An error beyond those expected
        // makes the count too high, which the searches above would not notice.
        EXPECT_EQ(Lines(r.output).size(), c.errors.size() + 1) << c.what << ": " << r.output;
        // Nothing is written: the build must not find a reference from a failed run.
        EXPECT_FALSE(FileExists(folder / "out/README.md")) << c.what;
    }
}

// The real binding, copied, with one meaning or summary taken out: the check names that row alone
// in its file.
TEST(ApiReference, TheBindingWithAMeaningRemovedFailsNamingTheRow)
{
    struct Edit
    {
        const char* package;
        // Written exactly as in the package, from the start of its line up to where its comment
        // begins.
        std::string row;            // the row whose comment goes, or the class whose summary goes
        // Put in place of everything after the row, so it brings its own blanks. Not used for a
        // class, whose summary is removed whole.
        std::string comment;        // what stays of the comment
        std::string message;
    };
    const Edit edits[] = {
        {"Core.pkg", "    virtual long GetRefCount();", "", "Object:GetRefCount has no meaning"},
        {"Core.pkg", "    virtual long Release();", "  // replaced in binding/ScriptOwnership.cpp", "Object:Release has no meaning"},
        {"binding.pkg", "bool Import @ import(const std::string& path);", "", "import has no meaning"},
        {"Font.pkg", "class Font : public Asset", "", "class Font has no summary"},
    };
    for (const Edit& edit : edits)
    {
        SCOPED_TRACE(edit.message);
        TempFolder folder;
        std::string binding = folder / "binding";
        // The whole folder is copied, since binding.pkg takes its other packages from beside it.
        // The edit is made in the copy, and the source tree stays as it is.
        std::filesystem::copy(SourcePath("binding"), binding, std::filesystem::copy_options::recursive);
        std::string path = binding + "/" + edit.package, text = ReadFile(path);
        // The line break in front ties the search to the start of a line, so the same words
        // further along a line are not found. The position is then that of the break, and one step
        // on is the row itself; the check has to come first, as npos plus one would be 0, a valid
        // position.
        size_t at = text.find("\n" + edit.row);
        ASSERT_NE(at, std::string::npos) << "the row is not in the package any more";
        ++at;
        // A class has its summary above it and a row has its meaning behind it, so they are cut in
        // different ways. For a class, start is moved up one line at a time for as long as the
        // line before begins with "//". Both branches leave at on the row or class line, because
        // the expected line number is counted from it.
        if (edit.row.rfind("class ", 0) == 0)
        {
            // The summary: the // lines directly above the class line.
            size_t start = at;
            while (start > 0 && text.compare(text.rfind('\n', start - 2) + 1, 2, "//") == 0) start = text.rfind('\n', start - 2) + 1;
            // start not having moved means that nothing stood above the class; the run would then
            // test an unchanged package.
            ASSERT_LT(start, at) << "the class has no summary to take out";
            text.erase(start, at - start);
            // The class line has moved up to where its summary began.
            at = start;
        }
        else
        {
            // The end of the row's line limits the search for its comment. Without that limit, a
            // row that had lost its comment would pass these checks on the comment of a later row.
            size_t end = text.find('\n', at), rowend = at + edit.row.size();
            ASSERT_NE(text.find("//", rowend), std::string::npos);
            ASSERT_LT(text.find("//", rowend), end) << "the row has no meaning to take out";
            text.replace(rowend, end - rowend, edit.comment);
        }
        WriteFile(path, text);
        // Lines count from 1, and the line breaks before the row are counted in the edited text,
        // so the lines of a removed summary are already gone.
        int line = 1 + std::count(text.begin(), text.begin() + at, '\n');

        RunResult r = Generate(binding + "/binding.pkg", folder / "out");
        EXPECT_EQ(r.status, 1) << r.output;
        std::string error = path + ":" + std::to_string(line) + ": error: " + edit.message;
        EXPECT_NE(r.output.find(error), std::string::npos) << error << "\nin\n" << r.output;
        // Counts the lines that start with the edited package's path and a colon. A second one
        // would mean that the cut had upset a neighbouring row as well.
        size_t errors = 0;
        for (const std::string& l : Lines(r.output)) errors += l.rfind(path + ":", 0) == 0;
        EXPECT_EQ(errors, 1u) << r.output;
    }
}

// The build's reference: under every row of every page, a line says what it does, and it is the
// comment that ends the row in its package.
TEST(ApiReference, EveryRowShowsItsMeaning)
{
    std::string reference = MORVANTIS_API_REFERENCE;
    size_t pages = 0, rows = 0;
    for (const auto& entry : std::filesystem::directory_iterator(reference))
    {
        if (entry.path().extension() != ".md") continue;
        ++pages;
        std::string page = ReadFile(entry.path());
        // The index lists rows only under its global functions.
        size_t start = entry.path().filename() == "README.md" ? page.find("\n## Global functions\n") : page.find("\n## ");
        // Where the rows begin: at the first second-level heading of a page, or at the global
        // functions of the index, whose package list has rows without a meaning. A page without
        // that heading stops the test, since substr could not start at npos.
        ASSERT_NE(start, std::string::npos) << entry.path();
        std::vector<std::string> lines;
        std::istringstream in(page.substr(start));
        // Empty lines are kept here, unlike in Lines: a meaning has to be on the very next line,
        // and a blank one in between must count as a row without a meaning.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        for (size_t n = 0; n < lines.size(); ++n)
        {
            if (lines[n].rfind("- ", 0) != 0) continue;
            ++rows;
            // The row must end in the two blanks of a Markdown line break, and the next line must
            // have exactly two blanks before its text. The sizes are tested first, so the
            // comparisons stay inside the strings.
            bool explained = lines[n].size() > 2 && lines[n].compare(lines[n].size() - 2, 2, "  ") == 0 && n + 1 < lines.size() &&
                             lines[n + 1].size() > 2 && lines[n + 1].rfind("  ", 0) == 0 && lines[n + 1][2] != ' ';
            EXPECT_TRUE(explained) << entry.path().filename() << ": " << lines[n];
        }
    }
    // Floors that keep the loop from passing on nothing, for instance if the pages moved or their
    // rows no longer began with "- ".
    EXPECT_GT(pages, 10u);
    EXPECT_GT(rows, 1000u);

    // One row is followed from the source to the page. The search text ends behind the "// ", so
    // what remains up to the line break is the meaning. It is expected word for word, so the row
    // chosen must not carry a note on a wrapper's file, which the generator leaves out.
    std::string core = ReadFile(SourcePath("binding/Core.pkg")), row = "    virtual long GetRefCount();  // ";
    size_t at = core.find(row);
    ASSERT_NE(at, std::string::npos);
    std::string meaning = core.substr(at + row.size(), core.find('\n', at) - at - row.size());
    std::string expected = "- `object:GetRefCount`() → number  \n  " + meaning + "\n";
    EXPECT_NE(ReadFile(reference + "/Core.md").find(expected), std::string::npos) << expected;
}
