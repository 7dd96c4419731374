// How a surface is drawn: shaders, textures, two colours, render switches and named values.
#include "graphics/Material.h"

#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/MaterialFile.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "render/GraphicsDriver.h"

namespace Morvantis
{
    // Stores the state a surface is drawn with and finds, loads and shares the material files it
    // comes from. Load turns a path into a cache key, returns the driver's cached material or
    // makes one and has Reload fill it through Reset and the file reader. Shader and texture slots
    // hold counted references, which the pointer setters take and give back, so Reset, CopyTo and
    // the path setters all go through those. Named values sit in a map with their type, and the
    // getters answer only when the type matches. FindForTexture works on file names alone and
    // feeds CreateFromTexture.
    Material::Material() {}

    Material::~Material()
    {
        if (!path.empty()) System::PrintPieces({"Deleting material \"", path.c_str(), "\""});
        // Resetting empties the slots, which gives back the references this material holds on its
        // shaders and textures.
        Reset();
        Debug::Assert(refcount == 0);
    }

    int Material::GetClass() { return MaterialClass; }

    std::string Material::GetClassName() { return "Material"; }

    bool Material::Reload(int flags)
    {
        // The reset comes before any check, so a reload that fails leaves empty slots, default
        // colours and no named values rather than the earlier state.
        Reset();
        if (path.empty()) return false;
        // The time is taken before the file is opened. If the file is rewritten in between, the
        // stored time is too old for the contents, never too new. It is kept only once the stream
        // has opened.
        int time = FileSystem::GetFileTime(path);
        Held<Stream> stream(FileSystem::OpenAsset(path, sourceid));
        if (!stream) return false;
        filetime = time;
        MaterialFile::Read(this, stream, flags);
        return true;
    }

    void Material::Reset()
    {
        colors[0] = Vec4(1, 1, 1, 1);
        colors[1] = Vec4(0.5f, 0.5f, 0.5f, 0.5f);
        blendmode = 0;
        // The slots are emptied through the setter because it releases what each one held; writing
        // null straight into the array would leak those references.
        for (int i = 0; i < ShaderCount; ++i) SetShader(nullptr, i);
        pickmode = true;
        for (int i = 0; i < TextureCount; ++i) SetTexture(nullptr, i);
        castshadows = true;
        extramode = 0;
        values.clear();
    }

    // The copy shares shaders and textures with this material, adding references instead of
    // duplicating them.
    Material* Material::Copy()
    {
        Material* copy = new Material;
        CopyTo(copy);
        return copy;
    }

    void Material::CopyTo(Material* target)
    {
        target->owner = owner;
        target->path = path;
        target->colors[0] = colors[0];
        target->colors[1] = colors[1];
        // The setter makes the target release its old shader and take its own reference to the new
        // one. A slot that is empty here is emptied in the target too.
        for (int i = 0; i < ShaderCount; ++i) target->SetShader(shaders[i], i);
        target->pickmode = pickmode;
        target->zsort = zsort;
        target->cullbackfaces = cullbackfaces;
        target->blendmode = blendmode;
        target->extramode = extramode;
        target->castshadows = castshadows;
        for (int i = 0; i < TextureCount; ++i) target->SetTexture(textures[i], i);
    }

    bool Material::GetPickMode() { return pickmode; }

    void Material::SetPickMode(bool mode) { pickmode = mode; }

    Vec3 Material::GetMappingScale() { return mappingscale; }

    // The scale is kept twice: as the vector GetMappingScale returns and as the diagonal of the
    // mapping matrix. The matrix's other elements are left as they are.
    void Material::SetMappingScale(float x, float y, float z)
    {
        mappingscale = Vec3(x, y, z);
        mappingmatrix.i.x = x;
        mappingmatrix.j.y = y;
        mappingmatrix.k.z = z;
    }

    void Material::SetExtraMode(int mode) { extramode = mode; }

    int Material::GetExtraMode() { return extramode; }

    void Material::SetValue(const std::string& name, int type, float x, float y, float z, float w)
    {
        MaterialValue value;
        value.name = name;
        value.type = type;
        const float components[] = {x, y, z, w};
        // The type number doubles as the count of components to store, capped at four: type 2
        // stores x and y and ignores the zeros passed for z and w.
        for (int n = 0; n < type && n < 4; ++n) value.value.i[n] = components[n];
        // An existing value of the same name is replaced, even when its type was different.
        values[name] = value;
    }

