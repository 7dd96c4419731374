// Cameras, lights and models from a game's script: their rows, their defaults, the bad inputs
// that get the binding's errors, post-effect scripts and the visible-entity walk.
#include "support/Harness.h"
#include "support/MapWriter.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace MorvantisTest;

namespace
{
    // Put in front of each test's script. n prints four decimals and turns "-0.0000" into
    // "0.0000", so the sign of a zero can't change a row. try runs a function under pcall and
    // prints its success flag and the first line of its message; the pattern cuts the leading
    // chunk name and line number, so adding lines to a script doesn't alter the expected text. The
    // world is created before the marker is printed, and world, n and try are globals that the
    // test scripts use.
    const char* const prelude = R"(
        function n(x) local s = string.format('%.4f', x) if s == '-0.0000' then s = '0.0000' end return s end
        -- The first line of an error, without its position.
        function try(f)
            local ok, message = pcall(f)
            print(ok, (tostring(message):gsub('^%[string "[^"]*"%]:%d+: ', ''):match('[^\n]*')))
        end
        world = World:Create()
        print('---')
    )";

    // The game's lines after the prelude's marker, the loaders' lines left out.
    std::string Play(GameRun& run, RunResult& result, const std::string& main)
    {
        // Prelude and main are joined into one script, so main runs after the world exists and the
        // marker is out.
        run.Script(std::string(prelude) + main);
        // The full result goes back through the reference so a test can check the status and show
        // the unfiltered output, while the return value holds just the lines to compare.
        result = run.Run();
        return ScriptOutputLines(result.output);
    }
}

