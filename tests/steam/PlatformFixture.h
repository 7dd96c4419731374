// A home folder, a game folder and a platform store for one test; printed lines are kept.
#pragma once

#include "core/FileSystem.h"
#include "core/String.h"
#include "core/System.h"
#include "steam/LocalPlatform.h"
#include "steam/Platform.h"
#include "steam/Steamworks.h"
#include "support/Harness.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Gives each test a home folder and a game folder of its own and points the process-wide settings
// at them: HOME, the application path and the current directory. SetUp saves the old values, swaps
// in the new ones and hooks the printed lines; TearDown undoes this. A test then calls Local() to
// write a config and start the local store, or leaves it out and stays offline. Calls(), Called()
// and CalledLike() read the call list of the running local backend, so they need a successful
// start first. Reset() returns the statics to their first state, also between cases of one test.
class PlatformFixture : public ::testing::Test
{
protected:
    MorvantisTest::TempFolder home;
    MorvantisTest::TempFolder game;
    std::string previoushome;
    std::string previousdir;
    std::string previousapppath;
    // A function-local static, because the hook is a plain function pointer and has no fixture
    // object to write to. The list outlives each test, so Reset() has to empty it.
    static std::vector<std::string>& Printed()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Capture(const char* text) { Printed().push_back(text); }

    void SetUp() override
    {
        const char* old = std::getenv("HOME");
        // The text is copied before setenv() can invalidate the pointer, and an unset HOME is kept
        // as an empty string, since a std::string cannot be built from null.
        previoushome = old != nullptr ? old : "";
        setenv("HOME", home.Path().c_str(), 1);
        Morvantis::System::AppName = "steamtest";
        previousapppath = Morvantis::System::AppPath;
        Morvantis::System::AppPath = game.Path();
        previousdir = Morvantis::FileSystem::GetDir();
        Morvantis::FileSystem::SetDir(game.Path());
        Reset();
        Morvantis::System::AddHook(1, reinterpret_cast<void*>(&Capture));
    }

    void TearDown() override
    {
        // Runs while HOME and the paths still name the temporary folders, so whatever the shutdown
        // touches belongs to this test.
        Reset();
        Morvantis::System::RemoveHook(1, reinterpret_cast<void*>(&Capture));
        Morvantis::FileSystem::SetDir(previousdir);
        Morvantis::System::AppPath = previousapppath;
        setenv("HOME", previoushome.c_str(), 1);
    }

    void Reset()
    {
        // The shutdown comes first, while the state it works on is still there. Files are left
        // alone: a config.txt of an earlier case stays until it is overwritten.
        Morvantis::Steamworks::Shutdown();
        // A failed start is remembered and blocks later ones, so without this line one failing
        // case would make the next ones fail too.
        Morvantis::Steamworks::initfailed = false;
        Morvantis::Steamworks::items.clear();
        Morvantis::Steamworks::packages.clear();
        Morvantis::Steamworks::waittimeout = 30000;
        Morvantis::Steamworks::sharedleaderboardapp = 0;
        Morvantis::System::commandline.clear();
        // Cleared last, so lines printed by the shutdown above do not show up in the next case's
        // expectations.
        Printed().clear();
    }

    // The folder name is a dot and the AppName that SetUp assigns; the two have to change
    // together.
    std::string Store() const { return home.Path() + "/.steamtest/Platform"; }

    // Chooses the local store with the given config lines, and brings the platform up.
    bool Local(const std::string& config = "")
    {
        // Written before Initialize(), which reads it. An empty config still creates the file, so
        // config.txt is found in every store started this way.
        MorvantisTest::WriteFile(Store() + "/config.txt", config);
        Morvantis::System::commandline["platform"] = "local";
        return Morvantis::Steamworks::Initialize();
    }

    // The cast is unchecked: it holds only while the local store is the backend. Offline the
    // result is null, and Calls() must not be used.
    Morvantis::LocalPlatform* Backend() { return static_cast<Morvantis::LocalPlatform*>(Morvantis::Platform::Backend()); }

    std::vector<std::string>& Calls() { return Backend()->calls; }

    bool Called(const std::string& call)
    {
        return std::find(Calls().begin(), Calls().end(), call) != Calls().end();
    }

    bool CalledLike(const std::string& prefix)
    {
        for (const std::string& c : Calls())
        {
            if (c.compare(0, prefix.size(), prefix) == 0) return true;
        }
        return false;
    }

    bool PrintedLine(const std::string& line)
    {
        return std::find(Printed().begin(), Printed().end(), line) != Printed().end();
    }

    bool PrintedLike(const std::string& prefix)
    {
        for (const std::string& p : Printed())
        {
            if (p.compare(0, prefix.size(), prefix) == 0) return true;
        }
        return false;
    }

    // A Workshop item of the store, with its content files.
    void StoreItem(uint64_t id, const std::string& values,
                   const std::vector<std::pair<std::string, std::string>>& content = {})
    {
        std::string folder = Store() + "/Workshop/" + Morvantis::String::FromULong(id);
        MorvantisTest::WriteFile(folder + "/item.txt", values);
        for (const auto& file : content) MorvantisTest::WriteFile(folder + "/content/" + file.first, file.second);
    }

public:
    // A zip of stored members, names written exactly as given (hostile ones included).
    static std::string Zip(const std::vector<std::pair<std::string, std::string>>& members)
    {
        // Both strings grow side by side, one record per member in each; the directory can only be
        // appended once all the data is in place.
        std::string data, directory;
        // Low byte first, as the zip format wants: 0x04034b50 is written as 50 4b 03 04.
        auto u16 = [](std::string& s, unsigned v) { s += char(v & 255); s += char((v >> 8) & 255); };
        auto u32 = [&](std::string& s, unsigned long v) { u16(s, unsigned(v & 0xffff)); u16(s, unsigned(v >> 16)); };
        for (const auto& member : members)
        {
            unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(member.second.data()), uInt(member.second.size()));
            // Taken before the member is appended, so it is where its local header starts. After a
            // first member "a" with 3 bytes of content, the second offset is 30 + 1 + 3 = 34.
            unsigned long offset = data.size();
            std::string header;
            u32(header, 0x04034b50); u16(header, 10); u16(header, 0); u16(header, 0); u16(header, 0); u16(header, 0x21);
            // The size is written twice, as packed and unpacked size, which are equal because the
            // method is 0, stored.
            u32(header, crc); u32(header, member.second.size()); u32(header, member.second.size());
            u16(header, unsigned(member.first.size())); u16(header, 0);
            data += header + member.first + member.second;
            std::string entry;
            u32(entry, 0x02014b50); u16(entry, 20); u16(entry, 10); u16(entry, 0); u16(entry, 0); u16(entry, 0); u16(entry, 0x21);
            u32(entry, crc); u32(entry, member.second.size()); u32(entry, member.second.size());
            u16(entry, unsigned(member.first.size())); u16(entry, 0); u16(entry, 0); u16(entry, 0); u16(entry, 0);
            u32(entry, 0); u32(entry, offset);
            directory += entry + member.first;
        }
        std::string end;
        // The member count goes into 16 bits, so a list may hold at most 65535 members. The
        // directory's offset is the size of the data before it.
        u32(end, 0x06054b50); u16(end, 0); u16(end, 0); u16(end, unsigned(members.size())); u16(end, unsigned(members.size()));
        u32(end, directory.size()); u32(end, data.size()); u16(end, 0);
        return data + directory + end;
    }
};
