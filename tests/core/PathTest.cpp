// Path texts: extension, folder and name parts, normalisation, and the on-disk spelling of a path.
#include "core/FileSystem.h"

#include "InFolder.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // One row of the table: the function, its name for the failure message, the input and the
    // expected text.
    struct TextCase
    {
        std::string (*operation)(const std::string&);
        const char* name;
        const char* input;
        const char* result;
    };
}

TEST(Path, TextFunctions)
{
    // ExtractExt takes all that follows the last dot, even across a slash, so dir.d/file gives
    // d/file; StripExt stops at either kind of slash and leaves that path whole. FixPath turns
    // backslashes round and removes a single trailing slash, so a// becomes a/, but it keeps a
    // lone root. ExtractDir gives "" both for a bare name and for a file at the root.
    const TextCase cases[] = {
        {FileSystem::ExtractExt, "ExtractExt", "file.tar.gz", "gz"},
        {FileSystem::ExtractExt, "ExtractExt", "noext", ""},
        {FileSystem::ExtractExt, "ExtractExt", ".bashrc", "bashrc"},
        {FileSystem::ExtractExt, "ExtractExt", "file.", ""},
        {FileSystem::ExtractExt, "ExtractExt", "dir.d/file", "d/file"},
        {FileSystem::StripExt, "StripExt", "a.b.c", "a.b"},
        {FileSystem::StripExt, "StripExt", "dir.d/file", "dir.d/file"},
        {FileSystem::StripExt, "StripExt", "dir.d\\file", "dir.d\\file"},
        {FileSystem::StripExt, "StripExt", ".bashrc", ""},
        {FileSystem::StripExt, "StripExt", "dir/.hidden", "dir/"},
        {FileSystem::StripDir, "StripDir", "a\\b\\c.txt", "c.txt"},
        {FileSystem::StripDir, "StripDir", "a/b/", ""},
        {FileSystem::StripAll, "StripAll", "dir/file.tar.gz", "file.tar"},
        {FileSystem::FixPath, "FixPath", "/", "/"},
        {FileSystem::FixPath, "FixPath", "a/", "a"},
        {FileSystem::FixPath, "FixPath", "a//", "a/"},
        {FileSystem::FixPath, "FixPath", "C:\\x\\", "C:/x"},
        {FileSystem::FixPath, "FixPath", "\\\\", "/"},
        {FileSystem::FixPath, "FixPath", "", ""},
        {FileSystem::ExtractDir, "ExtractDir", "a/b/c.txt", "a/b"},
        {FileSystem::ExtractDir, "ExtractDir", "a/b/", "a"},
        {FileSystem::ExtractDir, "ExtractDir", "file.txt", ""},
        {FileSystem::ExtractDir, "ExtractDir", "/file", ""},
        {FileSystem::ExtractDir, "ExtractDir", "/", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.operation(c.input), c.result) << c.name << "(" << c.input << ")";
}

TEST(Path, RealPathResolvesInTheTextAlone)
{
    TempFolder folder;
    // Two levels deep, so that a path can climb out of the working folder and still have a known
    // parent.
    FileSystem::CreateDir(folder / "home/u", true);
    InFolder inside(folder / "home/u");
    std::string home = FileSystem::GetDir();
    std::string parent = FileSystem::ExtractDir(home);
    // a/../../b starts in home/u: a is undone by the first "..", the second leaves u, and parent/b
    // remains. Above the root ".." has no effect. Empty parts stay, as in /a//b, and a drive
    // letter counts as an ordinary relative name. The files named need not exist.
    const std::pair<const char*, std::string> cases[] = {
        {"", home}, {".", home}, {"./", home}, {"x", home + "/x"}, {"./x", home + "/x"},
        {"/", "/"}, {"/a", "/a"}, {"/a/./b/", "/a/b"}, {"/a/b/../../..", "/"}, {"/../x", "/x"},
        {"a/../../b", parent + "/b"}, {"/a//b", "/a//b"}, {"C:\\x", home + "/C:/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileSystem::RealPath(c.first), c.second) << c.first;
    InFolder root("/");
    // The working folder "/" is joined to the name with another slash, which is not merged.
    EXPECT_EQ(FileSystem::RealPath("a"), "//a");
}

TEST(Path, CasedPathFindsTheSpellingOnDisk)
{
    TempFolder folder;
    WriteFile(folder / "scripts/Main.lua", "x");
    InFolder inside(folder.Path());
    // Both the folder and the file name are corrected to the spelling on disk.
    EXPECT_EQ(FileSystem::CasedPath("Scripts/main.lua"), "scripts/Main.lua");
    // A path that is already spelled right comes back unchanged, backslash included.
    EXPECT_EQ(FileSystem::CasedPath("scripts\\Main.lua"), "scripts\\Main.lua");
    // A missing last part and a missing folder give the same empty result, so it does not tell
    // which one failed.
    EXPECT_EQ(FileSystem::CasedPath("scripts/Missing.lua"), "");
    EXPECT_EQ(FileSystem::CasedPath("Nothing/Main.lua"), "");
    EXPECT_EQ(FileSystem::CasedPath(""), "");
    std::string absolute = FileSystem::GetDir() + "/SCRIPTS/MAIN.LUA";
    EXPECT_EQ(FileSystem::CasedPath(absolute), FileSystem::GetDir() + "/scripts/Main.lua");
}