// Walks through cameras, models and lights in one script. Each print makes one tab-separated row,
// and the rows are compared as a single string, so a print added to the script needs its row at
// the same place in the expected text.
TEST(CameraScript, RowsAndDefaults)
{
    GameRun run;
    RunResult result;
    // Some rows pin a rule as well as a value. Zoom is 1 / tan(FOV / 2): 90 degrees gives 1, and
    // 60 gives 1 / tan(30) = 1.7320508. A clear colour of three numbers gets alpha 1, while the
    // Vec4 form carries its own. A light's SetRange with one number moves the far end and keeps
    // the near one at 0.02; with two it sets both. Shadow offset slot 1 holds the pair just
    // written, and slot 9 reads as zero.
    std::string out = Play(run, result, R"(
        local camera = Camera:Create()
        print('camera', camera:GetClassName(), n(camera:GetFOV()), n(camera:GetZoom()), camera:GetProjectionMode(), Camera.Perspective, Camera.Orthographic)
        local range = camera:GetRange()
        print('range', n(range.x), n(range.y), camera:GetLightingMode(), camera:GetRenderMode(), camera:GetMultisampleMode())
        camera:SetFOV(60)
        print('fov', string.format('%.7f', camera:GetZoom()), n(camera:GetFOV()))
        camera:SetClearColor(0.5, 0.25, 1)
        local c = camera:GetClearColor()
        print('clear', n(c.x), n(c.y), n(c.z), n(c.w))
        camera:SetClearColor(Vec4(1, 0, 0, 0.5))
        print('clear vec4', n(camera:GetClearColor().w))
        print('culls nil', camera:CullsEntity(nil))

        local box = Model:Box(2, 4, 6)
        print('model', box:GetClassName(), box:CountSurfaces(), box.collapsedfrombrushes, box:GetShadowMode())
        print('primitives', Model:Sphere():CountSurfaces(), Model:Cone(3):CountSurfaces(), Model:Cylinder(2), Model:Sphere(1))
        box.collapsedfrombrushes = true
        print('collapsed', box.collapsedfrombrushes)
        box:SetColor(1, 0, 0)
        box:SetIntensity(2, 5)
        print('colour', n(box:GetColor().x), n(box:GetColor(7).x), n(box:GetIntensity(5)))
        -- Model's own SetMaterial hides the entity's path form; a pivot has it.
        local pivot = Pivot:Create()
        print('material', pivot:SetMaterial('Materials/none.mat'), pivot:GetMaterial())

        local sun = DirectionalLight:Create()
        local point = PointLight:Create()
        local spot = SpotLight:Create()
        print('lights', sun:GetClassName(), point:GetClassName(), spot:GetClassName(), Light.Static, Light.Dynamic, Light.Buffered)
        print('stages', sun.shadowstagerange[0], sun.shadowstagerange[1], sun.shadowstagerange[2], sun.shadowstagerange[3])
        sun.shadowstagerange[3] = 120
        print('stage 3', sun.shadowstagerange[3])
        point:SetRange(3)
        local pr = point:GetRange()
        print('point range', n(pr.x), n(pr.y), point:GetShadowMode())
        point:SetRange(1, 4)
        print('both', n(point:GetRange().x), n(point:GetRange().y))
        local cone = spot:GetConeAngles()
        print('cone', n(cone.x), n(cone.y))
        spot:SetShadowOffset(0.5, 2, 1)
        print('offset', n(spot:GetShadowOffset(1).y), n(spot:GetShadowOffset(9).x))
    )");
    // Streams the whole output on failure, because a script error may not be among the lines kept
    // in out.
    EXPECT_EQ(result.status, 0) << result.output;
    // Lua evaluates a print's arguments before printing, so the material's load error stands above
    // the row that reports its false result. The stages row shows the defaults 6, 15, 30 and 80;
    // the next row shows that assigning to index 3 reaches the light itself, not a copy.
    EXPECT_EQ(out, "camera\tCamera\t90.0000\t1.0000\t1\t1\t2\n"
                   "range\t0.1000\t1000.0000\t1\t3\t1\n"
                   "fov\t1.7320508\t60.0000\n"
                   "clear\t0.5000\t0.2500\t1.0000\t1.0000\n"
                   "clear vec4\t0.5000\n"
                   "culls nil\ttrue\n"
                   "model\tModel\t1\tfalse\t1\n"
                   "primitives\t1\t1\tnil\tnil\n"
                   "collapsed\ttrue\n"
                   "colour\t1.0000\t1.0000\t1.0000\n"
                   "Error: Failed to load material \"Materials/none.mat\"\n"
                   "material\tfalse\tnil\n"
                   "lights\tDirectionalLight\tPointLight\tSpotLight\t1\t2\t4\n"
                   "stages\t6\t15\t30\t80\n"
                   "stage 3\t120\n"
                   "point range\t0.0200\t3.0000\t3\n"
                   "both\t1.0000\t4.0000\n"
                   "cone\t45.0000\t35.0000\n"
                   "offset\t2.0000\t0.0000\n");
}

