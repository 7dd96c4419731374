// The ".mat" text format: one "key = value" setting a line, read into a material.
#pragma once

#include <cstdint>
#include <string>

namespace Morvantis
{
    class Material;
    class Stream;

    class MaterialFile
    {
    public:
        // Reads every line of the stream into the material; Asset::SkipTextures leaves the
        // texture lines out. Nothing in the text can make the read fail.
        static void Read(Material* material, Stream* stream, int flags);
        // The path a "textureN" value names: quotes dropped, "abstract::" and "./" read as the
        // material's folder, ".dds" read as ".tex", any other path under the working folder.
        // "" when the value names nothing.
        static std::string TexturePath(const std::string& value, const std::string& materialpath);
        // The path and source a "shader" value names: a quoted path may carry a source id after it;
        // "./" is the material's folder (or, for a material with a source, the bare file name there).
        static std::string ShaderPath(const std::string& value, const std::string& materialpath,
                                      uint64_t materialsource, uint64_t& source);
    };
}
