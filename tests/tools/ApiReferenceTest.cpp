// tools/apireference.lua, which writes the script API reference from the binding's packages at
// build time: the reference of the real packages names exactly what the player's binding holds, a
// package shows its rows as scripts call them, and a row it cannot read fails with file and line.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace MorvantisTest;

namespace
{
    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    RunResult Generate(const std::string& package, const std::string& outdir)
    {
        return RunProgram({MORVANTIS_LUA, SourcePath("tools/apireference.lua"), package, outdir}, "/tmp");
    }
}

// Every name the reference lists is in the running binding's class tables, and every name there is
// in the reference, or is a constant the class answers for one of its bases.
TEST(ApiReference, NamesWhatTheBindingHolds)
{
    std::string reference = MORVANTIS_API_REFERENCE;
    std::set<std::string> listed;
    for (const std::string& name : Lines(ReadFile(reference + "/names.txt"))) listed.insert(name);
    std::map<std::string, std::string> bases;
    for (const std::string& line : Lines(ReadFile(reference + "/classes.txt")))
    {
        size_t blank = line.find(' ');
        bases[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    ASSERT_GT(listed.size(), 1000u);
    ASSERT_GT(bases.size(), 50u);

    GameRun run;
    run.Script(R"(
print("---")
local skip = {[".get"] = true, [".set"] = true, [".collector"] = true, tolua_ubox = true}
for name, class in pairs(_G) do
    if type(name) == "string" and type(class) == "table" and rawget(class, "tolua_ubox") then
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
    std::string output = r.output.substr(r.output.find("---\n") + 4);
    std::set<std::string> live, classes;
    for (const std::string& line : Lines(output))
    {
        if (line.rfind("class ", 0) == 0) classes.insert(line.substr(6));
        else if (line.find('.') != std::string::npos && line.find(' ') == std::string::npos) live.insert(line);
    }
    EXPECT_NE(output.find("import function"), std::string::npos);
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
        std::string klass = name.substr(0, name.find('.')), key = name.substr(name.find('.') + 1);
        bool inherited = false;
        for (std::string base = bases[klass]; !base.empty() && !inherited; base = bases[base])
            inherited = listed.count(base + "." + key) > 0;
        EXPECT_TRUE(inherited) << name << " is in the binding, not in the reference";
    }
}

// A small package with the forms tolua++ reads: what each row shows.
TEST(ApiReference, ShowsRowsAsScriptsCallThem)
{
    TempFolder folder;
    WriteFile(folder / "binding.pkg", R"(// The test binding.
$#include "binding/BindingSupport.h"
$pfile "Things.pkg"
$[
-- Lua for the generator, not rows: class Nothing { };
$]
#define THING_COUNT 3

/* The one global function. */
bool Import @ import(const std::string& path);
)");
    WriteFile(folder / "Things.pkg", R"(// Things and their parts.
$#include "things/Thing.h"

class Object
{
    virtual long Release();
};

// A thing in the world.
class Thing : public Object
{
    Vec3 position;
    float weights[4];
    static std::string Name;
    static const int Big;
    static const int Small @ Tiny;
    tolua_readonly int count;
    Thing(float size = 1);
    static tolua_newref Thing* Create(Thing* parent = NULL, int flags = Thing::Big);
    static tolua_newref Thing* Load(const std::string& path);
    virtual Thing* GetParent();  // lent, not the caller's
    static std::string Replace(const std::string& text, std::string kept, const char* name);
    static double Sin(double& angle);
    tolua_outside void Read(lua_State* L, void* buffer, int size);
    virtual void SetWeights(const std::vector<float>& weights);
    Vec3 operator+(const Vec3& v);
    float& operator[](int index);
    virtual bool Pick(const Vec3& p0, Vec3& out, bool closest = false) const;
    void SetColor(float r, float g, float b);
    void SetColor(float r, float g, float b);
};

class Vec3 : public Object
{
    float x;
    float x @ r;
};
)");
    RunResult r = Generate(folder / "binding.pkg", folder / "out");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string index = ReadFile(folder / "out/README.md"), things = ReadFile(folder / "out/Things.md");
    for (const char* expected : {
             "- [Things](Things.md): [Object](Things.md#object), [Thing](Things.md#thing), [Vec3](Things.md#vec3)\n",
             "- `import`(path: string) → boolean, then `path` handed back\n  The one global function.\n",
             "- `THING_COUNT` = 3\n"})
        EXPECT_NE(index.find(expected), std::string::npos) << expected << "\nin\n" << index;
    EXPECT_EQ(index.find("Nothing"), std::string::npos);
    for (const char* expected : {
             "# Package Things\n",
             "Things and their parts.\n",
             "## Thing\n\nDerives from [`Object`](#object).\n\nA thing in the world.\n",
             "**Constants** (numbers, read-only): `Thing.Big`, `Thing.Tiny`.\n",
             "- `thing.position`: [`Vec3`](#vec3) (a view into the object: changing its fields changes the object)\n",
             "- `thing.weights`: number, an array indexed 0 to 3\n",
             "- `Thing.Name`: string (of the class)\n",
             "- `thing.count`: number, read-only\n",
             "- `Thing`(size: number = `1`) → [`Thing`](#thing)\n",
             "- `Thing:Create`(parent: [`Thing`](#thing) or nil = `nil`, flags: number = `Thing.Big`) → [`Thing`](#thing) or nil; "
             "**returns a new reference**, which the script releases\n",
             "- `Thing:Load`(path: string) → [`Thing`](#thing) or nil, then `path` handed back; **returns a new reference**, which the "
             "script releases\n",
             "- `thing:GetParent`() → [`Thing`](#thing) or nil\n  lent, not the caller's\n",
             "- `Thing:Replace`(text: string, kept: string, name: string) → string, then `text` handed back\n",
             "- `Thing:Sin`(angle: number) → number, then `angle` handed back\n",
             // The calling state is tolua++'s own, not an argument.
             "- `thing:Read`(buffer: userdata, size: number)\n",
             "- `thing:SetWeights`(weights: `std::vector<float>`)\n",
             "- `a + b` with v: [`Vec3`](#vec3) → [`Vec3`](#vec3) (a copy that Lua collects)\n",
             "- `a[i]` and `a[i] = value` with index: number → number\n",
             "- `thing:Pick`(p0: [`Vec3`](#vec3), out: [`Vec3`](#vec3), closest: boolean = `false`) → boolean\n",
             "- `vec3.r`: number (the field `x` under another name)\n"})
        EXPECT_NE(things.find(expected), std::string::npos) << expected << "\nin\n" << things;
    // A row that a package registers twice is shown once.
    size_t color = things.find("`thing:SetColor`");
    ASSERT_NE(color, std::string::npos) << things;
    EXPECT_EQ(things.find("`thing:SetColor`", color + 1), std::string::npos) << things;
    std::string names = ReadFile(folder / "out/names.txt");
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
        TempFolder folder;
        WriteFile(folder / "binding.pkg", "$pfile \"Things.pkg\"\n");
        std::string end = std::string(c.what) == "a class left open" ? "" : "\n};\n";
        WriteFile(folder / "Things.pkg", std::string("class Thing\n{\n") + c.row + end);
        RunResult r = Generate(folder / "binding.pkg", folder / "out");
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.output;
        std::string where = folder / ("Things.pkg:" + std::to_string(c.line) + ": error: ");
        EXPECT_NE(r.output.find(where), std::string::npos) << c.what << ": " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    }
}