// Bad calls go through try, so an error becomes a row and the script runs on to its end; that is
// why the status is still expected to be 0.
TEST(CameraScript, BadInputGetsTheBindingsErrors)
{
    GameRun run;
    RunResult result;
    // shadowstagerange takes the indices 0 to 3: 4 and -1 are out of range, and a string index is
    // a type error of its own. Camera.GetZoom(nil) uses a dot to pass nil as self, which gets a
    // different message from a bad argument. The buffer's count is 2 while the script and the
    // camera both hold it, and 1 after the camera's field is set to nil. The refused write to
    // Light.Static must leave it at 1, which the "static kept" row checks before the allowed write
    // of 8.
    std::string out = Play(run, result, R"(
        local camera = Camera:Create()
        local sun = DirectionalLight:Create()
        print('skybox', camera:SetSkybox('a.dds'))
        -- nil passes as the path form's text: no extension, so the skybox is cleared.
        print('skybox asset', camera:SetSkybox(nil))
        try(function() return sun.shadowstagerange[4] end)
        try(function() return sun.shadowstagerange[-1] end)
        try(function() return sun.shadowstagerange['x'] end)
        try(function() Light.Static = 'x' end)
        try(function() camera:SetClearColor(nil) end)
        try(function() Camera.GetZoom(nil) end)
        try(function() Model:Box('big') end)
        -- The camera holds a reference on the G-buffer a script gives it, and lets it go.
        local window = Window:Create('gbuffer', 0, 0, 64, 48)
        local context = Context:Create(window)
        local buffer = Buffer:Create(16, 16, 3, 1, 0)
        camera.gbuffer = buffer
        print('gbuffer', camera.gbuffer == buffer, buffer:GetRefCount())
        camera.gbuffer = nil
        print('gbuffer cleared', camera.gbuffer, buffer:GetRefCount())
        try(function() camera.gbuffer = 5 end)
        print('static kept', Light.Static)
        -- Writable on purpose; the engine's own bookkeeping keeps its fixed bits.
        Light.Static = 8
        local point = PointLight:Create()
        print('written', Light.Static, point:GetShadowMode())
        Light.Static = 1
    )");
    EXPECT_EQ(result.status, 0) << result.output;
    // SetSkybox returns its result and then the path, so the first skybox row ends in a.dds and
    // the nil one in an empty text. In the last row the script sees 8 in Light.Static, yet a new
    // point light still has shadow mode 3, which is 1 + 2, the bits of Static and Dynamic before
    // the write.
    EXPECT_EQ(out, "Error: Failed to load skybox \"a.dds\": a skybox is a \".tex\" texture or a \".mat\" material.\n"
                   "skybox\tfalse\ta.dds\n"
                   "skybox asset\tfalse\t\n"
                   "false\tarray indexing out of range.\n"
                   "false\tarray indexing out of range.\n"
                   "false\tinvalid type in array indexing.\n"
                   "false\tinvalid type in variable assignment.\n"
                   "false\terror in function 'SetClearColor'.\n"
                   "false\tinvalid 'self' in function 'GetZoom'\n"
                   "false\terror in function 'Box'.\n"
                   "gbuffer\ttrue\t2\n"
                   "gbuffer cleared\tnil\t1\n"
                   "false\tinvalid type in variable assignment.\n"
                   "static kept\t1\n"
                   "written\t8\t3\n");
}

// Every skybox that does not load says which file: a missing texture or material through its
// loader's line, a file of any other kind through the camera's own; an empty path clears quietly.
// Each failure leaves the camera without the sky it had.
TEST(CameraScript, SkyboxFailuresNameTheFileAndClearTheSky)
{
    GameRun run;
    // A material that does load, so every pass of the loop can start from a camera that has a sky.
    WriteFile(run.game / "Materials/Sky/sky.mat", "diffuse=0,0,1,1\n");
    RunResult result;
    // sky is true when the good material was set and is the very object in held, which proves
    // there was a sky to lose before the bad path is tried. The parentheses around SetSkybox(path)
    // keep its first result and drop the path it also returns. GetSkybox comes later in the same
    // argument list, so it reads the state after the failure.
    std::string out = Play(run, result, R"(
        local camera = Camera:Create()
        -- Held here, the sky material loads once.
        local held = Material:Load('Materials/Sky/sky.mat')
        for _, path in ipairs({'Materials/Sky/none.tex', 'Materials/Sky/none.mat', 'Materials/Sky/sky.png', 'Materials/Sky/sky', ''}) do
            local sky = camera:SetSkybox('Materials/Sky/sky.mat') and camera:GetSkybox() == held
            print('skybox', sky, (camera:SetSkybox(path)), camera:GetSkybox())
        end
    )");
    EXPECT_EQ(result.status, 0) << result.output;
    // The loading line appears once for five passes: held keeps the material alive when the camera
    // lets go of it, so later passes find it loaded. The slash binds tighter than the plus, so the
    // game folder and file name are joined before the text is put around them.
    EXPECT_EQ(out, "Loading material \"" + run.game / "Materials/Sky/sky.mat\"...\n"
                   "Error: Failed to load texture \"Materials/Sky/none.tex\"\n"
                   "skybox\ttrue\tfalse\tnil\n"
                   "Error: Failed to load material \"Materials/Sky/none.mat\"\n"
                   "skybox\ttrue\tfalse\tnil\n"
                   "Error: Failed to load skybox \"Materials/Sky/sky.png\": a skybox is a \".tex\" texture or a \".mat\" material.\n"
                   "skybox\ttrue\tfalse\tnil\n"
                   "Error: Failed to load skybox \"Materials/Sky/sky\": a skybox is a \".tex\" texture or a \".mat\" material.\n"
                   "skybox\ttrue\tfalse\tnil\n"
                   "skybox\ttrue\tfalse\tnil\n");
}

