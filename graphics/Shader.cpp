// The GPU program asset: loading through the driver's cache and the standard uniforms.
#include "graphics/Shader.h"

#include "core/FileSystem.h"
#include "core/System.h"
#include "core/Time.h"
#include "entities/Camera.h"
#include "graphics/Uniform.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "scene/World.h"

#include <cstring>

namespace Morvantis
{
    // Keeps the driver-independent part of a GPU program: its sources, its identity in the cache
    // and the uniforms the engine fills in itself. Load returns a cached shader or has the driver
    // create one, gives it its path and defines, runs Reload and then caches it. After a link,
    // GetStandardUniforms looks up the standard uniforms by name. SetCurrent later writes the
    // state of the driver, target buffer, world and camera into those that were found. The static
    // pointer here is shared by all shaders and names the one made current last.
    Shader* Shader::current = nullptr;

    // Null pointers make SetCurrent skip every upload until GetStandardUniforms has run.
    Shader::Shader() { memset(&standard, 0, sizeof(standard)); }

    Shader::~Shader()
    {
        // A shader without a path, such as one whose load failed, goes without a message.
        if (!path.empty()) System::PrintPieces({"Deleting shader \"", path.c_str(), "\""});
        // Without this, GetCurrent would hand out a pointer to a destroyed shader.
        if (current == this) current = nullptr;
    }

    int Shader::GetClass() { return ShaderClass; }

    std::string Shader::GetClassName() { return "Shader"; }

    // Drops the pointers into the driver's uniform table, so they have to be looked up again
    // before SetCurrent can upload anything. The sources, the log and the defines stay.
    void Shader::Reset()
    {
        boneblock = false;
        instancing = true;
        memset(&standard, 0, sizeof(standard));
    }

    std::string Shader::GetLog() { return log; }

    void Shader::SetSource(const std::string& source, int stage)
    {
        if (stage < 0 || stage >= StageCount) return;
        sources[stage] = source;
        // Cleared even when the new text equals the old one, as the two are not compared.
        vetted = false;
    }

    std::string Shader::GetSource(int stage)
    {
        if (stage < 0 || stage >= StageCount) return "";
        return sources[stage];
    }

    // Must run again after each link, because the pointers belong to the table of the program
    // linked at that time. The light, texture and entity uniforms are only looked up here;
    // SetCurrent does not write them.
    void Shader::GetStandardUniforms()
    {
        StandardUniforms& s = standard;
        // Gives the names "texture0" to "texture31", as many as a material has texture slots.
        for (int unit = 0; unit < 32; ++unit) s.texture[unit] = GetUniform("texture" + std::to_string(unit));
        s.isbackbuffer = GetUniform("isbackbuffer");
        s.entitymatrix = GetUniform("entitymatrix");
        s.currenttime = GetUniform("currenttime");
        s.buffersize = GetUniform("buffersize");
        s.drawmatrix = GetUniform("drawmatrix");
        s.drawcolor = GetUniform("drawcolor");
        s.projectionmatrix = GetUniform("projectionmatrix");
        s.cameramatrix = GetUniform("cameramatrix");
        s.projectioncameramatrix = GetUniform("projectioncameramatrix");
        // Shaders know the camera's draw mode under this name only.
        s.cameradrawmode = GetUniform("ameradrawmode");
        s.cameraprojectionmode = GetUniform("cameraprojectionmode");
        // Separate from "ambientlight": this one gets the ambient light of the camera's world, the
        // other that of the current world.
        s.lightingambient = GetUniform("lighting_ambient");
        s.cameraposition = GetUniform("cameraposition");
        s.camerarange = GetUniform("camerarange");
        s.camerazoom = GetUniform("camerazoom");
        s.cameratheta = GetUniform("cameratheta");
        s.prevprojectioncameramatrix = GetUniform("prevprojectioncameramatrix");
        s.camerainversematrix = GetUniform("camerainversematrix");
        s.cameranormalmatrix = GetUniform("cameranormalmatrix");
        s.camerainversenormalmatrix = GetUniform("camerainversenormalmatrix");
        s.lightrange = GetUniform("lightrange");
        s.lightingconeanglescos = GetUniform("lightingconeanglescos");
        s.lightdirection = GetUniform("lightdirection");
        s.lightposition = GetUniform("lightposition");
        s.lightcolor = GetUniform("lightcolor");
        s.lightspecular = GetUniform("lightspecular");
        s.ambientlight = GetUniform("ambientlight");
        s.projectedshadowmappingmatrix = GetUniform("projectedshadowmappingmatrix");
        s.tessstrength = GetUniform("tessstrength");
        // Six single uniforms, "clipplane0" to "clipplane5", not elements of one array.
        for (int n = 0; n < 6; ++n) s.clipplane[n] = GetUniform("clipplane" + std::to_string(n));
    }

    Shader* Shader::GetCurrent() { return current; }

    Shader* Shader::Create()
    {
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        return driver ? driver->CreateShader() : nullptr;
    }

