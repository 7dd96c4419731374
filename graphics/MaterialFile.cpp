// The ".mat" text format: one "key = value" setting a line, read into a material.
#include "graphics/MaterialFile.h"

#include "core/Asset.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/String.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#include <vector>

namespace Morvantis
{
    namespace
    {
        // Turns the lines of a ".mat" text into settings of a material, one line at a time and
        // without reporting errors. Read passes each line to ReadLine, which splits it at "=" and
        // tries the key as a named value, a texture slot, a shader slot and finally a plain
        // setting. Texture and shader values first go through TexturePath or ShaderPath, which
        // resolve them against the material's own path and, for shaders, its source id. Lines take
        // effect in order, so a repeated key ends with its last value.
        bool StartsWith(const std::string& text, const std::string& start)
        {
            return text.compare(0, start.size(), start) == 0;
        }

        bool Flag(const std::string& value) { return String::Int(value) != 0; }

        // The slot of a "textureN" key: N from 0 to 31 without leading zeros, else -1.
        int TextureSlot(const std::string& key)
        {
            // "texturemode" also starts this way; its rest, "mode", equals no slot number, so it
            // gets -1 and reaches the plain settings in ReadLine.
            if (!StartsWith(key, "texture")) return -1;
            std::string number = key.substr(7);
            for (int slot = 0; slot < Material::TextureCount; ++slot)
            {
                // Comparing text instead of parsing a number is what rejects "texture",
                // "texture07" and "texture32".
                if (number == String::FromInt(slot)) return slot;
            }
            return -1;
        }

        // "shader" is slot 0, "shader1" to "shader4" the others.
        int ShaderSlot(const std::string& key)
        {
            if (key == "shader") return 0;
            for (int slot = 1; slot < Material::ShaderCount; ++slot)
            {
                // "shader0" matches nothing here, since slot 0 goes by the plain word alone.
                if (key == "shader" + String::FromInt(slot)) return slot;
            }
            return -1;
        }

        // The number of comma-separated pieces picks the type: "0.5" is stored as a float, "1,0.5"
        // as a two-part vector. With five or more pieces nothing is stored.
        void ReadNamedValue(Material* material, const std::string& name, const std::string& value)
        {
            std::vector<std::string> pieces = String::Split(value, ",");
            float f[4] = {0, 0, 0, 0};
            // The limit of 4 keeps a longer list from writing past the array; the switch then
            // drops such a list.
            for (size_t n = 0; n < pieces.size() && n < 4; ++n) f[n] = String::Float(pieces[n]);
            switch (pieces.size())
            {
            case 1: material->SetFloat(name, f[0]); break;
            case 2: material->SetVec2(name, f[0], f[1]); break;
            case 3: material->SetVec3(name, f[0], f[1], f[2]); break;
            case 4: material->SetVec4(name, f[0], f[1], f[2], f[3]); break;
            default: break;
            }
        }

        void ReadLine(Material* material, const std::string& text, int flags)
        {
            std::string line = String::Trim(text);
            if (line.empty()) return;
            std::vector<std::string> pieces = String::Split(line, "=");
            // A line without "=" sets nothing, so headings and stray text are passed over.
            if (pieces.size() < 2) return;
            // Only the piece after the first "=" is used: "a=b=c" gives the value "b".
            std::string value = String::Trim(pieces[1]);
            // Named values keep their name exactly as written.
            if (StartsWith(pieces[0], "user:"))
            {
                // This runs before the key is lowered and trimmed, so the prefix must be in lower
                // case and a space before the "=" stays part of the name.
                ReadNamedValue(material, pieces[0].substr(5), value);
                return;
            }
            std::string key = String::Lower(String::Trim(pieces[0]));
            int slot = TextureSlot(key);
            if (slot >= 0)
            {
                // Leaves before any loading, so the slot keeps the texture it had.
                if (flags & Asset::SkipTextures) return;
                std::string path = MaterialFile::TexturePath(value, material->path);
                if (path.empty()) return;
                // Textures load with flags 0 whatever the caller passed, while shaders below get
                // the caller's flags.
                Texture* texture = Texture::Load(path, 0, 0);
                material->SetTexture(texture, slot);
                // The slot holds its own reference, so the one from Load is given back, and only
                // after SetTexture, or the texture could be gone before the material holds it.
                if (texture) texture->Release();
                return;
            }
            slot = ShaderSlot(key);
            if (slot >= 0)
            {
                // Filled in by ShaderPath; 0 means the path names a file outside any source.
                uint64_t source = 0;
                std::string path = MaterialFile::ShaderPath(value, material->path, material->sourceid, source);
                Shader* shader = Shader::Load(path, flags, "", source);
                material->SetShader(shader, slot);
                if (shader) shader->Release();
                return;
            }
            // A key that matches none of these is ignored. A "texturemode" line stores 1 or 0, so
            // the default of -1 still tells that the file did not set it.
            if (key == "drawmode") material->drawmode = String::Int(value);
            else if (key == "pickmode") material->pickmode = Flag(value);
            else if (key == "decalmode") material->decalmode = String::Int(value);
            else if (key == "alwaysuseshader") material->alwaysuseshader = Flag(value);
            else if (key == "texturemode") material->texturemode = Flag(value) ? 1 : 0;
            else if (key == "alphamask") material->alphamask = Flag(value);
            else if (key == "depthmask") material->depthmask = Flag(value);
            else if (key == "blendmode") material->blendmode = String::Int(value);
            else if (key == "castshadows") material->castshadows = Flag(value);
            else if (key == "zsort") material->zsort = Flag(value);
            else if (key == "lightingmode") material->lightingmode = String::Int(value);
            else if (key == "depthtest") material->depthtest = Flag(value);
            else if (key == "cullbackfaces") material->cullbackfaces = Flag(value);
            else if (key == "diffuse") material->colors[0] = Vec4(value);
            else if (key == "mappingscale") material->mappingscale = Vec3(value);
            else if (key == "specular") material->colors[1] = Vec4(value);
            else if (key == "caulk") material->caulk = Flag(value);
        }
    }