    // A name stored with another type counts as not found, so after SetVec3 a GetVec4 of the same
    // name gives zeros. The pointer leads into the map and is good only until that entry is
    // removed, as Reset does.
    const MaterialValue* Material::FindValue(const std::string& name, int type)
    {
        auto found = values.find(name);
        if (found == values.end() || found->second.type != type) return nullptr;
        return &found->second;
    }

    void Material::SetFloat(const std::string& name, float f) { SetValue(name, MaterialValue::Float, f, 0, 0, 0); }

    void Material::SetVec2(const std::string& name, float x, float y) { SetValue(name, MaterialValue::Vector2, x, y, 0, 0); }

    void Material::SetVec3(const std::string& name, float x, float y, float z)
    {
        SetValue(name, MaterialValue::Vector3, x, y, z, 0);
    }

    void Material::SetVec4(const std::string& name, float x, float y, float z, float w)
    {
        SetValue(name, MaterialValue::Vector4, x, y, z, w);
    }

    void Material::SetVec2(const std::string& name, const Vec2& v) { SetVec2(name, v.x, v.y); }

    void Material::SetVec3(const std::string& name, const Vec3& v) { SetVec3(name, v.x, v.y, v.z); }

    void Material::SetVec4(const std::string& name, const Vec4& v) { SetVec4(name, v.x, v.y, v.z, v.w); }

    float Material::GetFloat(const std::string& name)
    {
        const MaterialValue* value = FindValue(name, MaterialValue::Float);
        return value ? value->value.i.x : 0;
    }

    Vec2 Material::GetVec2(const std::string& name)
    {
        const MaterialValue* value = FindValue(name, MaterialValue::Vector2);
        return value ? Vec2(value->value.i.x, value->value.i.y) : Vec2(0, 0);
    }

    Vec3 Material::GetVec3(const std::string& name)
    {
        const MaterialValue* value = FindValue(name, MaterialValue::Vector3);
        return value ? Vec3(value->value.i.x, value->value.i.y, value->value.i.z) : Vec3(0, 0, 0);
    }

    Vec4 Material::GetVec4(const std::string& name)
    {
        const MaterialValue* value = FindValue(name, MaterialValue::Vector4);
        return value ? value->value.i : Vec4(0, 0, 0, 0);
    }

    // The value is held as a 4x4 matrix and cut down to 3x3 on the way out; a missing name gives a
    // default-constructed matrix.
    Mat3 Material::GetMat3(const std::string& name)
    {
        const MaterialValue* value = FindValue(name, MaterialValue::Matrix3);
        return value ? Mat3(value->value) : Mat3();
    }

    Mat4 Material::GetMat4(const std::string& name)
    {
        const MaterialValue* value = FindValue(name, MaterialValue::Matrix4);
        return value ? value->value : Mat4();
    }

    // Looks at the name alone, so it can be true while a typed getter still returns its default.
    bool Material::HasValue(const std::string& name) { return values.count(name) != 0; }

    void Material::SetBlendMode(int mode) { blendmode = mode; }

    int Material::GetBlendMode() { return blendmode; }

    void Material::SetColor(const Vec4& color, int index) { SetColor(color.x, color.y, color.z, color.w, index); }

    // Sets the first colour and passes its present alpha along, so the opacity is unchanged.
    void Material::SetColor(float r, float g, float b) { SetColor(r, g, b, colors[0].w, 0); }

    void Material::SetColor(float r, float g, float b, float a, int index)
    {
        if (index < 0 || index >= ColorCount) return;
        colors[index] = Vec4(r, g, b, a);
    }

    Vec4 Material::GetColor(int index)
    {
        if (index < 0 || index >= ColorCount) return Vec4(0, 0, 0, 0);
        return colors[index];
    }

    void Material::SetShader(Shader* shader, int index)
    {
        // Setting the shader a slot already holds must stop here: the slot may own the last
        // reference, and releasing it before AddRef would destroy the shader being set.
        if (index < 0 || index >= ShaderCount || shaders[index] == shader) return;
        if (shaders[index]) shaders[index]->Release();
        shaders[index] = shader;
        if (shader) shader->AddRef();
    }

