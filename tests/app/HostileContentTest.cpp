// Hostile content and one-line calls against the readers, the makers and the file system, end to
// end through the player: each fails with a script error, an "Error: " line and a failed load, or a
// refusal, and the game goes on; never a crash, a hang or a fatal exit.
#include "support/Harness.h"
#include "support/MapWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace MorvantisTest;

namespace
{
    void Int(std::string& s, int32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

    // An entity's placement in the object stream: the identity matrix and an empty box.
    void Placement(std::string& s)
    {
        for (int i = 0; i < 16; ++i)
        {
            float f = i % 5 == 0 ? 1.0f : 0.0f;
            s.append(reinterpret_cast<const char*>(&f), 4);
        }
        s.append(24, '\0');
    }

    // A model record's head: class id, placement and no surfaces; its kid count follows.
    void ModelHead(std::string& s)
    {
        Int(s, 2);
        Placement(s);
        Int(s, 0);
    }

    void PivotRecord(std::string& s)
    {
        Int(s, 1);
        Placement(s);
    }

    // A ".ser" file: two ints, then the records.
    std::string SerFile(const std::string& records)
    {
        std::string s;
        Int(s, 0);
        Int(s, 1);
        return s + records;
    }
}

// A ".ser" model nested 200,000 levels deep, with a kid count of 2^31-1 or with an unknown class id
// fails its load; a sound one still loads.
TEST(HostileContent, SerializedModelRecordsFailTheirLoad)
{
    GameRun run;
    std::string good;
    ModelHead(good);
    Int(good, 1);
    PivotRecord(good);
    WriteFile(run.game / "good.ser", SerFile(good));

    std::string deep;
    deep.reserve(200000 * 100 + 100);
    for (int i = 0; i < 200000; ++i)
    {
        ModelHead(deep);
        Int(deep, 1);
    }
    PivotRecord(deep);
    WriteFile(run.game / "deep.ser", SerFile(deep));

    std::string count;
    ModelHead(count);
    Int(count, 0x7fffffff);
    PivotRecord(count);
    WriteFile(run.game / "count.ser", SerFile(count));

    std::string unknown;
    ModelHead(unknown);
    Int(unknown, 1);
    Int(unknown, 77);
    Placement(unknown);
    WriteFile(run.game / "unknown.ser", SerFile(unknown));

    run.Script("for _, name in ipairs({'good', 'deep', 'count', 'unknown'}) do\n"
               "  local m = Model:Load(name .. '.ser')\n"
               "  print(name, m ~= nil, m and m:CountChildren())\n"
               "end\nprint('went on')\n");
    RunResult r = run.Run({}, "", 120);
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 4000);
    EXPECT_TRUE(Has(r, "good\ttrue\t1\n")) << r.output;
    for (const char* line : {"deep\tfalse\tnil\n", "count\tfalse\tnil\n", "unknown\tfalse\tnil\n", "went on\n",
                             "Error: Object records nest deeper than 64 levels.\n",
                             "Error: Entity kid count 2147483647 exceeds its data.\n", "Error: Invalid class id 77\n",
                             "Error: Failed to load model"})
        EXPECT_TRUE(Has(r, line)) << line << "\n" << r.output;
}

// Particle counts from scripts are clamped at 100,000 (creation, the count, the release quantity and
// the copy); negative ones at their least.
TEST(HostileContent, EmitterCountsAreBounded)
{
    GameRun run;
    run.Script("local w = World:Create()\n"
               "local e = Emitter:Create(2147483647)\n"
               "print('create', e:GetParticleCount())\n"
               "e:SetReleaseQuantity(2147483647)\n"
               "print('quantity', e:GetReleaseQuantity())\n"
               "local c = tolua.cast(e:Copy(), 'Emitter')\n"
               "print('copy', c:GetParticleCount())\n"
               "e:SetParticleCount(2147483647)\n"
               "print('count', e:GetParticleCount())\n"
               "local n = Emitter:Create(-5)\n"
               "n:SetReleaseQuantity(-3)\n"
               "print('negative', n:GetParticleCount(), n:GetReleaseQuantity())\n"
               "w:Update()\n"
               "print('went on')\n");
    RunResult r = run.Run({}, "", 120);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"create\t100000\n", "quantity\t100000\n", "copy\t100000\n", "count\t100000\n",
                             "negative\t0\t1\n", "went on\n",
                             "Warning: Emitter particle count 2147483647 clamped to 100000.\n",
                             "Warning: Emitter release quantity 2147483647 clamped to 100000.\n"})
        EXPECT_TRUE(Has(r, line)) << line << "\n" << r.output;
}

