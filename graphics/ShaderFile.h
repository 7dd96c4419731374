// The sectioned shader text format: one file holds each driver's stage sources, each after a
// line such as "@OpenGL4.Vertex". The reader keeps the sections of one driver.
#pragma once

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Stream;

    class ShaderFile
    {
    public:
        // Stages, in compile order.
        static const int Vertex = 0;
        static const int Fragment = 1;
        static const int Geometry = 2;
        static const int Evaluation = 3;
        static const int Control = 4;
        static const int StageCount = 5;

        // Fills the five sources from the sections of the named driver: lines joined by single line
        // feeds, a repeated section replacing the earlier one. Below GLSL 4.00 every "#version 400"
        // is rewritten to the given version.
        static void Read(Stream* stream, const std::string& drivername, int glslversion,
                         std::string sources[StageCount]);
        // The text given to the compiler: the defines put right after the version line (and where
        // it stood), or in front of a source without one.
        static std::string InjectDefines(const std::string& source, const std::string& defines,
                                         const std::string& versionline = "#version 400");
        // The length of InjectDefines' text, without making it.
        static uint64_t InjectedSize(const std::string& source, const std::string& defines,
                                     const std::string& versionline = "#version 400");
        // "vertex", "fragment", "geometry", "tess evaluation", "tess control"; "" for another stage.
        static std::string StageName(int stage);
        // The section line suffix: ".Vertex", ".Fragment", ...
        static std::string StageSuffix(int stage);
    };
}
