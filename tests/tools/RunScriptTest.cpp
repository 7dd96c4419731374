// ./run.sh as a game's author runs it, from a clone: the game runs in a folder at a short path
// outside the clone, so that the error line of a script below Scripts/Objects/ names the file.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

using namespace MorvantisTest;

namespace
{
    // A clone at a path of 40 characters, as far as run.sh reaches into it: run.sh and the tools it
    // calls, and a build folder holding the suite's player and content. Installing and building are
    // no-ops here: the suite's build folder is built already, and CMake would refuse to configure it
    // again from a source folder of another path.
    std::string MakeClone(const TempFolder& top)
    {
        std::string clone = top.Path() + "/" + std::string(40 - top.Path().size() - 1, 'c');
        for (const char* file : {"run.sh", "tools/mirror.sh", "tools/xvfb.sh", "tools/sound.sh"})
        {
            std::filesystem::create_directories(std::filesystem::path(clone + "/" + file).parent_path());
            std::filesystem::copy_file(SourcePath(file), clone + "/" + file);
        }
        for (const char* file : {"tools/install-deps.sh", "tools/build.sh"})
        {
            WriteFile(clone + "/" + file, "#!/bin/sh\nexit 0\n");
            std::filesystem::permissions(clone + "/" + file, std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
        }
        std::filesystem::create_directories(clone + "/build");
        std::filesystem::create_symlink(PlayerPath(), clone + "/build/morvantis");
        std::filesystem::create_symlink(ContentPath("."), clone + "/build/content");
        return clone;
    }
}

TEST(RunScript, AnErrorLineNamesTheEntityScriptOfAGameRunFromAClone)
{
    TempFolder top, home;
    std::string clone = MakeClone(top);
    ASSERT_EQ(clone.size(), 40u) << clone;
    std::string game = top / "game";
    WriteFile(game + "/Scripts/Main.lua", "local enemy = Pivot:Create()\nenemy:SetScript(\"Scripts/Objects/Enemy.lua\")\n");
    WriteFile(game + "/Scripts/Objects/Enemy.lua", "function Script:Start()\n    self.entity:Fly()\nend\n");
    std::string longtmp = top / std::string(30, 't');
    std::filesystem::create_directories(longtmp);

    // TMPDIR unset, too long for the run folder's path, and not there: each time the user's folder
    // under /tmp.
    const std::string runroot = "/tmp/m" + std::to_string(getuid()) + "/";
    for (const std::string& tmpdir : {std::string(), longtmp, top / "missing"})
    {
        SCOPED_TRACE("TMPDIR=" + tmpdir);
        RunResult r = RunProgram({"/bin/bash", clone + "/run.sh", game}, top.Path(), {{"HOME", home.Path()}, {"TMPDIR", tmpdir}});
        EXPECT_EQ(r.status, 1) << r.output;
        size_t line = r.output.find("Lua Error: [string \"");
        ASSERT_NE(line, std::string::npos) << r.output;
        size_t start = line + std::string("Lua Error: [string \"").size();
        std::string path = r.output.substr(start, r.output.find('"', start) - start);
        EXPECT_NE(r.output.find("/Scripts/Objects/Enemy.lua\"]:2: attempt to call method 'Fly'", line), std::string::npos)
            << r.output;
        EXPECT_EQ(path.rfind(runroot, 0), 0u) << path;
        // run.sh leaves the run folder behind for the author to look into: the test removes its own.
        size_t scripts = path.find("/Scripts/");
        if (path.rfind(runroot, 0) == 0 && scripts != std::string::npos) std::filesystem::remove_all(path.substr(0, scripts));
    }
}