// Eight small prefab files, each referencing the next eight times, would make 16.7 million entities:
// the load stops at its budget with an "Error: " line and fails; a prefab of that set within the
// budget loads whole afterwards (nothing broken was cached).
TEST(HostileContent, PrefabSetsStopAtTheEntityBudget)
{
    GameRun run;
    for (int k = 1; k <= 8; ++k)
    {
        MapLayout layout;
        for (int i = 0; i < 8; ++i)
        {
            MapEntity e;
            e.index = i + 1;
            e.name = "e" + std::to_string(i);
            if (k < 8)
            {
                e.prefab = true;
                e.prefabpath = "Prefabs/p" + std::to_string(k + 1) + ".pfb";
            }
            layout.entities.push_back(e);
        }
        MapLayout root;
        MapEntity top;
        top.index = 100;
        top.name = "top";
        top.kids = layout.entities;
        root.entities.push_back(top);
        WriteFile(run.game / ("Prefabs/p" + std::to_string(k) + ".pfb"), MapFileBytes(root));
    }
    run.Script("local p = Prefab:Load('Prefabs/p1.pfb')\n"
               "print('set', p)\n"
               "local q = Prefab:Load('Prefabs/p5.pfb')\n"
               "local function count(e) local n = 1 for i = 0, e:CountChildren() - 1 do n = n + count(e:GetChild(i)) end return n end\n"
               "print('part', count(q))\n");
    RunResult r = run.Run({}, "", 240);
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 4000);
    EXPECT_TRUE(Has(r, "set\tnil\n")) << r.output.substr(0, 4000);
    EXPECT_TRUE(Has(r, "makes more than 200000 entities.\n")) << r.output.substr(0, 4000);
    // p5: its top, eight references to p6, each a top with eight p7 tops, each with eight p8 tops of
    // eight pivots.
    EXPECT_TRUE(Has(r, "part\t" + std::to_string(1 + 8 * (1 + 8 * (1 + 8 * 9))) + "\n")) << r.output.substr(0, 4000);
}

// Makers of primitives refuse segment counts whose vertices no surface should hold, at once.
TEST(HostileContent, PrimitiveSegmentCountsAreBounded)
{
    GameRun run;
    run.Script("local w = World:Create()\n"
               "print('plane', (Surface:Plane(65536, 65536)))\n"
               "print('sphere', Model:Sphere(2147483647))\n"
               "print('cone', Model:Cone(2147483647))\n"
               "print('cylinder', Model:Cylinder(2147483647))\n"
               "print('small', Model:Sphere(16) ~= nil, Surface:Plane(100, 100):CountVertices())\n");
    RunResult r = run.Run({}, "", 60);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"plane\tnil\n", "sphere\tnil\n", "cone\tnil\n", "cylinder\tnil\n", "small\ttrue\t10201\n",
                             "Error: Surface:Plane would make 4295098369 vertices, more than 1048576.\n",
                             "Error: Model:Sphere would make ", "Error: Model:Cone would make ",
                             "Error: Model:Cylinder would make "})
        EXPECT_TRUE(Has(r, line)) << line << "\n" << r.output;
}

// Calls with arguments the engine cannot use: a navigation build with NaN or infinite settings, a
// read-back of a format with no read-back path.
TEST(HostileContent, UnusableArgumentsAreRefused)
{
    GameRun run;
    run.Script("local w = World:Create()\n"
               "print('nan', w:BuildNavMesh(0 / 0, 1))\n"
               "print('huge', w:BuildNavMesh(12, math.huge))\n"
               "print('fine', w:BuildNavMesh())\n"
               "local t = Texture:Create(4, 4, 2)\n"
               "print('pixels', pcall(t.GetPixels, t, string.rep('x', t:GetMipmapSize(0))))\n"
               "print('went on')\n");
    RunResult r = run.Run({}, "", 60);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"nan\tfalse\n", "huge\tfalse\n", "fine\ttrue\n", "pixels\tfalse\t", "went on\n",
                             "Error: World:BuildNavMesh needs finite edge settings.\n",
                             "Texture:GetPixels cannot read back pixel format 2."})
        EXPECT_TRUE(Has(r, line)) << line << "\n" << r.output;
    EXPECT_FALSE(Has(r, "Unknown pixel format.")) << r.output;
}

// In the sandbox SerializePhysics is refused however it is reached: from the script, and from
// finalizers that collection steps run inside the engine's own calls (loading the main script), outside
// any script call.
TEST(HostileContent, SandboxRefusesSerializePhysicsEverywhere)
{
    GameRun run;
    run.Script("world = World:Create()\n"
               "collectgarbage('setpause', 1) collectgarbage('setstepmul', 1000)\n"
               "for i = 1, 2000 do local p = newproxy(true) getmetatable(p).__gc = function() "
               "print('finalizer', (world:SerializePhysics('physics.bin'))) end end\n",
               "Scripts/Error.lua");
    std::string main = "local t = {}\n";
    for (int i = 0; i < 3000; ++i) main += "t[" + std::to_string(i % 150) + "] = 'text " + std::to_string(i) + "'\n";
    run.Script(main + "print('script', (world:SerializePhysics('physics.bin')))\n");
    RunResult r = run.Run({"-sandbox"});
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
    EXPECT_TRUE(Has(r, "script\tfalse\n")) << r.output.substr(0, 2000);
    EXPECT_TRUE(Has(r, "finalizer\tfalse\n")) << r.output.substr(0, 2000);
    EXPECT_FALSE(Has(r, "finalizer\ttrue")) << r.output.substr(0, 2000);
    RunResult open = run.Run();
    EXPECT_TRUE(Has(open, "script\ttrue\n")) << open.output.substr(0, 2000);
}