    bool Material::SetShader(const std::string& shaderpath, int index)
    {
        // No path loads nothing: the slot is emptied without the loader's line, as a script's
        // SetShader(nil) reaches this form and means just that.
        Shader* shader = shaderpath.empty() ? nullptr : Shader::Load(shaderpath, 0, "", 0);
        SetShader(shader, index);
        // The slot has taken its own reference by now, so the one received from the load is given
        // back. This also holds when the slot already had this shader and SetShader returned
        // early.
        if (shader) shader->Release();
        return shader != nullptr;
    }

    Shader* Material::GetShader(int index)
    {
        if (index < 0 || index >= ShaderCount) return nullptr;
        return shaders[index];
    }

    void Material::SetTexture(Texture* texture, int index)
    {
        // The unsigned cast lets one comparison catch both ends: -1 becomes a huge number and
        // fails the test just as 32 does.
        if (unsigned(index) > 31) Debug::Error("Texture index out of range.");
        if (textures[index] == texture) return;
        if (textures[index]) textures[index]->Release();
        textures[index] = texture;
        if (texture) texture->AddRef();
    }

    bool Material::SetTexture(const std::string& texturepath, int index)
    {
        Texture* texture = Texture::Load(texturepath, 0, 0);
        // The index is checked after the load; the fatal error ends the process either way.
        if (unsigned(index) > 31) Debug::Error("Texture index out of range.");
        // A texture that fails to load arrives here as null, so the slot is emptied and the
        // earlier texture is released.
        SetTexture(texture, index);
        if (texture) texture->Release();
        return texture != nullptr;
    }

    Texture* Material::GetTexture(int index)
    {
        if (unsigned(index) > 31) Debug::Error("Texture index out of range.");
        return textures[index];
    }

    // The first filled slot decides: with slots 0 and 1 empty and a texture in slot 2, its width
    // is the answer. Without textures the result is 1024.
    int Material::GetWidth()
    {
        for (Texture* texture : textures)
        {
            if (texture) return texture->GetWidth();
        }
        return 1024;
    }

    int Material::GetHeight()
    {
        for (Texture* texture : textures)
        {
            if (texture) return texture->GetHeight();
        }
        return 1024;
    }

    int Material::GetDepth()
    {
        for (Texture* texture : textures)
        {
            if (texture) return texture->GetDepth();
        }
        return 1;
    }

    // Empty in this class, so enabling an object that is a plain Material changes no render state.
    void Material::Enable(int, int) {}

    void Material::Disable() {}

    void Material::SetBackFaceCullMode(bool mode) { cullbackfaces = mode; }

    bool Material::GetBackFaceCullMode() { return cullbackfaces; }

    void Material::SetSortMode(bool mode) { zsort = mode; }

    bool Material::GetSortMode() { return zsort; }

    void Material::SetLightingMode(int mode) { lightingmode = mode; }

    int Material::GetLightingMode() { return lightingmode; }

    void Material::SetDepthTestMode(bool mode) { depthtest = mode; }

    bool Material::GetDepthTestMode() { return depthtest; }

    void Material::SetDepthMaskMode(bool mode) { depthmask = mode; }

    bool Material::GetDepthMaskMode() { return depthmask; }

    void Material::SetShadowMode(bool mode) { castshadows = mode; }

    bool Material::GetShadowMode() { return castshadows; }

    void Material::SetDecalMode(int mode) { decalmode = mode; }

    int Material::GetDecalMode() { return decalmode; }

