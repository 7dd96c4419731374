// Zip packages made with the zip tool at test time: listing, mounting, reading, protection and extraction.
#include "core/FileSystem.h"
#include "core/Package.h"
#include "core/PackageFactory.h"
#include "core/PackageFile.h"
#include "core/Stream.h"
#include "core/String.h"

#include "InFolder.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Runs zip in the folder with the arguments; the archive's bytes.
    std::string Zip(const std::string& folder, const std::vector<std::string>& arguments)
    {
        // zip adds to an archive that already exists, so callers can build one in several runs
        // with different options. -X leaves extra file attributes out of it.
        std::vector<std::string> argv = {"/usr/bin/zip", "-q", "-X"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        RunResult r = RunProgram(argv, folder);
        EXPECT_EQ(r.status, 0) << r.output;
        // The archive's name must be arguments[0], ahead of any options, because it is also the
        // file read back here.
        return ReadFile(folder + "/" + arguments[0]);
    }

    // Takes over the caller's reference and releases the stream. A null stream becomes the text
    // "<null>", so a failed read shows up as a plain mismatch in EXPECT_EQ and stays distinct from
    // an empty member, which gives "".
    std::string ReadAll(Stream* stream)
    {
        if (stream == nullptr) return "<null>";
        std::string bytes(size_t(stream->GetSize()), '\0');
        if (!bytes.empty()) stream->Read(&bytes[0], int(bytes.size()));
        stream->Release();
        return bytes;
    }

    // Text and binary content of a given size, so members deflate to different ratios.
    std::string Content(int size, int seed, bool text)
    {
        std::string bytes;
        // A linear congruential generator with a fixed start: the same size and seed give the same
        // bytes again, so tests can call Content a second time for the expected value. The
        // unsigned arithmetic wraps by design.
        uint32_t x = uint32_t(seed) * 2654435761u + 1;
        for (int i = 0; i < size; ++i)
        {
            x = x * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat quickly. Text
            // is limited to the twenty letters a to t, binary takes any byte value. Newlines come
            // on top of size: Content(3000, 1, true) gives 3000 letters and 50 newlines, 3050
            // bytes.
            bytes += text ? char('a' + (x >> 24) % 20) : char(x >> 24);
            if (text && i % 60 == 59) bytes += '\n';
        }
        return bytes;
    }

    void ReplaceAll(std::string& bytes, const std::string& from, const std::string& to)
    {
        // The search resumes behind the inserted text, so a replacement that contains the searched
        // text is not matched again. For archive bytes both texts must have the same length, since
        // the offsets and sizes in the zip headers are not adjusted.
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
        {
            bytes.replace(at, from.size(), to);
        }
    }

    // The files of the sample package, by stored name.
    const std::vector<std::pair<std::string, std::string>>& SampleFiles()
    {
        // Built once, so the returned reference stays valid for the whole run. Keep
        // Scripts/Main.lua first: several tests take its content from SampleFiles()[0].
        static const std::vector<std::pair<std::string, std::string>> files = {
            {"Scripts/Main.lua", Content(3000, 1, true)},
            {"Textures/A.tex", Content(5000, 2, false)},
            {"Sounds/Mixed.WAV", Content(101, 3, false)},
            {"small.txt", "tiny"},
            {"empty.dat", ""},
        };
        return files;
    }

    // Makes pkg.zip in the folder: folders, deflated members and stored ones (-0).
    std::string MakeSample(const TempFolder& source, const std::string& name, const std::string& password = "")
    {
        for (const auto& file : SampleFiles()) WriteFile(source / file.first, file.second);
        // With -r the folders themselves become entries, Scripts/ and Sounds/. Textures/A.tex is
        // named directly in the second list, so the archive gets no entry for Textures/.
        std::vector<std::string> deflated = {name, "-r", "Scripts", "Sounds", "empty.dat"};
        std::vector<std::string> stored = {name, "-0", "Textures/A.tex", "small.txt"};
        if (!password.empty())
        {
            // Inserted behind the archive's name, which has to stay at index 0 for Zip.
            deflated.insert(deflated.begin() + 1, {"-P", password});
            stored.insert(stored.begin() + 1, {"-P", password});
        }
        // The first run creates the archive and the second adds to it, so only the bytes of the
        // second hold all the members.
        Zip(source.Path(), deflated);
        return Zip(source.Path(), stored);
    }
}

