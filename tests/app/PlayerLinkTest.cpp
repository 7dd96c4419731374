// The player as the system's loader sees it: a position-independent executable that names its
// drivers' libraries and the one shared C++ library, with read-only relocations, and that the loader
// refuses at start, before any script runs, when one of those libraries cannot be loaded.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>

using namespace MorvantisTest;

namespace
{
    struct PlayerElf
    {
        bool read = false;
        unsigned type = ET_NONE;
        bool pie = false;          // DF_1_PIE in DT_FLAGS_1
        bool relro = false;        // a PT_GNU_RELRO segment
        std::vector<std::string> needed;
    };

    // Reads the ELF header, the program headers and the dynamic section of a 64-bit executable.
    PlayerElf ReadElf(const std::string& path)
    {
        PlayerElf elf;
        const std::string file = ReadFile(path);
        Elf64_Ehdr header;
        if (file.size() < sizeof(header)) return elf;
        std::memcpy(&header, file.data(), sizeof(header));
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
            header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > file.size() ||
            header.e_phnum > (file.size() - header.e_phoff) / sizeof(Elf64_Phdr))
            return elf;
        elf.type = header.e_type;
        std::vector<Elf64_Phdr> segments(header.e_phnum);
        std::memcpy(segments.data(), file.data() + header.e_phoff, header.e_phnum * sizeof(Elf64_Phdr));

        // The file offset of a virtual address, through the loaded segment that holds it.
        auto offset = [&](Elf64_Addr address) -> Elf64_Off {
            for (const Elf64_Phdr& s : segments)
            {
                if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
                    return address - s.p_vaddr + s.p_offset;
            }
            return file.size();
        };
        std::vector<Elf64_Dyn> entries;
        for (const Elf64_Phdr& s : segments)
        {
            if (s.p_type == PT_GNU_RELRO) elf.relro = true;
            if (s.p_type != PT_DYNAMIC || s.p_offset > file.size() || s.p_filesz > file.size() - s.p_offset) continue;
            entries.resize(s.p_filesz / sizeof(Elf64_Dyn));
            std::memcpy(entries.data(), file.data() + s.p_offset, entries.size() * sizeof(Elf64_Dyn));
        }
        Elf64_Off strings = file.size();
        for (const Elf64_Dyn& e : entries)
        {
            if (e.d_tag == DT_STRTAB) strings = offset(e.d_un.d_ptr);
            if (e.d_tag == DT_FLAGS_1 && (e.d_un.d_val & DF_1_PIE)) elf.pie = true;
        }
        for (const Elf64_Dyn& e : entries)
        {
            if (e.d_tag != DT_NEEDED) continue;
            if (strings >= file.size() || e.d_un.d_val >= file.size() - strings) return elf;
            elf.needed.push_back(file.c_str() + strings + e.d_un.d_val);
        }
        elf.read = true;
        return elf;
    }

    // The names the player needs that begin with the prefix ("libX11.so." finds "libX11.so.6").
    std::vector<std::string> Named(const PlayerElf& elf, const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& name : elf.needed)
        {
            if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
        }
        return found;
    }

    // The window's, GL's, sound's, physics', navigation's and network's libraries.
    const char* const driverlibraries[] = {"libX11.so.", "libOpenGL.so.", "libGLX.so.", "libopenal.so.",
                                           "libBulletDynamics.so.", "libBulletCollision.so.", "libLinearMath.so.",
                                           "libRecast.so.", "libDetour.so.", "libDetourCrowd.so.", "libenet.so."};
}

TEST(PlayerLink, PositionIndependentWithItsLibrariesNamedAndRelocationsReadOnly)
{
    PlayerElf elf = ReadElf(PlayerPath());
    ASSERT_TRUE(elf.read) << PlayerPath();
    EXPECT_EQ(elf.type, unsigned(ET_DYN));
    EXPECT_TRUE(elf.pie);
    EXPECT_TRUE(elf.relro);
    // One C++ runtime, the shared one that Bullet, Recast and Detour use too.
    EXPECT_EQ(Named(elf, "libstdc++.so.").size(), 1u);
    for (const char* prefix : driverlibraries) EXPECT_EQ(Named(elf, prefix).size(), 1u) << prefix;
}

TEST(PlayerLink, ALibraryThatCannotLoadRefusesTheGameAtStart)
{
    PlayerElf elf = ReadElf(PlayerPath());
    ASSERT_TRUE(elf.read) << PlayerPath();
    for (const char* prefix : {"libX11.so.", "libopenal.so.", "libBulletDynamics.so.", "libDetour.so.", "libenet.so."})
    {
        std::vector<std::string> names = Named(elf, prefix);
        ASSERT_EQ(names.size(), 1u) << prefix;
        // An empty file where the library would be found first.
        GameRun run;
        const std::string empty = run.home / ("lib/" + names[0]);
        WriteFile(empty, "");
        run.Script("print('the script ran')\nfunction App:Loop() return false end\n");
        RunResult r = run.Run({}, "", 60, {{"LD_LIBRARY_PATH", run.home / "lib"}});
        EXPECT_FALSE(r.timedout) << names[0];
        // The loader's own status, not a signal.
        EXPECT_NE(r.status, 0) << names[0] << "\n" << r.output;
        EXPECT_LT(r.status, 128) << names[0] << "\n" << r.output;
        EXPECT_NE(r.output.find("error while loading shared libraries: " + empty + ": "), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("the script ran"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Initializing Lua"), std::string::npos) << r.output;
    }
}
