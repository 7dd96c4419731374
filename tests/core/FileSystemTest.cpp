// File operations on disk: creation, copies, removal, listings, and the sandbox that refuses writes.
#include "core/Directory.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/System.h"

#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Morvantis;
using namespace MorvantisTest;

namespace
{
    // Runs FileSystem calls in temporary folders and checks what they return and what is then on
    // disk, often through harness helpers or POSIX calls instead of FileSystem itself. Capture and
    // Names serve the tests that compare printed errors or whole folder listings; a full listing
    // also shows up stray files that a call left behind. Several tests change state of the whole
    // process, such as the sandbox flag, the umask or a file lock, and must put it back before
    // they end.
    std::string Capture(const std::function<void()>& body)
    {
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }

    // The names in a folder, sorted.
    std::vector<std::string> Names(const std::string& folder)
    {
        // ListDir appends to the vector it is given, so the list has to start empty.
        std::vector<std::string> names;
        FileSystem::ListDir(folder, names);
        // The order of entries in a folder is up to the file system, so tests compare sorted
        // names.
        std::sort(names.begin(), names.end());
        return names;
    }
}

TEST(FileSystem, QueriesAndListings)
{
    TempFolder folder;
    WriteFile(folder / "a.txt", "hello");
    EXPECT_EQ(FileSystem::GetFileType(folder / "a.txt"), FileSystem::File);
    EXPECT_EQ(FileSystem::GetFileType(folder.Path()), FileSystem::Dir);
    // A missing path gives 0 for type, size and time. An empty file also has size 0, so only the
    // type tells the two apart.
    EXPECT_EQ(FileSystem::GetFileType(folder / "none"), 0);
    // The empty path counts as a folder here, yet ReadFile below refuses it, as it refuses a real
    // folder.
    EXPECT_EQ(FileSystem::GetFileType(""), FileSystem::Dir);
    EXPECT_EQ(FileSystem::GetFileSize(folder / "a.txt"), 5);
    EXPECT_EQ(FileSystem::GetFileSize(folder / "none"), 0);
    EXPECT_GT(FileSystem::GetFileTime(folder / "a.txt"), 0);
    EXPECT_EQ(FileSystem::GetFileTime(folder / "none"), 0);
    EXPECT_EQ(FileSystem::LoadText(folder / "a.txt"), "hello");
    // A file that can't be read gives the same empty text as an empty file.
    EXPECT_EQ(FileSystem::LoadText(folder / "none"), "");
    EXPECT_EQ(FileSystem::ReadFile(""), nullptr);
    EXPECT_EQ(FileSystem::ReadFile(folder.Path()), nullptr);
    EXPECT_EQ(FileSystem::OpenFile(folder / "none"), nullptr);
    EXPECT_FALSE(FileExists(folder / "none"));

    // Starts with an entry to show that a listing adds to the vector. The failed listing further
    // down must leave it at these two names.
    std::vector<std::string> names = {"kept"};
    EXPECT_TRUE(FileSystem::ListDir(folder.Path(), names));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.txt"}));
    EXPECT_FALSE(FileSystem::ListDir(folder / "none", names));
    EXPECT_EQ(names.size(), 2u);
    FileSystem::CreateDir(folder / "empty");
    Directory* empty = FileSystem::LoadDir(folder / "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->CountFiles(), 0);
    // An index past the end gives an empty name; in an empty folder that already holds for 0.
    EXPECT_EQ(empty->GetFile(0), "");
    // LoadDir hands the Directory over to the caller, who deletes it.
    delete empty;
}

TEST(FileSystem, CreateCopyRenameDelete)
{
    TempFolder folder;
    WriteFile(folder / "a.txt", "hello");
    EXPECT_TRUE(FileSystem::CreateDir(folder / "x/y/z", true));
    // Making a folder that already exists counts as success in the recursive form.
    EXPECT_TRUE(FileSystem::CreateDir(folder / "x/y/z", true));
    // a.txt is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(FileSystem::CreateDir(folder / "a.txt/sub", true));
    EXPECT_TRUE(FileSystem::CopyFile(folder / "a.txt", folder / "x/y/z/b.txt"));
    EXPECT_EQ(ReadFile(folder / "x/y/z/b.txt"), "hello");
    // With no bytes to copy, the destination must still be created.
    WriteFile(folder / "empty.txt", "");
    EXPECT_TRUE(FileSystem::CopyFile(folder / "empty.txt", folder / "empty2.txt"));
    EXPECT_TRUE(FileExists(folder / "empty2.txt"));
    // The failed copy prints its error to stdout, and the path in it has lost the trailing
    // backslash that was passed in.
    std::string output = Capture([&] { EXPECT_FALSE(FileSystem::CopyFile(folder / "missing\\", folder / "c.txt")); });
    EXPECT_EQ(output, "Error: Failed to read file \"" + folder.Path() + "/missing\".\n");
    // On an existing file CreateFile succeeds and empties it: "hello" had 5 bytes, and 0 are left.
    EXPECT_TRUE(FileSystem::CreateFile(folder / "a.txt"));
    EXPECT_EQ(FileSystem::GetFileSize(folder / "a.txt"), 0);
    EXPECT_TRUE(FileSystem::RenameFile(folder / "a.txt", folder / "r.txt"));
    EXPECT_TRUE(FileExists(folder / "r.txt"));
    EXPECT_TRUE(FileSystem::DeleteFile(folder / "r.txt"));
    // x still holds y, so the plain form refuses; only the recursive call below may remove it. The
    // folder is also the source of the copy on the next line.
    EXPECT_FALSE(FileSystem::DeleteDir(folder / "x"));
    EXPECT_TRUE(FileSystem::CopyDir(folder / "x", folder / "copy"));
    EXPECT_EQ(ReadFile(folder / "copy/y/z/b.txt"), "hello");
    EXPECT_FALSE(FileSystem::CopyDir(folder / "none", folder / "copy2"));
    // The copy fails for want of a source, but its destination folder has been made by then and
    // stays.
    EXPECT_EQ(FileSystem::GetFileType(folder / "copy2"), FileSystem::Dir);
    EXPECT_TRUE(FileSystem::DeleteDir(folder / "x", true));
    EXPECT_EQ(FileSystem::GetFileType(folder / "x"), 0);
    EXPECT_TRUE(FileSystem::SetFileMode(folder / "empty.txt", 0600));
    // The mask leaves only the permission bits, since a mode can also carry the file type.
    EXPECT_EQ(FileSystem::GetFileMode(folder / "empty.txt") & 0777, 0600);
}

TEST(FileSystem, CopiesNeverDestroyTheirSource)
{
    TempFolder folder;
    WriteFile(folder / "d/a.txt", "precious");
    std::string output = Capture([&] {
        // Opening a destination for writing usually truncates it, which would wipe the source when
        // both are one file. The second call spells the same file differently, so comparing the
        // paths as passed would not catch it.
        EXPECT_FALSE(FileSystem::CopyFile(folder / "d/a.txt", folder / "d/a.txt"));
        EXPECT_FALSE(FileSystem::CopyFile(folder / "d/a.txt", folder / "d/./a.txt"));
    });
    EXPECT_NE(output.find("Error: "), std::string::npos);
    EXPECT_EQ(ReadFile(folder / "d/a.txt"), "precious");
    EXPECT_FALSE(FileSystem::CopyDir(folder / "d", folder / "d"));
    // A copy placed inside its own source would meet its own output while walking the folder. The
    // next call adds a trailing slash and a deeper destination to the same case.
    EXPECT_FALSE(FileSystem::CopyDir(folder / "d", folder / "d/inner"));
    EXPECT_FALSE(FileSystem::CopyDir(folder / "d/", folder / "d/inner/deeper"));
    // The refusal has to come before anything is created, or d would gain a folder.
    EXPECT_EQ(FileSystem::GetFileType(folder / "d/inner"), 0);
    EXPECT_EQ(ReadFile(folder / "d/a.txt"), "precious");
}

TEST(FileSystem, RecursiveDeleteRemovesLinksNotTheirTargets)
{
    TempFolder folder;
    WriteFile(folder / "keep/file.txt", "stays");
    WriteFile(folder / "gone/own.txt", "goes");
    // Three links lead to keep or its file: two inside the folder to be deleted and one that is
    // itself passed to DeleteDir. A delete that followed one of them would take file.txt with it.
    ASSERT_EQ(symlink((folder / "keep").c_str(), (folder / "gone/link").c_str()), 0);
    ASSERT_EQ(symlink((folder / "keep/file.txt").c_str(), (folder / "gone/filelink").c_str()), 0);
    ASSERT_EQ(symlink((folder / "keep").c_str(), (folder / "toplink").c_str()), 0);
    EXPECT_TRUE(FileSystem::DeleteDir(folder / "gone", true));
    EXPECT_EQ(FileSystem::GetFileType(folder / "gone"), 0);
    // Here the link is the top path itself, so the check for links must not begin only with a
    // folder's entries.
    EXPECT_TRUE(FileSystem::DeleteDir(folder / "toplink", true));
    EXPECT_EQ(ReadFile(folder / "keep/file.txt"), "stays");
}

TEST(FileSystem, CopyDirKeepsLinkedFoldersAsLinks)
{
    TempFolder folder;
    WriteFile(folder / "src/a.txt", "a");
    // From src, ".." is the folder that holds both src and dst. Following the link would copy src
    // and the growing dst into dst again without end.
    ASSERT_EQ(symlink("..", (folder / "src/up").c_str()), 0);
    EXPECT_TRUE(FileSystem::CopyDir(folder / "src", folder / "dst"));
    EXPECT_EQ(ReadFile(folder / "dst/a.txt"), "a");
    char target[64] = {};
    // readlink returns the length, 2 for "..", and writes no terminating zero. The zeroed array
    // and the byte held back supply it.
    EXPECT_EQ(readlink((folder / "dst/up").c_str(), target, sizeof(target) - 1), 2);
    EXPECT_STREQ(target, "..");
}

TEST(FileSystem, SandboxRefusesEveryWrite)
{
    TempFolder folder;
    WriteFile(folder / "a.txt", "data");
    FileSystem::CreateDir(folder / "dir");
    // The files the cases work on are made before this, as the flag stops writes for the whole
    // process. Until it is cleared below, checks use EXPECT and not ASSERT, because a failed
    // ASSERT would leave the test with the flag still set.
    FileSystem::sandbox = true;
    struct Case
    {
        const char* name;
        // Tells whether the operation went through; calls that return a pointer are turned into a
        // bool, so one loop can judge them all.
        std::function<bool()> attempt;
    };
    // The sources exist and the destinations are free, so a refusal can't be put down to a missing
    // file or a name already taken.
    const Case cases[] = {
        {"WriteFile", [&] { return FileSystem::WriteFile(folder / "w.txt") != nullptr; }},
        {"OpenFile", [&] { return FileSystem::OpenFile(folder / "a.txt") != nullptr; }},
        {"CreateFile", [&] { return FileSystem::CreateFile(folder / "c.txt"); }},
        {"DeleteFile", [&] { return FileSystem::DeleteFile(folder / "a.txt"); }},
        {"RenameFile", [&] { return FileSystem::RenameFile(folder / "a.txt", folder / "b.txt"); }},
        {"CopyFile", [&] { return FileSystem::CopyFile(folder / "a.txt", folder / "b.txt"); }},
        {"CreateDir", [&] { return FileSystem::CreateDir(folder / "new"); }},
        {"CreateDir recursive", [&] { return FileSystem::CreateDir(folder / "new/deeper", true); }},
        {"DeleteDir", [&] { return FileSystem::DeleteDir(folder / "dir", true); }},
        {"RenameDir", [&] { return FileSystem::RenameDir(folder / "dir", folder / "dir2"); }},
        {"CopyDir", [&] { return FileSystem::CopyDir(folder / "dir", folder / "dir3"); }},
        {"SetFileMode", [&] { return FileSystem::SetFileMode(folder / "a.txt", 0600); }},
        {"ReplaceFile", [&] { return FileSystem::ReplaceFile(folder / "a.txt", "other"); }},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.attempt()) << c.name;
    // Reads, queries and the engine's own settings still work.
    Stream* read = FileSystem::ReadFile(folder / "a.txt");
    EXPECT_NE(read, nullptr);
    // EXPECT_NE lets the test go on after a failure, so the pointer is checked before use.
    if (read) read->Release();
    System::SetProperty("sandboxed", "yes");
    EXPECT_TRUE(System::SaveSettings(folder / "settings.cfg"));
    FileSystem::sandbox = false;
    EXPECT_EQ(ReadFile(folder / "settings.cfg"), "sandboxed=yes\r\n");
    std::vector<std::string> names;
    FileSystem::ListDir(folder.Path(), names);
    std::sort(names.begin(), names.end());
    // b.txt, c.txt, w.txt, new, dir2 and dir3 must all be absent; the one new name is the settings
    // file, whose writing the sandbox lets through.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "dir", "settings.cfg"}));
    EXPECT_EQ(ReadFile(folder / "a.txt"), "data");
}

TEST(FileSystem, ReplaceFileReplacesWholeOrNotAtAll)
{
    TempFolder folder;
    auto names = [&] {
        std::vector<std::string> list;
        FileSystem::ListDir(folder.Path(), list);
        std::sort(list.begin(), list.end());
        return list;
    };
    // The old file's permissions carry over; nothing else is left in the folder.
    WriteFile(folder / "own.cfg", "old");
    // 0600 is narrower than what a new file usually gets, so a replacement made with default
    // permissions would show.
    chmod((folder / "own.cfg").c_str(), 0600);
    EXPECT_TRUE(FileSystem::ReplaceFile(folder / "own.cfg", "new\r\n"));
    EXPECT_EQ(ReadFile(folder / "own.cfg"), "new\r\n");
    struct stat status;
    ASSERT_EQ(stat((folder / "own.cfg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A link is written through: the file it names is replaced, the link stays.
    WriteFile(folder / "target.cfg", "old");
    ASSERT_EQ(symlink("target.cfg", (folder / "link.cfg").c_str()), 0);
    EXPECT_TRUE(FileSystem::ReplaceFile(folder / "link.cfg", "through"));
    EXPECT_EQ(ReadFile(folder / "target.cfg"), "through");
    // lstat looks at the link itself; stat would follow it and report the regular file.
    ASSERT_EQ(lstat((folder / "link.cfg").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    // Failures leave what was there: no folder to write in, a folder in the file's place.
    EXPECT_FALSE(FileSystem::ReplaceFile(folder / "none/a.cfg", "x"));
    FileSystem::CreateDir(folder / "dir.cfg");
    EXPECT_FALSE(FileSystem::ReplaceFile(folder / "dir.cfg", "x"));
    EXPECT_EQ(FileSystem::GetFileType(folder / "dir.cfg"), FileSystem::Dir);
    // A temporary file left behind by any of the calls, whether it succeeded or failed, would
    // appear as a fifth name.
    EXPECT_EQ(names(), (std::vector<std::string>{"dir.cfg", "link.cfg", "own.cfg", "target.cfg"}));
}

TEST(FileSystem, ReplaceFileWritesWhatALinkNamesAndReplacesOnlyRegularFiles)
{
    // "settings.cfg" is a link in every case: it stays one, and nothing but what the case makes is
    // left in the folder (no new file beside a node, a loop or a missing folder).
    struct Case
    {
        std::string name;
        // Builds settings.cfg and whatever it leads to in a fresh folder; check then looks at the
        // result after ReplaceFile has run.
        std::function<void(TempFolder&)> make;
        // What ReplaceFile must return for this case.
        bool replaced;
        std::function<void(TempFolder&)> check;
    };
    // Carries the FIFO's read end from the last case's make to its check, which closes it. That is
    // why those two lambdas capture by reference.
    int reader = -1;
    const Case cases[] = {
        {"dangling link", [](TempFolder& f) { symlink("later.cfg", (f / "settings.cfg").c_str()); }, true,
         [](TempFolder& f) { EXPECT_EQ(ReadFile(f / "later.cfg"), "new\r\n"); }},
        {"chain of links to a regular file",
         [](TempFolder& f) {
             FileSystem::CreateDir(f / "dots");
             WriteFile(f / "dots/real.cfg", "old");
             // An absolute link, while the next one is relative, so both forms are resolved in one
             // chain: settings.cfg, middle.cfg, dots/real.cfg.
             symlink((f / "dots/real.cfg").c_str(), (f / "middle.cfg").c_str());
             symlink("middle.cfg", (f / "settings.cfg").c_str());
         },
         true,
         [](TempFolder& f) {
             EXPECT_EQ(ReadFile(f / "dots/real.cfg"), "new\r\n");
             // The listing after the loop's checks covers only the top folder, so a leftover
             // beside the real file has to be looked for here.
             EXPECT_EQ(Names(f / "dots").size(), 1u);
         }},
        {"link loop",
         [](TempFolder& f) {
             // Each link names the other, so following them never reaches a file; ReplaceFile must
             // give up and return false.
             symlink("other.cfg", (f / "settings.cfg").c_str());
             symlink("settings.cfg", (f / "other.cfg").c_str());
         },
         false, [](TempFolder&) {}},
        {"dangling link into a missing folder", [](TempFolder& f) { symlink("none/later.cfg", (f / "settings.cfg").c_str()); },
         false, [](TempFolder&) {}},
        {"FIFO without a reader",
         [](TempFolder& f) {
             // Opening a FIFO for writing normally waits until somebody opens it for reading. With
             // no reader the call must fail and not hang.
             mkfifo((f / "fifo").c_str(), 0600);
             symlink("fifo", (f / "settings.cfg").c_str());
         },
         false,
         [](TempFolder& f) {
             struct stat status;
             ASSERT_EQ(lstat((f / "fifo").c_str(), &status), 0);
             EXPECT_TRUE(S_ISFIFO(status.st_mode));
         }},
        {"FIFO with a reader",
         [&](TempFolder& f) {
             mkfifo((f / "fifo").c_str(), 0600);
             // O_NONBLOCK lets the read end open at once without a writer. It has to be open
             // before ReplaceFile runs, or this would be the case above.
             reader = open((f / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
             symlink((f / "fifo").c_str(), (f / "settings.cfg").c_str());
         },
         true,
         [&](TempFolder& f) {
             char got[64] = {};
             // Five bytes: "new" and the two of the line end. They wait in the pipe as long as the
             // read end stays open, so reading after the call is enough.
             EXPECT_EQ(read(reader, got, sizeof(got) - 1), 5);
             EXPECT_STREQ(got, "new\r\n");
             close(reader);
             struct stat status;
             ASSERT_EQ(lstat((f / "fifo").c_str(), &status), 0);
             EXPECT_TRUE(S_ISFIFO(status.st_mode));
         }},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        c.make(folder);
        // Taken after make, so it lists exactly what the case built.
        std::vector<std::string> before = Names(folder.Path());
        EXPECT_EQ(FileSystem::ReplaceFile(folder / "settings.cfg", "new\r\n"), c.replaced) << c.name;
        c.check(folder);
        struct stat status;
        ASSERT_EQ(lstat((folder / "settings.cfg").c_str(), &status), 0) << c.name;
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.name;
        // The one case that adds a name: writing through the dangling link creates its target.
        if (c.name == "dangling link") before.push_back("later.cfg");
        std::sort(before.begin(), before.end());
        // Also shows that the refused cases made nothing new.
        EXPECT_EQ(Names(folder.Path()), before) << c.name;
    }
}

TEST(FileSystem, ReplaceFileKeepsPermissionsOwnerAndReadOnlyFiles)
{
    TempFolder folder;
    struct stat status;
    // A umask narrower than the file's permissions doesn't narrow them.
    WriteFile(folder / "shared.cfg", "old");
    chmod((folder / "shared.cfg").c_str(), 0664);
    // With this umask a file created as 0664 comes out as 0600, so the permissions must be set
    // explicitly on the new file.
    mode_t mask = umask(077);
    EXPECT_TRUE(FileSystem::ReplaceFile(folder / "shared.cfg", "new"));
    // Put back before the ASSERT below, which could leave the test early.
    umask(mask);
    ASSERT_EQ(stat((folder / "shared.cfg").c_str(), &status), 0);
    // 07777 takes in the set-id and sticky bits as well, so none of those may appear either.
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    // A file pinned read-only is kept, unless the user may write any file.
    WriteFile(folder / "pinned.cfg", "old");
    chmod((folder / "pinned.cfg").c_str(), 0444);
    // Root is not held back by permission bits, so the expected result depends on who runs the
    // test. The mode must stay 0444 either way.
    bool root = geteuid() == 0;
    EXPECT_EQ(FileSystem::ReplaceFile(folder / "pinned.cfg", "new"), root);
    EXPECT_EQ(ReadFile(folder / "pinned.cfg"), root ? "new" : "old");
    ASSERT_EQ(stat((folder / "pinned.cfg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    // Root saving another user's file leaves it theirs.
    if (root)
    {
        WriteFile(folder / "theirs.cfg", "old");
        // Giving a file to another user takes root's rights, hence the condition around this
        // block.
        ASSERT_EQ(chown((folder / "theirs.cfg").c_str(), 65534, 65534), 0);
        chmod((folder / "theirs.cfg").c_str(), 0640);
        EXPECT_TRUE(FileSystem::ReplaceFile(folder / "theirs.cfg", "new"));
        ASSERT_EQ(stat((folder / "theirs.cfg").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
    // shared.cfg and pinned.cfg, and theirs.cfg when run as root.
    EXPECT_EQ(Names(folder.Path()).size(), root ? 3u : 2u);
}

TEST(FileSystem, ReplaceFileRemovesWhatNoWriterHolds)
{
    // A writer holds its new file locked until it is renamed over the old one. What no writer holds
    // and has not changed for a minute is a killed writer's leftover, whatever pid it is named for:
    // a pid names a process only in its writer's own pid namespace.
    TempFolder folder;
    // A pid that no process has now: a child that has ended and been waited for.
    pid_t child = fork();
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent, so
    // the child can't print test output twice.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Until it is waited for, an ended child keeps its pid as a zombie; only afterwards does the
    // pid belong to no process.
    waitpid(child, nullptr, 0);
    std::string dead = std::to_string(child), self = std::to_string(getpid());
    WriteFile(folder / "own.cfg", "old");
    auto old = [&](const std::string& name) {
        // Two minutes back, well past the limit of one minute, for both the access and the change
        // time.
        struct timespec long_ago[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
        // The flag makes this act on a link itself. Without it, the link made below would pass the
        // old time on to own.cfg and keep a fresh one.
        ASSERT_EQ(utimensat(AT_FDCWD, (folder / name).c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    auto make = [&](const std::string& name) {
        WriteFile(folder / name, "part");
        old(name);
    };
    // Removed: a dead writer's, this process's own, and one named for a process that runs here.
    for (const std::string& pid : {dead, self, std::string("1")}) make("own.cfg." + pid + "-7.new");
    // Kept: a file a writer holds, however old; one changed less than a minute ago;
    // another file's; names of another form; what is not a regular file.
    std::vector<std::string> kept = {"own.cfg", "own.cfg." + dead + "-8.new", "own.cfg." + dead + "-9.new",
                                     "other.cfg." + dead + "-1.new", "own.cfg." + dead + "-2.new.bak",
                                     "own.cfg." + dead + "-x.new", "own.cfg." + dead + ".new", "own.cfg." + dead + "-3.new"};
    // Runs over indexes 1 to 6 of the 8 names: own.cfg at 0 exists already, and the last name is
    // to become a folder.
    for (size_t i = 1; i + 1 < kept.size(); ++i) make(kept[i]);
    // Writing the "-9" file again gives it a current time, which makes it the recently changed
    // one.
    WriteFile(folder / kept[2], "part");
    FileSystem::CreateDir(folder / kept.back());
    // The folder is aged too, so that its type and not its time is what keeps it. The same goes
    // for the link below.
    old(kept.back());
    kept.push_back("own.cfg." + dead + "-4.new");
    symlink("own.cfg", (folder / kept.back()).c_str());
    old(kept.back());
    if (geteuid() == 0)
    {
        // Another user's file is kept as well, even when root does the replacing.
        kept.push_back("own.cfg." + dead + "-5.new");
        make(kept.back());
        chown((folder / kept.back()).c_str(), 65534, 65534);
    }
    // This is the "-8" file. A flock lock belongs to the open file and not to the process, so an
    // attempt to lock it through a separate open conflicts even within this process. A descriptor
    // opened only for reading is enough to take it.
    int holder = open((folder / kept[1]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_TRUE(FileSystem::ReplaceFile(folder / "own.cfg", "new"));
    EXPECT_EQ(ReadFile(folder / "own.cfg"), "new");
    // After sorting, the names can no longer be found by the indexes used above; the later erase
    // searches by name.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(folder.Path()), kept);
    // Once its writer lets go, the held one goes too.
    close(holder);
    EXPECT_TRUE(FileSystem::ReplaceFile(folder / "own.cfg", "newer"));
    kept.erase(std::find(kept.begin(), kept.end(), "own.cfg." + dead + "-8.new"));
    EXPECT_EQ(Names(folder.Path()), kept);
}

TEST(FileSystem, ReplaceFileWritesInPlaceWhereNoNewFileCanBeMade)
{
    // A folder the user may not write (root may write any, so only other users see it): a writable
    // file is truncated and written where it is, a missing one can't be made, a read-only one is
    // kept. Where the folder takes a new file, the file is replaced as ever.
    if (geteuid() == 0) GTEST_SKIP() << "root may write any folder (PlayerEnd covers this as another user)";
    TempFolder folder;
    // Longer than the text that replaces it: without truncation, writing "new" over it would leave
    // "new old".
    WriteFile(folder / "open.cfg", "old old");
    WriteFile(folder / "pinned.cfg", "old");
    chmod((folder / "pinned.cfg").c_str(), 0444);
    struct stat before, after;
    ASSERT_EQ(stat((folder / "open.cfg").c_str(), &before), 0);
    // Without write permission on the folder no name can be added, renamed or removed in it, but a
    // file that is itself writable can still be opened and changed.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
    EXPECT_TRUE(FileSystem::ReplaceFile(folder / "open.cfg", "new"));
    EXPECT_FALSE(FileSystem::ReplaceFile(folder / "pinned.cfg", "new"));
    EXPECT_FALSE(FileSystem::ReplaceFile(folder / "none.cfg", "new"));
    // The last ReplaceFile call needs to make a new file in the folder again.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    EXPECT_EQ(ReadFile(folder / "open.cfg"), "new");
    EXPECT_EQ(ReadFile(folder / "pinned.cfg"), "old");
    ASSERT_EQ(stat((folder / "open.cfg").c_str(), &after), 0);
    // The same inode means that the existing file was written in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(FileSystem::ReplaceFile(folder / "open.cfg", "newer"));
    ASSERT_EQ(stat((folder / "open.cfg").c_str(), &after), 0);
    // A different inode means that a new file has taken over the name.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"open.cfg", "pinned.cfg"}));
}

TEST(FileSystem, SandboxStillWritesTheLog)
{
    TempFolder home;
    // A program of its own, so its sandbox flag and log don't touch this process. HOME points to
    // the temporary folder, where the log is then looked for.
    RunResult r = RunProgram({ProbePath("SandboxLogProbe")}, home.Path(), {{"HOME", home.Path()}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(home / ".sandboxlogprobe/SandboxLogProbe.log"), "written under the sandbox\r\n");
    EXPECT_EQ(ReadFile(home / "settings.cfg"), "a=1\r\n");
    // The log and the settings get through, but an ordinary write must leave no file.
    EXPECT_FALSE(FileExists(home / "refused.txt"));
}