TEST(Package, ListsEntriesByLowerCaseName)
{
    TempFolder folder;
    MakeSample(folder, "pkg.zip");
    // Tests that read through package->entries pass false as the third argument; those that go
    // through FileSystem leave it out and get the entries mounted.
    Package* package = Package::Load(folder / "pkg.zip", "", false);
    ASSERT_NE(package, nullptr);
    std::vector<std::string> keys;
    for (int i = 0; i < package->CountFiles(); ++i) keys.push_back(package->GetFileName(i));
    // The keys are in sorted order and folders keep their trailing slash. The empty name is listed
    // too, although zip was given no such member.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "empty.dat", "scripts/", "scripts/main.lua", "small.txt", "sounds/",
                                             "sounds/mixed.wav", "textures/a.tex"}));
    // Only the key is in lower case; the entry keeps the spelling stored in the archive, and
    // extraction names its files by that.
    EXPECT_EQ(package->entries["scripts/main.lua"]->name, "Scripts/Main.lua");
    EXPECT_EQ(package->entries["textures/a.tex"]->size, 5000);
    for (const auto& file : SampleFiles()) EXPECT_EQ(ReadAll(package->entries[String::Lower(file.first)]->Read()), file.second) << file.first;
    // A member without content must still give a stream, one that is at its end from the start.
    // Null is kept for failed reads.
    Stream* empty = package->entries["empty.dat"]->Read();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->EOF());
    empty->Release();
    delete package;
}

TEST(Package, MountedEntriesReadLikeFiles)
{
    TempFolder folder;
    MakeSample(folder, "pkg.zip");
    TempFolder game;
    // Members appear below the working folder, not beside the zip file. The two are separate
    // folders here, so a read that succeeds can't have found the source files on disk.
    InFolder inside(game.Path());
    Package* package = Package::Load(folder / "pkg.zip");
    ASSERT_NE(package, nullptr);
    std::string dir = FileSystem::GetDir();
    for (const auto& file : SampleFiles())
    {
        // Each member is reached in two ways: by its full path in the stored spelling, and by a
        // relative path in lower case.
        EXPECT_EQ(ReadAll(FileSystem::OpenAsset(dir + "/" + file.first)), file.second) << file.first;
        EXPECT_EQ(ReadAll(FileSystem::ReadFile(String::Lower(file.first))), file.second) << file.first;
    }
    // The mount table ignores letter case but wants the full path, so the relative form on the
    // next line finds nothing there, even though FileSystem::ReadFile accepts it.
    EXPECT_NE(PackageFactory::FindFile(String::Upper(dir) + "/scripts/main.LUA"), nullptr);
    EXPECT_EQ(PackageFactory::FindFile("scripts/main.lua"), nullptr);
    EXPECT_EQ(FileSystem::GetFileType("Scripts/Main.lua"), FileSystem::File);
    EXPECT_EQ(FileSystem::GetFileType(dir), FileSystem::Dir);
    // A folder that exists only in the package has no file type, and a packaged file reports size
    // 0. Callers can't use GetFileSize to tell whether a mounted file is empty.
    EXPECT_EQ(FileSystem::GetFileType("Scripts"), 0);
    EXPECT_EQ(FileSystem::GetFileSize("Scripts/Main.lua"), 0);
    EXPECT_EQ(FileSystem::OpenAsset(""), nullptr);
    EXPECT_EQ(ReadAll(FileSystem::OpenAsset(dir + "/small.txt", 12345)), "tiny");
    // A loose file beats the packaged one.
    WriteFile(game / "small.txt", "from disk");
    EXPECT_EQ(ReadAll(FileSystem::OpenAsset(dir + "/small.txt")), "from disk");
    delete package;
    // Asks for a member other than small.txt, because that one now also lies on disk and would
    // still open after the unmount.
    EXPECT_EQ(FileSystem::OpenAsset(dir + "/scripts/main.lua"), nullptr);
    // The table is static and outlives the test, so an entry left behind would be visible to later
    // tests.
    EXPECT_EQ(PackageFactory::files.size(), 0u);
}