    // Nothing is reset first: settings the text does not name keep the values the material already
    // has.
    void MaterialFile::Read(Material* material, Stream* stream, int flags)
    {
        while (!stream->EOF()) ReadLine(material, stream->ReadLine(), flags);
    }

    std::string MaterialFile::TexturePath(const std::string& value, const std::string& materialpath)
    {
        std::string path = value;
        std::vector<std::string> pieces = String::Split(path, "\"");
        // Three pieces mean exactly one pair of quotes; the text between them is the path and
        // whatever stands outside is dropped.
        if (pieces.size() == 3) path = pieces[1];
        path = String::Replace(path, "\"", "");
        path = String::Replace(path, "\\", "/");
        // An empty value is returned as it is, without a folder in front, which lets ReadLine
        // recognise it and leave the slot alone.
        if (path.size() > 1)
        {
            // Must come before the "./" test below. With a material "/game/mats/a.mat",
            // "abstract::wood.dds" becomes "./wood.dds", then "./wood.tex", then
            // "/game/mats/wood.tex".
            if (StartsWith(path, "abstract::")) path = "./" + path.substr(10);
            if (String::Lower(FileSystem::ExtractExt(path)) == "dds") path = FileSystem::StripExt(path) + ".tex";
            if (StartsWith(path, "./")) path = FileSystem::ExtractDir(materialpath) + "/" + path.substr(2);
            else path = FileSystem::GetDir() + "/" + path;
        }
        return path;
    }

    std::string MaterialFile::ShaderPath(const std::string& value, const std::string& materialpath,
                                         uint64_t materialsource, uint64_t& source)
    {
        source = 0;
        std::string path = value;
        if (StartsWith(path, "\"")) path.erase(0, 1);
        size_t quote = path.find('"');
        if (quote != std::string::npos)
        {
            // Skips the closing quote and one separator: in "a.shader",42 the quote is at 8 once
            // the opening one is gone, so the id is read from position 10 and gives 42. With
            // nothing after the quote it is 0.
            source = quote + 1 < path.size() ? String::UInt64(path.size() > quote + 2 ? path.substr(quote + 2) : "") : 0;
            path.erase(quote);
            // A path with its own id is final: no slashes are changed and "./" is not resolved.
            if (source != 0) return path;
        }
        // The material's own source comes before the disk, but only if it holds the file. The name
        // is lowered for this lookup alone; the returned path keeps its case.
        if (materialsource != 0 && FileSystem::GetFileType(String::Lower(path), materialsource) == FileSystem::File)
        {
            source = materialsource;
            return path;
        }
        path = String::Replace(path, "\\", "/");
        if (StartsWith(path, "./"))
        {
            if (materialsource != 0)
            {
                source = materialsource;
                return FileSystem::StripDir(path);
            }
            return FileSystem::ExtractDir(materialpath) + "/" + path.substr(2);
        }
        // Unlike a texture path, this gets no working folder in front; Shader::Load resolves it.
        return path;
    }
}