// Paths of 40,000 slashes are refused at once, from a script and from a material's texture line (a
// loose file, and a package of under a kilobyte); redundant slashes below the limit still resolve,
// case and all.
TEST(HostileContent, LongPathsAreRefusedQuickly)
{
    GameRun run;
    const std::string material = "texture0=\"" + std::string(40000, '/') + "a.tex\"\n";
    WriteFile(run.game / "Materials/long.mat", material);
    TempFolder pack;
    WriteFile(pack / "Materials/zipped.mat", material);
    ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-9", run.game / "content.zip", "Materials/zipped.mat"}, pack.Path()).status, 0);
    EXPECT_LT(ReadFile(run.game / "content.zip").size(), 1024u);
    run.Script("print('cased', FileSystem:CasedPath(string.rep('/', 40000)) == '')\n"
               "print('texture', (Texture:Load(string.rep('/', 40000))))\n"
               "print('material', Material:Load('Materials/long.mat') ~= nil)\n"
               "print('zipped', Material:Load('Materials/zipped.mat') ~= nil)\n"
               "print('slashes', (FileSystem:CasedPath('SCRIPTS' .. string.rep('/', 3000) .. './MAIN.LUA')))\n"
               "print('went on')\n");
    // Each path took half a minute when every component was looked up along the whole path.
    RunResult r = run.Run({"-sandbox"}, "", 20);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
    for (const char* line : {"cased\ttrue\n", "texture\tnil\n", "material\ttrue\n", "zipped\ttrue\n",
                             "slashes\tScripts/Main.lua\n",
                             "went on\n"})
        EXPECT_TRUE(Has(r, line)) << line << "\n" << r.output.substr(0, 2000);
}

// FIFOs where content is looked for: in the game folder, as a script, and as a package in the
// Workshop folder. Each is passed over at once; a Workshop package replaced on disk is read afresh.
TEST(HostileContent, FifosAreNeverOpened)
{
    GameRun run;
    WriteFile(run.home / ".morvantis/Platform/config.txt", "user=76561198000000042\nname=Ada\n");
    const std::string workshop = run.home / ".morvantis/Workshop/1000";
    WriteFile(workshop + "/keep", "");
    ASSERT_EQ(mkfifo((workshop + "/Asset_1000000001_2_Pipe.zip").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((run.game / "pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((run.game / "pipe.lua").c_str(), 0600), 0);
    run.Script("print('init', Steamworks:Initialize())\n"
               "print('sound', (Sound:Load('pipe.wav')))\n"
               "print('missing', (Sound:Load('Sounds/none.wav')))\n"
               "print('workshop', (FileSystem:GetFileType('a.txt', 1000000001)))\n"
               "print('script', pcall(dofile, 'pipe.lua'))\n"
               "print('went on')\n");
    RunResult r = run.Run({"+platform", "local", "-sandbox"}, "", 60);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"init\ttrue\n", "sound\tnil\n", "missing\tnil\n", "workshop\t0\n", "script\tfalse\t",
                             "went on\n"})
        EXPECT_TRUE(Has(r, line)) << line << "\n" << r.output;
}

// Workshop packages are kept open between look-ups, and read afresh once the file changes.
TEST(HostileContent, WorkshopPackagesAreKeptAndRefreshed)
{
    GameRun run;
    WriteFile(run.home / ".morvantis/Platform/config.txt", "user=76561198000000042\nname=Ada\n");
    const std::string workshop = run.home / ".morvantis/Workshop/1000";
    WriteFile(run.game / "first/a.txt", "a");
    WriteFile(run.game / "second/b.txt", "b");
    const std::string zip = workshop + "/Asset_1000000001_2_Item.zip";
    WriteFile(workshop + "/keep", "");
    ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-j", zip, run.game / "first/a.txt"}, run.game.Path()).status, 0);
    run.Script("print('init', Steamworks:Initialize())\n"
               "local function types() return (FileSystem:GetFileType('a.txt', 1000000001)), "
               "(FileSystem:GetFileType('b.txt', 1000000001)) end\n"
               "for i = 1, 3 do print('first', types()) end\n"
               "os.execute('rm -f " + zip + " && /usr/bin/zip -q -j " + zip + " second/b.txt')\n"
               "print('second', types())\n");
    RunResult r = run.Run({"+platform", "local"}, "", 60);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, "first\t1\t0\n")) << r.output;
    EXPECT_TRUE(Has(r, "second\t0\t1\n")) << r.output;
}