// Follows the indices that AddPostEffect hands out as effects are added, removed and cleared. -1
// means the effect was not added.
TEST(CameraScript, PostEffectScripts)
{
    GameRun run;
    // Start and Detach print, so attaching and clearing leave rows whose order can be checked.
    run.Script("function Script:Start(camera) print('start', camera:GetClassName()) end\n"
               "function Script:Detach() print('detach') end\n",
               "Scripts/Effect.lua");
    // Has a Render but no Start, and is refused with -1 in the expected rows.
    run.Script("function Script:Render() end\n", "Scripts/NoStart.lua");
    RunResult result;
    // The .txt file is refused by -1, while .LUA in capitals is taken like .lua. Removing index 5
    // changes nothing, as just 0 and 1 are in use. Removing index 0 moves the second effect down
    // to 0, so the third one added gets index 1 again.
    std::string out = Play(run, result, R"(
        local camera = Camera:Create()
        print('txt', camera:AddPostEffect('Shaders/effect.txt'))
        print('no start', camera:AddPostEffect('Scripts/NoStart.lua'))
        print('first', camera:AddPostEffect('Scripts/Effect.lua'))
        print('second', camera:AddPostEffect('Scripts/Effect.LUA'))
        camera:RemovePostEffect(5)
        camera:RemovePostEffect(0)
        print('third', camera:AddPostEffect('Scripts/Effect.lua'))
        camera:ClearPostEffects()
        print('cleared')
    )");
    EXPECT_EQ(result.status, 0) << result.output;
    // Start's row comes before the row with the index, since the script starts inside the
    // AddPostEffect call. The removal by index prints no detach row; the two at the end come from
    // ClearPostEffects, one for each effect still attached.
    EXPECT_EQ(out, "txt\t-1\tShaders/effect.txt\n"
                   "no start\t-1\tScripts/NoStart.lua\n"
                   "start\tCamera\n"
                   "first\t0\tScripts/Effect.lua\n"
                   "start\tCamera\n"
                   "second\t1\tScripts/Effect.LUA\n"
                   "start\tCamera\n"
                   "third\t1\tScripts/Effect.lua\n"
                   "detach\n"
                   "detach\n"
                   "cleared\n");
}

// One box in front of the camera and one behind it show that the walk filters by view and passes
// its arguments on to the Lua callback.
TEST(CameraScript, VisibleEntityWalk)
{
    GameRun run;
    RunResult result;
    // The callback is given by name, so Seen has to be a global function; a local one could not be
    // found that way. With a range of 0.1 to 100, the box at z = 5 is in view and the one at z =
    // -5 is behind the camera. Comparing cam and extra by identity shows that the callback gets
    // the same camera and the same extra value as the caller passed.
    std::string out = Play(run, result, R"(
        local camera = Camera:Create()
        camera:SetRange(0.1, 100)
        local ahead = Model:Box() ahead:SetPosition(0, 0, 5) ahead:SetKeyValue('name', 'ahead')
        local behind = Model:Box() behind:SetPosition(0, 0, -5) behind:SetKeyValue('name', 'behind')
        function Seen(cam, entity, extra) print('seen', cam == camera, entity:GetKeyValue('name'), extra == world) end
        print('walk', world:ForEachVisibleEntityDo(camera, 'Seen', world))
        print('occlusion kept', camera:GetOcclusionCullingMode())
    )");
    EXPECT_EQ(result.status, 0) << result.output;
    // The seen row precedes the walk row because the callback runs while print's arguments are
    // still being evaluated. The last row checks that occlusion culling is still on after the
    // walk.
    EXPECT_EQ(out, "seen\ttrue\tahead\ttrue\n"
                   "walk\tSeen\n"
                   "occlusion kept\ttrue\n");
}

