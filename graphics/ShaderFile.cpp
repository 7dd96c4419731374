// The sectioned shader text format: one file holds each driver's stage sources.
#include "graphics/ShaderFile.h"

#include "core/Stream.h"
#include "core/String.h"

namespace Morvantis
{
    // The order of the names follows the stage constants in the header, Vertex 0 to Control 4, so
    // reordering either one alone gives wrong names. The range test comes before the lookup, and a
    // number such as -1 or 5 gives an empty string.
    std::string ShaderFile::StageName(int stage)
    {
        static const char* const names[] = {"vertex", "fragment", "geometry", "tess evaluation", "tess control"};
        return stage >= 0 && stage < StageCount ? names[stage] : "";
    }

    std::string ShaderFile::StageSuffix(int stage)
    {
        // Read builds the section lines it looks for from these, so they are part of the file
        // format and must stay in stage order.
        static const char* const suffixes[] = {".Vertex", ".Fragment", ".Geometry", ".Evaluation", ".Control"};
        return stage >= 0 && stage < StageCount ? suffixes[stage] : "";
    }

    void ShaderFile::Read(Stream* stream, const std::string& drivername, int glslversion,
                          std::string sources[StageCount])
    {
        // A stage the text has no section for must come out empty, whatever the caller's strings
        // held before.
        for (int stage = 0; stage < StageCount; ++stage) sources[stage].clear();
        std::string version = "#version " + String::FromInt(glslversion);
        int current = -1;
        while (!stream->EOF())
        {
            std::string line = stream->ReadLine();
            std::string trimmed = String::Trim(line);
            // The trimmed copy serves only to find section lines, which may therefore be indented;
            // the text kept is the untrimmed line.
            if (!trimmed.empty() && trimmed[0] == '@')
            {
                // Any other section, of another driver or misspelt, ends the current one.
                current = -1;
                for (int stage = 0; stage < StageCount; ++stage)
                {
                    // For the driver name "OpenGL4" and stage 1 this matches "@OpenGL4.Fragment"
                    // exactly, case included.
                    if (trimmed == "@" + drivername + StageSuffix(stage))
                    {
                        current = stage;
                        sources[stage].clear();
                    }
                }
                continue;
            }
            if (current < 0) continue;
            if (glslversion <= 399) line = String::Replace(line, "#version 400", version);
            // The feed goes in front of a line, not after it, so a source has none at its end.
            // Blank lines that open a section leave no trace, because the source is still empty
            // then.
            if (!sources[current].empty()) sources[current] += "\n";
            sources[current] += line;
        }
    }

    std::string ShaderFile::InjectDefines(const std::string& source, const std::string& defines,
                                          const std::string& versionline)
    {
        if (defines.empty()) return source;
        if (source.find(versionline) == std::string::npos) return defines + source;
        // The version line moves to the very front, as GLSL wants nothing but comments and white
        // space before it, and the defines fill its old place.
        return versionline + "\n" + String::Replace(source, versionline, defines);
    }

    uint64_t ShaderFile::InjectedSize(const std::string& source, const std::string& defines,
                                      const std::string& versionline)
    {
        if (defines.empty()) return source.size();
        uint64_t count = 0;
        for (size_t at = source.find(versionline); at != std::string::npos; at = source.find(versionline, at + versionline.size()))
            ++count;
        if (count == 0) return uint64_t(defines.size()) + source.size();
        // With a 12-byte version line found once in 100 bytes and 20 bytes of defines this is 12 +
        // 1 + 100 + 20 - 12 = 121. The matches counted do not overlap, so the subtraction cannot
        // pass below zero.
        return versionline.size() + 1 + source.size() + count * defines.size() - count * versionline.size();
    }
}