    // For "walls/brick_diffuse.png" this tries "walls/brick_diffuse.mat", then
    // "brick_diffuse.mat", then "walls/brick.mat", and returns the first that is a file. An empty
    // string means none was found.
    std::string Material::FindForTexture(const std::string& texturepath)
    {
        std::string name = FileSystem::StripAll(texturepath);
        std::string dir = FileSystem::ExtractDir(texturepath);
        // The host program may answer first (callback 4: text in, text or null out).
        typedef const char* (*Lookup)(const char*);
        if (Lookup lookup = reinterpret_cast<Lookup>(System::GetCallback(4)))
        {
            std::string copy = texturepath;
            const char* answer = lookup(copy.c_str());
            // The answer becomes a string of its own before the local copy is destroyed, so the
            // host may return a pointer into the text it was given.
            if (answer && answer[0] != 0) return answer;
        }
        if (!dir.empty() && FileSystem::GetFileType(dir + "/" + name + ".mat", 0) == FileSystem::File)
        {
            return dir + "/" + name + ".mat";
        }
        if (FileSystem::GetFileType(name + ".mat", 0) == FileSystem::File) return name + ".mat";
        // Order matters, because the first match ends the search: "_diffuse" stands before
        // "diffuse" so that "brick_diffuse" becomes "brick" and not "brick_". The comparison is
        // case-sensitive, and at most one ending is removed.
        static const char* const suffixes[] = {"_diffuse", "diffuse", "_diff", "diff", "-d", "_dot3",
                                               "dot3", "_normal", "_norm", "norm", "_bump", "bump"};
        for (const char* suffix : suffixes)
        {
            std::string ending(suffix);
            if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            {
                name.erase(name.size() - ending.size());
                break;
            }
        }
        // A bare name stays in the working folder rather than the root of the file system.
        std::string shortened = (dir.empty() ? "" : dir + "/") + name + ".mat";
        if (FileSystem::GetFileType(shortened, 0) == FileSystem::File) return shortened;
        return "";
    }
}

namespace Morvantis
{
    Material* Material::Create()
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        Material* material = driver ? driver->CreateMaterial() : nullptr;
        if (material) material->owner = driver;
        return material;
    }

    Material* Material::Load(const std::string& materialpath, int flags, uint64_t source)
    {
        if (materialpath.empty()) return nullptr;
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        std::string key = FileSystem::RealPath(materialpath);
        // Only a path without a source is tested on disk. When nothing is found under the exact
        // spelling, CasedPath gets a try, and the path it gives becomes the cache key.
        if (source == 0 && FileSystem::GetFileType(key, 0) == 0)
        {
            key = FileSystem::CasedPath(key);
            if (key.empty())
            {
                System::Print("Error: Failed to load material \"" + materialpath + "\"");
                return nullptr;
            }
        }
        // A texture's path gives a new material that wraps the texture.
        if (String::Lower(FileSystem::ExtractExt(materialpath)) != "mat")
        {
            // If the texture cannot be loaded, or no material can be made for it, control falls
            // through and the path is tried as a material file.
            if (Texture* texture = Texture::Load(materialpath, 0, source))
            {
                Material* material = Create();
                if (material) material->SetTexture(texture, 0);
                // The material's slot holds its own reference by now; if no material was made,
                // this gives up the only one taken here.
                texture->Release();
                if (material) return material;
            }
        }
        // Unmanaged skips both this lookup and the registration at the end, so the caller gets an
        // instance of its own that later loads will not find.
        if (!(flags & Unmanaged))
        {
            // The cache is shared by every asset kind: a file loaded as another kind is not this one.
            Asset* cached = driver->FindAsset(key, source);
            if (cached && cached->GetClass() == MaterialClass)
            {
                cached->AddRef();
                return static_cast<Material*>(cached);
            }
        }
        System::Print("Loading material \"" + key + "\"...");
        Material* material = driver->CreateMaterial();
        if (!material) return nullptr;
        // The path and source must be set before Reload, which opens the file from these two
        // members.
        material->path = key;
        material->sourceid = source;
        material->owner = driver;
        // With CreateNew a file that cannot be opened is no failure: the material keeps the
        // defaults from Reset and is still registered under its key.
        if (!material->Reload(flags) && !(flags & CreateNew))
        {
            System::Print("Error: Failed to load material \"" + key + "\".");
            // With the path cleared, the destructor does not print its deleting line for a
            // material that never loaded.
            material->path.clear();
            material->Release();
            return nullptr;
        }
        // Registered only after loading, so a failed material is never handed out by a later
        // lookup.
        if (!(flags & Unmanaged)) driver->AddAsset(material, key, source);
        return material;
    }

    // Returns null without printing an error when the texture has no matching material file.
    Material* Material::CreateFromTexture(const std::string& texturepath, int flags)
    {
        std::string found = FindForTexture(texturepath);
        return found.empty() ? nullptr : Load(found, flags, 0);
    }
}