// A map's post-effect paths are every new camera's of its world, in order: the map's own camera
// records (one of them then dropping them by its flag) and a camera the script makes afterwards.
// A camera of a world without them starts with none.
TEST(CameraScript, NewCamerasTakeTheWorldsPostEffects)
{
    GameRun run;
    // This effect has a Detach and the second has none, so a camera that drops both prints one
    // detach row.
    run.Script("function Script:Start(camera) print('first', camera:GetClassName()) end\n"
               "function Script:Detach() print('detach') end\n",
               "Scripts/Effect.lua");
    run.Script("function Script:Start(camera) print('second', camera:GetClassName()) end\n", "Scripts/Second.lua");
    MapLayout layout;
    layout.posteffects = {"Scripts/Effect.lua", "Scripts/Second.lua"};
    MapEntity kept, dropped;
    // Class id 3 makes both records cameras, which the casts to Camera in the script rely on.
    kept.classid = dropped.classid = 3;
    kept.index = 1;
    kept.name = "kept";
    dropped.index = 2;
    dropped.name = "dropped";
    // The record's flag for post-effects is turned off; kept leaves it at its default.
    dropped.posteffects = 0;
    layout.entities = {kept, dropped};
    WriteFile(run.game / "Maps/start.map", MapFileBytes(layout));
    RunResult result;
    // AddPostEffect's index tells how many effects a camera already had: 2 for those that took the
    // world's pair, 0 for dropped and for the camera made after the second World:Create, which
    // belongs to that new world. FindEntity's result is cast because AddPostEffect is a camera
    // method.
    std::string out = Play(run, result, R"(
        Map:Load('Maps/start.map')
        print('loaded')
        local camera = Camera:Create()
        print('made')
        print('next', camera:AddPostEffect('Scripts/Second.lua'))
        print('kept', tolua.cast(world:FindEntity('kept'), 'Camera'):AddPostEffect('Scripts/Second.lua'))
        print('dropped', tolua.cast(world:FindEntity('dropped'), 'Camera'):AddPostEffect('Scripts/Second.lua'))
        camera:ClearPostEffects()
        print('cleared')
        World:Create()
        local elsewhere = Camera:Create()
        print('elsewhere', elsewhere:AddPostEffect('Scripts/Second.lua'))
    )");
    EXPECT_EQ(result.status, 0) << result.output;
    // Only the effects' and the script's own lines.
    std::istringstream in(out);
    std::string line, lines;
    while (std::getline(in, line))
    {
        // Keeps a line if it starts with one of these words. A row added to the script is silently
        // dropped from the comparison unless its first word is listed here too.
        for (const char* word : {"first", "second", "detach", "loaded", "made", "next", "kept", "dropped", "cleared", "elsewhere"})
        {
            // Searching backwards from position 0 can match just at the start of the line, so a
            // word further along, as in a path, doesn't count.
            if (line.rfind(word, 0) == 0)
            {
                lines += line + "\n";
                // Stops at the first match, so a line is added once.
                break;
            }
        }
    }
    // Both map cameras start both effects, and the single detach before "loaded" is dropped losing
    // them again. The script's camera then starts its own pair, and its later clear drops three
    // effects but prints one detach, as two of them are Second.lua. The unfiltered out is shown on
    // failure.
    EXPECT_EQ(lines, "first\tCamera\n"
                     "second\tCamera\n"
                     "first\tCamera\n"
                     "second\tCamera\n"
                     "detach\n"
                     "loaded\n"
                     "first\tCamera\n"
                     "second\tCamera\n"
                     "made\n"
                     "second\tCamera\n"
                     "next\t2\tScripts/Second.lua\n"
                     "second\tCamera\n"
                     "kept\t2\tScripts/Second.lua\n"
                     "second\tCamera\n"
                     "dropped\t0\tScripts/Second.lua\n"
                     "detach\n"
                     "cleared\n"
                     "second\tCamera\n"
                     "elsewhere\t0\tScripts/Second.lua\n")
        << out;
}
