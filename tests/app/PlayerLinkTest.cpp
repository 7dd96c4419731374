// The player as the system's loader sees it: a position-independent executable that names its
// drivers' libraries and the one shared C++ library, with read-only relocations, and that the loader
// refuses at start, before any script runs, when one of those libraries cannot be loaded. The
// libraries that read a game's fonts, images and packages, and Lua, are the system's shared ones,
// so that its security updates reach the player, and none of them is also built into it.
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
        std::vector<std::string> functions;  // the functions it defines (its full table where it has one)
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

        // The symbol table, or the dynamic one in a stripped file, with its string table.
        if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff > file.size() ||
            header.e_shnum > (file.size() - header.e_shoff) / sizeof(Elf64_Shdr))
            return elf;
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        std::memcpy(sections.data(), file.data() + header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
        const Elf64_Shdr* table = nullptr;
        for (const Elf64_Shdr& s : sections)
        {
            if (s.sh_type == SHT_SYMTAB || (s.sh_type == SHT_DYNSYM && table == nullptr)) table = &s;
        }
        if (table == nullptr || table->sh_link >= sections.size()) return elf;
        const Elf64_Shdr& names = sections[table->sh_link];
        if (table->sh_offset > file.size() || table->sh_size > file.size() - table->sh_offset ||
            names.sh_offset > file.size() || names.sh_size > file.size() - names.sh_offset)
            return elf;
        for (Elf64_Off at = table->sh_offset; at + sizeof(Elf64_Sym) <= table->sh_offset + table->sh_size;
             at += sizeof(Elf64_Sym))
        {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + at, sizeof(symbol));
            // Functions only: a library's variable that the player uses is copied into its data.
            unsigned type = ELF64_ST_TYPE(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
                symbol.st_name >= names.sh_size)
                continue;
            elf.functions.push_back(file.c_str() + names.sh_offset + symbol.st_name);
        }
        elf.read = true;
        return elf;
    }

    // The names that begin with the prefix.
    std::vector<std::string> Named(const std::vector<std::string>& names, const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& name : names)
        {
            if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
        }
        return found;
    }

    // The window's, GL's, sound's, physics', navigation's and network's libraries.
    const char* const driverlibraries[] = {"libX11.so.", "libOpenGL.so.", "libGLX.so.", "libopenal.so.",
                                           "libBulletDynamics.so.", "libBulletCollision.so.", "libLinearMath.so.",
                                           "libRecast.so.", "libDetour.so.", "libDetourCrowd.so.", "libenet.so."};

    // The libraries that read a game's content, and Lua: each with a prefix of the functions it
    // defines, and whether the engine calls it (libpng and Brotli are FreeType's, which names them).
    struct ContentLibrary
    {
        const char* prefix;
        const char* functions;
        bool named;
    };
    const ContentLibrary contentlibraries[] = {{"libz.so.", "inflate", true},
                                               {"libminizip.so.", "unzOpen", true},
                                               {"libfreetype.so.", "FT_", true},
                                               {"libpng16.so.", "png_", false},
                                               {"libbrotlidec.so.", "BrotliDecoder", false},
                                               {"liblua5.1.so.", "lua_", true},
                                               {"libGLEW.so.", "glew", true}};

    // The libraries the loader maps for the player, as its trace lists them ("libz.so.1 => path").
    std::vector<std::string> LoadedLibraries()
    {
        TempFolder folder;
        RunResult r = RunProgram({PlayerPath()}, folder.Path(), {{"LD_TRACE_LOADED_OBJECTS", "1"}});
        std::vector<std::string> names;
        size_t start = 0;
        while (start < r.output.size())
        {
            size_t end = r.output.find('\n', start);
            if (end == std::string::npos) end = r.output.size();
            std::string line = r.output.substr(start, end - start);
            size_t first = line.find_first_not_of(" \t"), arrow = line.find(" => /");
            if (first != std::string::npos && arrow != std::string::npos && arrow > first)
                names.push_back(line.substr(first, arrow - first));
            start = end + 1;
        }
        return names;
    }
}

TEST(PlayerLink, PositionIndependentWithItsLibrariesNamedAndRelocationsReadOnly)
{
    PlayerElf elf = ReadElf(PlayerPath());
    ASSERT_TRUE(elf.read) << PlayerPath();
    EXPECT_EQ(elf.type, unsigned(ET_DYN));
    EXPECT_TRUE(elf.pie);
    EXPECT_TRUE(elf.relro);
    // One C++ runtime, the shared one that Bullet, Recast and Detour use too.
    EXPECT_EQ(Named(elf.needed, "libstdc++.so.").size(), 1u);
    for (const char* prefix : driverlibraries) EXPECT_EQ(Named(elf.needed, prefix).size(), 1u) << prefix;
    for (const ContentLibrary& library : contentlibraries)
    {
        if (library.named)
        {
            EXPECT_EQ(Named(elf.needed, library.prefix).size(), 1u) << library.prefix;
        }
    }
    std::vector<std::string> sorted = elf.needed;
    std::sort(sorted.begin(), sorted.end());
    auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    EXPECT_TRUE(twice == sorted.end()) << (twice == sorted.end() ? "" : *twice) << " named twice";
}

// Each of them is a shared library that the loader maps for the player. One built into the player as
// well would be a second copy beside the shared one that another library loads, and a security
// update would mend only that one.
TEST(PlayerLink, GameContentIsReadBySharedLibrariesOnly)
{
    PlayerElf elf = ReadElf(PlayerPath());
    ASSERT_TRUE(elf.read) << PlayerPath();
    ASSERT_FALSE(elf.functions.empty());
    std::vector<std::string> loaded = LoadedLibraries();
    ASSERT_FALSE(Named(loaded, "libc.so.").empty()) << "no trace of the loader";
    for (const ContentLibrary& library : contentlibraries)
    {
        EXPECT_EQ(Named(loaded, library.prefix).size(), 1u) << library.prefix;
        std::vector<std::string> copies = Named(elf.functions, library.functions);
        EXPECT_EQ(copies.size(), 0u) << library.prefix << " built in, e.g. " << (copies.empty() ? "" : copies[0]);
    }
}

TEST(PlayerLink, ALibraryThatCannotLoadRefusesTheGameAtStart)
{
    PlayerElf elf = ReadElf(PlayerPath());
    ASSERT_TRUE(elf.read) << PlayerPath();
    for (const char* prefix : {"libX11.so.", "libopenal.so.", "libBulletDynamics.so.", "libDetour.so.", "libenet.so."})
    {
        std::vector<std::string> names = Named(elf.needed, prefix);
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