    // Each source of state is optional: without a driver, target buffer, world or camera, the
    // uniforms that depend on it are not written. Null only clears the current shader.
    void Shader::SetCurrent(Shader* shader)
    {
        current = shader;
        if (!shader) return;
        const StandardUniforms& s = shader->standard;
        // The cast relies on the owner being a graphics driver, as Load sets it; a shader without
        // an owner uses the current driver.
        GraphicsDriver* driver = static_cast<GraphicsDriver*>(shader->owner);
        if (!driver) driver = GraphicsDriver::current;
        World* world = World::GetCurrent();
        Camera* camera = Camera::current;

        if (s.currenttime) s.currenttime->SetFloat(float(Time::GetCurrent()));
        if (Buffer* target = Buffer::GetCurrent())
        {
            if (s.buffersize) s.buffersize->SetVec2(Vec2(float(target->GetWidth()), float(target->GetHeight())));
            if (s.isbackbuffer) s.isbackbuffer->SetInt(target->backbuffer ? 1 : 0);
        }
        if (driver)
        {
            if (s.drawmatrix) s.drawmatrix->SetMat4(driver->drawmatrix);
            if (s.drawcolor) s.drawcolor->SetVec4(driver->color);
            if (s.projectionmatrix) s.projectionmatrix->SetMat4(driver->projectionmatrix);
            for (int n = 0; n < 6; ++n)
            {
                if (s.clipplane[n]) s.clipplane[n]->SetVec4(driver->clipplanes[n]);
            }
            // The camera renderer keeps the driver's matrix equal to the camera's of this projection.
            if (s.projectioncameramatrix) s.projectioncameramatrix->SetMat4(driver->projectioncameramatrix);
        }
        if (world)
        {
            if (s.ambientlight) s.ambientlight->SetVec4(world->ambientlight);
            if (s.tessstrength)
            {
                // Under an orthographic camera the strength is 0. Without a camera the world's
                // quality applies, so the camera must be tested before its mode is read.
                bool orthographic = camera && camera->projectionmode == Camera::Orthographic;
                s.tessstrength->SetFloat(orthographic ? 0.0f : world->GetTessellationQuality());
            }
        }
        // Everything above works without a camera; everything below reads from it.
        if (!camera) return;
        if (s.cameraposition) s.cameraposition->SetVec3(camera->GetPosition(true));
        if (s.cameradrawmode) s.cameradrawmode->SetInt(camera->drawmode);
        if (s.cameraprojectionmode) s.cameraprojectionmode->SetInt(camera->GetProjectionMode());
        if (s.lightingambient && camera->world) s.lightingambient->SetVec4(camera->world->ambientlight);
        if (s.camerarange) s.camerarange->SetVec2(camera->GetRange());
        if (s.camerazoom) s.camerazoom->SetFloat(camera->GetZoom());
        if (s.cameratheta) s.cameratheta->SetFloat(camera->fovtangent);
        Mat4 matrix = camera->GetMatrix(true);
        if (s.cameramatrix) s.cameramatrix->SetMat4(matrix);
        if (s.prevprojectioncameramatrix && driver) s.prevprojectioncameramatrix->SetMat4(driver->projectioncameramatrix);
        // The inverse is worked out once for both uniforms, and not at all when the program
        // declares neither.
        if (s.camerainversematrix || s.camerainversenormalmatrix)
        {
            Mat4 inverse = matrix.Inverse();
            if (s.camerainversematrix) s.camerainversematrix->SetMat4(inverse);
            if (s.camerainversenormalmatrix) s.camerainversenormalmatrix->SetMat3(Mat3(inverse));
        }
        if (s.cameranormalmatrix) s.cameranormalmatrix->SetMat3(Mat3(matrix));
    }

    // The caller owns one reference to the result and must release it. Unmanaged bypasses the
    // cache both ways: no lookup, and the new shader is not added. CreateNew keeps a shader even
    // when its Reload fails.
    Shader* Shader::Load(const std::string& path, int flags, const std::string& defines, uint64_t source)
    {
        // A source given by the caller wins. The current source is taken over only if it holds
        // this file, so other paths still load from disk.
        if (source == 0 && Asset::currentsource != 0 &&
            FileSystem::GetFileType(path, Asset::currentsource) == FileSystem::File)
        {
            source = Asset::currentsource;
        }
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        std::string resolved;
        // An empty path (a script's nil) names no file, not the working folder RealPath makes of it.
        if (path.empty())
        {
            System::Print("Error: Failed to load shader \"\".");
            return nullptr;
        }
        if (source != 0)
        {
            // Files within a source go by their bare name, so the folders of the path are dropped.
            resolved = FileSystem::StripDir(path);
        }
        else
        {
            resolved = FileSystem::RealPath(path);
            // Type 0 means nothing exists under this spelling, so the path is tried again through
            // CasedPath; an empty result ends the load.
            if (FileSystem::GetFileType(resolved) == 0) resolved = FileSystem::CasedPath(resolved);
            if (resolved.empty())
            {
                System::Print("Error: Failed to load shader \"" + path + "\".");
                return nullptr;
            }
        }
        // Each set of defines is an entry of its own: "a.shader" with defines "X" is kept as
        // "a.shader|X", apart from the plain "a.shader".
        std::string key = defines.empty() ? resolved : resolved + "|" + defines;
        if (!(flags & Unmanaged))
        {
            // The cache is shared by every asset kind: a file loaded as another kind is not this one.
            Asset* cached = driver->FindAsset(key, source);
            if (cached && cached->GetClass() == ShaderClass)
            {
                // Each caller releases its own reference, so a shared shader needs one more for
                // every load.
                cached->AddRef();
                return static_cast<Shader*>(cached);
            }
        }
        Shader* shader = driver->CreateShader();
        if (!shader) return nullptr;
        // Reload takes nothing but flags, so the source, path and defines must be on the shader
        // before it is called.
        shader->sourceid = source;
        shader->path = resolved;
        shader->cachename = key;
        shader->owner = driver;
        shader->defines = defines;
        if (!shader->Reload(flags) && !(flags & CreateNew))
        {
            System::Print("Error: Failed to load shader \"" + resolved + "\"");
            // Emptied before the release so that the destructor does not announce the deletion of
            // a shader that never loaded.
            shader->path.clear();
            shader->Release();
            return nullptr;
        }
        // Added only at this point, so a failed load leaves no entry and the next call tries the
        // file again. The key and source must match those of the lookup above.
        if (!(flags & Unmanaged)) driver->AddAsset(shader, key, source);
        return shader;
    }
}
