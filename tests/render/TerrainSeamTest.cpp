// The renderer knows no terrain: it reaches the terrain and its vegetation layers through the frame
// passes they register with their world (scene/FramePasses.h), so no source of render/ includes a
// terrain/ header, and neither do the camera and world sources that run its frame. Checked in the
// sources, so that a new include names itself here rather than in a build that merely works.
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace MorvantisTest;

namespace
{
    // The C++ sources at a path of the repository: the file itself, or every one below the folder.
    std::vector<std::filesystem::path> Sources(const std::string& relative)
    {
        std::filesystem::path root = SourcePath(relative);
        if (std::filesystem::is_regular_file(root)) return {root};
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::is_directory(root)) return found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        {
            std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) found.push_back(entry.path());
        }
        return found;
    }
}

TEST(TerrainSeam, NoRendererSourceIncludesATerrainHeader)
{
    const std::regex include(R"(^\s*#\s*include\s*["<](terrain/[^">]*)[">])");
    for (const char* place : {"render", "entities/Camera.cpp", "scene/World.cpp"})
    {
        std::vector<std::filesystem::path> sources = Sources(place);
        // A place that moved would pass with nothing looked at.
        ASSERT_FALSE(sources.empty()) << place << " holds no source";
        for (const std::filesystem::path& source : sources)
        {
            std::istringstream lines(ReadFile(source.string()));
            std::string line;
            for (int number = 1; std::getline(lines, line); ++number)
            {
                std::smatch match;
                if (!std::regex_search(line, match, include)) continue;
                ADD_FAILURE() << std::filesystem::relative(source, SourcePath("")).string() << ":" << number
                              << " includes \"" << match[1]
                              << "\": the renderer reaches the terrain through scene/FramePasses.h";
            }
        }
    }
}