TEST(Package, LaterMountWinsAndItsRemovalUnmountsThePath)
{
    TempFolder first, second, game;
    WriteFile(first / "same.txt", "first");
    Zip(first.Path(), {"a.zip", "same.txt"});
    WriteFile(second / "same.txt", "second");
    Zip(second.Path(), {"b.zip", "same.txt"});
    InFolder inside(game.Path());
    Package* a = Package::Load(first / "a.zip");
    Package* b = Package::Load(second / "b.zip");
    // Both archives hold same.txt and so claim the same path; the package loaded last provides it.
    EXPECT_EQ(ReadAll(FileSystem::ReadFile("same.txt")), "second");
    delete b;
    // Removing the later package takes the path out altogether: the entry of the first does not
    // come back, though that package is still loaded. Deleting the first afterwards must cope with
    // its path being gone already.
    EXPECT_EQ(FileSystem::ReadFile("same.txt"), nullptr);
    delete a;
}

TEST(Package, ProtectedMembersNeedTheirPassword)
{
    TempFolder folder;
    std::string password = "pw-" + std::to_string(getpid());
    MakeSample(folder, "secret.zip", password);
    Package* right = Package::Load(folder / "secret.zip", password, false);
    ASSERT_NE(right, nullptr);
    for (const auto& file : SampleFiles())
    {
        EXPECT_EQ(ReadAll(right->entries[String::Lower(file.first)]->Read()), file.second) << file.first;
    }
    EXPECT_TRUE(right->passwordverified);
    delete right;
    // Three ways to be wrong: no password, an unrelated one, and the right one with a character
    // added, which would pass if only the beginning were compared.
    for (const std::string& wrong : {std::string(), std::string("wrong"), password + "x"})
    {
        Package* package = Package::Load(folder / "secret.zip", wrong, false);
        ASSERT_NE(package, nullptr);
        for (const auto& file : SampleFiles())
        {
            // The empty member is left out, so nothing is claimed about its result under a wrong
            // password.
            if (file.second.empty()) continue;
            EXPECT_EQ(package->entries[String::Lower(file.first)]->Read(), nullptr) << file.first << " with " << wrong;
        }
        EXPECT_FALSE(package->passwordverified);
        delete package;
    }
}

TEST(Package, DamagedAndForgedMembersFailToRead)
{
    TempFolder folder;
    // This text has to be stored with -0 so that it appears literally in the archive, where
    // ReplaceAll can find it.
    WriteFile(folder / "stored.txt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    WriteFile(folder / "packed.txt", Content(4000, 9, true));
    std::string bytes = Zip(folder.Path(), {"pkg.zip", "-0", "stored.txt"});
    bytes = Zip(folder.Path(), {"pkg.zip", "packed.txt"});
    // Z becomes z: the length is unchanged and the archive still opens, but the content no longer
    // matches the CRC-32 in its headers.
    ReplaceAll(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYz");
    WriteFile(folder / "damaged.zip", bytes);
    Package* package = Package::Load(folder / "damaged.zip", "", false);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->entries["stored.txt"]->Read(), nullptr);
    // The damage is confined to one member; its neighbour in the same archive still reads in full.
    EXPECT_EQ(ReadAll(package->entries["packed.txt"]->Read()), Content(4000, 9, true));
    delete package;

    // A method the reader does not unpack is a failed read, not its packed bytes.
    Zip(folder.Path(), {"bzip.zip", "-Z", "bzip2", "packed.txt"});
    package = Package::Load(folder / "bzip.zip", "", false);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->entries["packed.txt"]->Read(), nullptr);
    delete package;

    // The error goes to standard output, so the capture has to start before the load.
    testing::internal::CaptureStdout();
    WriteFile(folder / "notzip.zip", "this is not a zip archive");
    EXPECT_EQ(Package::Load(folder / "notzip.zip"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Failed to load package \"" + folder.Path() + "/notzip.zip\"\n");
}

TEST(Package, ExtractionStaysInsideItsFolder)
{
    TempFolder folder;
    MakeSample(folder, "pkg.zip");
    Package* package = Package::Load(folder / "pkg.zip", "", false);
    ASSERT_NE(package, nullptr);
    TempFolder out;
    EXPECT_TRUE(package->Extract(out.Path()));
    for (const auto& file : SampleFiles()) EXPECT_EQ(ReadFile(out / file.first), file.second) << file.first;
    EXPECT_EQ(FileSystem::GetFileType(out / "Scripts"), FileSystem::Dir);
    // Only newer: a newer target stays; Extract goes on, ExtractFile says false.
    WriteFile(out / "small.txt", "newer");
    // UTIME_NOW sets the access time to now; the modification time is put 100 seconds ahead, so
    // the target counts as newer than the package whatever the resolution of the file system's
    // clock.
    struct timespec times[2] = {{0, UTIME_NOW}, {time(nullptr) + 100, 0}};
    utimensat(AT_FDCWD, (out / "small.txt").c_str(), times, 0);
    EXPECT_TRUE(package->Extract(out.Path(), true));
    EXPECT_EQ(ReadFile(out / "small.txt"), "newer");
    EXPECT_FALSE(package->ExtractFile("small.txt", out.Path(), true));
    // A name that is not in the package counts as success and writes nothing.
    EXPECT_TRUE(package->ExtractFile("nothing.txt", out.Path()));
    // Entries are looked up by their lower-case key and ExtractFile does not convert the name, so
    // the stored spelling is an unknown name too. It returns true, and the target folder is not
    // even created.
    EXPECT_TRUE(package->ExtractFile("Scripts/Main.lua", out / "strip"));
    EXPECT_FALSE(FileExists(out / "strip"));
    // The last argument drops the member's folder: scripts/main.lua lands as strip/Main.lua, in
    // the stored spelling.
    EXPECT_TRUE(package->ExtractFile("scripts/main.lua", out / "strip", false, true));
    EXPECT_EQ(ReadFile(out / "strip/Main.lua"), SampleFiles()[0].second);
    delete package;

    // Hostile names: the zip tool writes harmless ones of the same length, renamed in the bytes.
    TempFolder hostile;
    WriteFile(hostile / "__/escape.txt", "escaped");
    WriteFile(hostile / "Xabsolute-morvantis.txt", "absolute");
    WriteFile(hostile / "inside.txt", "fine");
    std::string bytes = Zip(hostile.Path(), {"evil.zip", "__/escape.txt", "Xabsolute-morvantis.txt", "inside.txt"});
    // A zip archive holds each name twice, in the member's local header and in the central
    // directory. ReplaceAll changes both, so they still agree.
    ReplaceAll(bytes, "__/escape.txt", "../escape.txt");
    ReplaceAll(bytes, "Xabsolute-morvantis.txt", "/absolute-morvantis.txt");
    WriteFile(hostile / "evil.zip", bytes);
    Package* evil = Package::Load(hostile / "evil.zip", "", false);
    ASSERT_NE(evil, nullptr);
    // The target lies one level below hostile, so ../escape.txt would land at hostile/escape.txt.
    // That file does not exist beforehand, which gives the later FileExists check its meaning.
    FileSystem::CreateDir(hostile / "out");
    testing::internal::CaptureStdout();
    // One refused member makes the whole Extract false, while inside.txt from the same archive can
    // still be extracted by itself.
    EXPECT_FALSE(evil->Extract(hostile / "out"));
    EXPECT_FALSE(evil->ExtractFile("../escape.txt", hostile / "out"));
    EXPECT_FALSE(evil->ExtractFile("/absolute-morvantis.txt", hostile / "out"));
    EXPECT_TRUE(evil->ExtractFile("inside.txt", hostile / "out"));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: Refused to extract package file \"../escape.txt\""), std::string::npos) << output;
    EXPECT_NE(output.find("Error: Refused to extract package file \"/absolute-morvantis.txt\""), std::string::npos) << output;
    EXPECT_FALSE(FileExists(hostile / "escape.txt"));
    EXPECT_FALSE(FileExists("/absolute-morvantis.txt"));
    EXPECT_EQ(ReadFile(hostile / "out/inside.txt"), "fine");
    delete evil;

    // A link inside the target folder does not lead a member out either.
    TempFolder linked, elsewhere;
    WriteFile(linked / "sub/file.txt", "through the link");
    Zip(linked.Path(), {"link.zip", "sub/file.txt"});
    FileSystem::CreateDir(linked / "out");
    // The link must be in place before extraction: sub/file.txt has no ".." in its name, so only a
    // look at the folders on disk can reveal that it leads to elsewhere.
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), (linked / "out/sub").c_str()), 0);
    Package* through = Package::Load(linked / "link.zip", "", false);
    ASSERT_NE(through, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(through->Extract(linked / "out"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Refused"), std::string::npos);
    EXPECT_FALSE(FileExists(elsewhere / "file.txt"));
    delete through;
}

// A link that already sits at a member's own name is replaced, and the file it points to stays.
TEST(Package, ExtractionReplacesLinksAtMemberNames)
{
    TempFolder folder, elsewhere;
    WriteFile(folder / "a.txt", "from the package");
    Zip(folder.Path(), {"pkg.zip", "a.txt"});
    WriteFile(elsewhere / "victim.txt", "untouched");
    for (bool single : {false, true})
    {
        // A fresh target for each round, since the first extraction replaces the link that the
        // second one needs.
        TempFolder out;
        ASSERT_EQ(symlink((elsewhere / "victim.txt").c_str(), (out / "a.txt").c_str()), 0);
        Package* package = Package::Load(folder / "pkg.zip", "", false);
        ASSERT_NE(package, nullptr);
        EXPECT_TRUE(single ? package->ExtractFile("a.txt", out.Path()) : package->Extract(out.Path()));
        delete package;
        struct stat st;
        // lstat looks at the name itself; stat would follow a link and S_ISLNK could not be true.
        ASSERT_EQ(lstat((out / "a.txt").c_str(), &st), 0);
        EXPECT_FALSE(S_ISLNK(st.st_mode));
        EXPECT_EQ(ReadFile(out / "a.txt"), "from the package");
        EXPECT_EQ(ReadFile(elsewhere / "victim.txt"), "untouched");
    }
}

// The entry is read before the only-newer test: a broken one is reported even where the target is
// newer than the package.
TEST(Package, ExtractionReadsTheEntryBeforeTheNewerTest)
{
    TempFolder folder;
    WriteFile(folder / "stored.txt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    std::string bytes = Zip(folder.Path(), {"pkg.zip", "-0", "stored.txt"});
    ReplaceAll(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYz");
    WriteFile(folder / "damaged.zip", bytes);
    TempFolder out;
    WriteFile(out / "stored.txt", "newer");
    struct timespec times[2] = {{0, UTIME_NOW}, {time(nullptr) + 100, 0}};
    utimensat(AT_FDCWD, (out / "stored.txt").c_str(), times, 0);
    Package* package = Package::Load(folder / "damaged.zip", "", false);
    ASSERT_NE(package, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(package->Extract(out.Path(), true));
    // ExtractFile returns false for a newer target as well, so its result alone does not show
    // which check came first. The error line compared below does: one from Extract and one from
    // ExtractFile.
    EXPECT_FALSE(package->ExtractFile("stored.txt", out.Path(), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Failed to read package file \"stored.txt\"\n"
                                                      "Error: Failed to read package file \"stored.txt\"\n");
    EXPECT_EQ(ReadFile(out / "stored.txt"), "newer");
    delete package;
}

TEST(Package, AssetOpenerReadsProtectedMembersWithTheBuildPassword)
{
    TempFolder source, game;
    std::string password = "build-" + std::to_string(getpid());
    MakeSample(source, "secret.zip", password);
    WriteFile(source / "open.txt", "unprotected");
    Zip(source.Path(), {"open.zip", "open.txt"});
    // Builds the line expected from the probe for a successful read: path, size and CRC-32. The
    // checksum lets binary content be compared through text output.
    auto line = [](const std::string& argument, const std::string& bytes) {
        char crc[16];
        snprintf(crc, sizeof(crc), "%08lx", crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        return argument + ": " + std::to_string(bytes.size()) + " " + crc + "\n";
    };
    std::string real = FileSystem::RealPath(game.Path());
    // The two packages come first, then the paths to open. From here on argv and expected must
    // grow in the same order, as the whole output is compared at once.
    std::vector<std::string> argv = {ProbePath("ProtectedAssetProbe"), source / "secret.zip", source / "open.zip"};
    std::string expected;
    for (const auto& file : SampleFiles())
    {
        argv.push_back(real + "/" + file.first);
        expected += line(argv.back(), file.second);
    }
    // An ordinary read can't open a protected member; the opener can, also under another letter case.
    argv.push_back("plain:" + real + "/Scripts/Main.lua");
    expected += argv.back() + ": null\n";
    argv.push_back(real + "/SCRIPTS/MAIN.LUA");
    expected += line(argv.back(), SampleFiles()[0].second);
    argv.push_back(real + "/open.txt");
    expected += line(argv.back(), "unprotected");
    // A relative path finds the entry for the read but not in the mount table.
    argv.push_back("Scripts/Main.lua");
    expected += "Scripts/Main.lua: null\n";
    // The probe ends with one line for each package. The password field is empty in both, also for
    // the package that was opened with one.
    expected += "verified 1, password empty 1\nverified 0, password empty 1\n";
    // The password reaches the probe through its environment, and the working folder is game,
    // below which the requested paths lie.
    RunResult r = RunProgram(argv, game.Path(), {{"PROBE_PACKAGE_PASSWORD", password}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, expected);

    // A wrong build password gives null for protected members only.
    r = RunProgram({ProbePath("ProtectedAssetProbe"), source / "secret.zip", source / "open.zip", real + "/small.txt",
                    real + "/Textures/A.tex", real + "/open.txt"},
                   game.Path(), {{"PROBE_PACKAGE_PASSWORD", password + "!"}});
    // The first closing line still says verified 1 although the protected members gave null, so
    // that flag does not show that the build password fits.
    EXPECT_EQ(r.output, real + "/small.txt: null\n" + real + "/Textures/A.tex: null\n" + line(real + "/open.txt", "unprotected") +
                            "verified 1, password empty 1\nverified 0, password empty 1\n");
}

namespace
{
    // Kept outside the test because WorkshopFolder takes no arguments and must return a folder
    // known only at run time.
    std::string workshop;
    std::string WorkshopFolder() { return workshop; }
}

TEST(Package, WorkshopLookupsLeaveMountedFilesAlone)
{
    TempFolder items, game, source;
    // Checked before workshopfolder is set below: without it a lookup finds nothing.
    EXPECT_EQ(FileSystem::GetFileType("Sounds/Step.WAV", 123456), 0);
    std::string path = "Sounds/Step.WAV";
    uint64_t item = 0;
    EXPECT_FALSE(Package::LocateInWorkshop(path, &item));

    WriteFile(source / "step.wav", "workshop step");
    WriteFile(source / "brick.mat", "brick");
    WriteFile(source / "materials/brick.mat", "nested brick");
    Zip(source.Path(), {"steps.zip", "step.wav"});
    Zip(source.Path(), {"mats.zip", "brick.mat"});
    Zip(source.Path(), {"nested.zip", "materials/brick.mat"});
    // The item number is the part of the file name behind the underscore, 123456 here. The .zip
    // extension is optional, as mats_555 shows, and nounderscore.zip carries no number.
    FileSystem::CopyFile(source / "steps.zip", items / "steps_123456.zip");
    FileSystem::CopyFile(source / "mats.zip", items / "mats_555");
    FileSystem::CopyFile(source / "nested.zip", items / "nested_777");
    FileSystem::CopyFile(source / "steps.zip", items / "nounderscore.zip");
    workshop = items.Path();
    FileSystem::workshopfolder = WorkshopFolder;

    // The game's own package provides the same file below the working folder.
    WriteFile(source / "game/step.wav", "game step");
    Zip(source / "game", {"game.zip", "step.wav"});
    InFolder inside(game.Path());
    Package* own = Package::Load(source / "game/game.zip");
    ASSERT_NE(own, nullptr);

    // The path is passed by reference and rewritten to the name inside the item's package:
    // Sounds/Step.WAV loses its first folder and becomes step.wav in lower case.
    EXPECT_TRUE(Package::LocateInWorkshop(path, &item));
    EXPECT_EQ(path, "step.wav");
    EXPECT_EQ(item, 123456u);
    EXPECT_EQ(FileSystem::GetFileType("Materials/brick.mat", 555), FileSystem::File);
    // Item 777 holds materials/brick.mat, but the lookup drops the first folder and needs
    // brick.mat at the top, as in item 555.
    EXPECT_EQ(FileSystem::GetFileType("Materials/brick.mat", 777), 0);
    EXPECT_EQ(FileSystem::GetFileType("Materials/brick.mat", 999), 0);
    std::string missing = "nothing.txt";
    EXPECT_FALSE(Package::LocateInWorkshop(missing, &item));
    // The item's package has a step.wav as well; after the lookups the name must still lead to the
    // game's own content.
    EXPECT_EQ(ReadAll(FileSystem::ReadFile("step.wav")), "game step");

    delete own;
    // The hook is static, and the folder it returns belongs to this test, so it must not stay set
    // for later ones.
    FileSystem::workshopfolder = nullptr;
}
