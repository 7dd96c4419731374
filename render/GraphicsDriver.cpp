// The graphics driver interface: the process's current driver, made on first use.
#include "render/GraphicsDriver.h"

#include "core/Debug.h"
#include "entities/Camera.h"
#include "entities/DirectionalLight.h"
#include "entities/PointLight.h"
#include "entities/SpotLight.h"
#include "graphics/Font.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"

#include "math/Quat.h"
#include "render/opengl/OpenGL4GraphicsDriver.h"

#include <clocale>

namespace Morvantis
{
    // Supplies the process's current driver and the shared state and fallbacks that a concrete
    // driver builds on. GetCurrent makes and initialises an OpenGL 4 driver when none is set, and
    // the constructor registers the object at once, so code run during Initialize can already find
    // it. The 2D setters store their values and rebuild one matrix from them. Factories return
    // engine-side objects or null, for a driver class to override. Default shaders, model shaders
    // and the default material are made on first request, cached, and released by the destructor.
    GraphicsDriver* GraphicsDriver::current = nullptr;

    GraphicsDriver::GraphicsDriver()
        : backgroundcontext(nullptr), version(0), lightingsupport(0), dynamicshadows(false), texturecount(0),
          modelfactorycount(0), videomemoryusage(0), occlusionqueries(false), maxtexturesize(0), maxanisotropy(1.0f),
          blendmode(0), color(1, 1, 1, 1), secondarycolor(0, 0, 0, 0), translation(0, 0, 0), rotation(0, 0, 0),
          scale(1, 1, 1), currentcontext(nullptr), currentbuffer(nullptr), font(nullptr), defaultfont(nullptr)
    {
        for (Vec4& plane : clipplanes) plane = Vec4(0, 0, 0, 0);
        // The driver under construction is already the current one.
        current = this;
        // This changes the locale of the whole process, number formatting included. Where that
        // locale is not installed the call fails and the previous one stays in force.
        setlocale(LC_ALL, "en_US.UTF-8");
    }

    // Members are tested before release because many are made only on request and may still be
    // null.
    GraphicsDriver::~GraphicsDriver()
    {
        // Both fonts may be the same object, but each pointer owns a reference of its own, so both
        // releases are due.
        if (font) font->Release();
        if (defaultfont) defaultfont->Release();
        font = defaultfont = nullptr;
        if (defaultmaterial) defaultmaterial->Release();
        if (basematerial) basematerial->Release();
        if (unlitmaterial) unlitmaterial->Release();
        if (shadowshader) shadowshader->Release();
        if (defaultshader) defaultshader->Release();
        for (auto& pass : modelshaders)
            for (Shader* shader : pass)
                if (shader) shader->Release();
        // Another driver may have become current since, and its registration must survive the
        // deletion of this one.
        if (current == this) current = nullptr;
    }

    std::string GraphicsDriver::GetClassName() { return "GraphicsDriver"; }

    // Reports failure, so a driver class has to override it to pass the test in CreateDefault.
    bool GraphicsDriver::Initialize() { return false; }
    int GraphicsDriver::CountTextures() { return texturecount; }
    int GraphicsDriver::CountModelFactories() { return modelfactorycount; }
    bool GraphicsDriver::IsAvailable() { return false; }
    int GraphicsDriver::GetMaxColorAttachments() { return 0; }
    int GraphicsDriver::GetMaxTextureUnits() { return 0; }
    int GraphicsDriver::GetReservedCount() { return 0; }
    int GraphicsDriver::GetMaxSamples() { return 0; }
    void GraphicsDriver::SetScissor(int, int, int, int) {}
    void GraphicsDriver::SetSecondaryColor(float r, float g, float b, float a) { secondarycolor = Vec4(r, g, b, a); }
    // Alpha keeps its last value: after (1, 1, 1, 0.5), setting (0, 0, 0) gives (0, 0, 0, 0.5).
    void GraphicsDriver::SetSecondaryColor(float r, float g, float b) { secondarycolor = Vec4(r, g, b, secondarycolor.w); }
    Vec4 GraphicsDriver::GetSecondaryColor() { return secondarycolor; }
    int64_t GraphicsDriver::GetVideoMemoryUsage() { return videomemoryusage; }
    bool GraphicsDriver::CanCreateContext() { return false; }
    int GraphicsDriver::GetVendor() { return 0; }
    std::string GraphicsDriver::GetRendererName() { return ""; }
    Texture* GraphicsDriver::CreateTexture() { return nullptr; }
    Texture* GraphicsDriver::CreateTexture(int, int, int, int, int) { return nullptr; }
    Context* GraphicsDriver::CreateContext(Window*, int) { return nullptr; }
    Buffer* GraphicsDriver::CreateBuffer(int, int, int, bool, int) { return nullptr; }
    void GraphicsDriver::SetShader(Shader*) {}
    void GraphicsDriver::DrawRect(float, float, float, float, int) {}
    void GraphicsDriver::DrawLine(float, float, float, float, bool) {}
    void GraphicsDriver::Plot(float, float) {}
    void GraphicsDriver::DrawImage(Texture*, float, float, float, float) {}
    void GraphicsDriver::TileImage(Texture*) {}
    void GraphicsDriver::BeginText(int, float, float) {}
    void GraphicsDriver::DrawQuad(const Vec4&, float, float, float, float) {}
    void GraphicsDriver::EndText() {}
    void GraphicsDriver::DrawPrimitive(const float*, const float*, int) {}
    // Only records the mode, which Context::GetBlendMode reads back.
    void GraphicsDriver::SetBlendMode(int mode) { blendmode = mode; }
    void GraphicsDriver::SetSurfaceBlendMode(int) {}
    // As with the secondary colour, the three-value form leaves alpha as it was.
    void GraphicsDriver::SetColor(float r, float g, float b) { color = Vec4(r, g, b, color.w); }
    void GraphicsDriver::SetColor(float r, float g, float b, float a) { color = Vec4(r, g, b, a); }
    void GraphicsDriver::Flush() {}

    namespace
    {
        // The 2D transform: a rotation about z between the scale and the translation.
        void RebuildDrawMatrix(GraphicsDriver* driver)
        {
            driver->drawmatrix.SetTransform(driver->translation, Quat(driver->rotation), driver->scale);
        }
    }

    // Only x and y change; z keeps the 0 from the constructor. The matrix is stored and not worked
    // out on reading, so writing the fields directly, without a rebuild, would leave it stale.
    void GraphicsDriver::SetTranslation(float x, float y)
    {
        translation.x = x;
        translation.y = y;
        RebuildDrawMatrix(this);
    }

    // The angle replaces the previous one and does not add to it.
    void GraphicsDriver::SetRotation(float angle)
    {
        rotation.z = angle;
        RebuildDrawMatrix(this);
    }

    void GraphicsDriver::SetScale(float x, float y)
    {
        scale.x = x;
        scale.y = y;
        RebuildDrawMatrix(this);
    }

    GraphicsDriver* GraphicsDriver::CreateDefault()
    {
        GraphicsDriver* driver = new OpenGL4GraphicsDriver;
        current = driver;
        // A driver that fails to initialise is deleted and current ends as null, so no later
        // caller is handed a half-made one.
        if (!driver->Initialize())
        {
            delete driver;
            current = nullptr;
            return nullptr;
        }
        return driver;
    }

    GraphicsDriver* GraphicsDriver::GetCurrent()
    {
        if (!current)
        {
            current = CreateDefault();
            if (!current)
            {
                Debug::Error("Failed to initialize graphics.  Please ensure your graphics hardware is compatible "
                             "and install new graphics drivers.");
            }
        }
        return current;
    }

    // Neither releases the old driver nor takes a reference to the new one; ownership stays with
    // the caller. After null, the next GetCurrent makes a default driver.
    void GraphicsDriver::SetCurrent(GraphicsDriver* driver) { current = driver; }

    Surface* GraphicsDriver::CreateSurface()
    {
        Surface* surface = new Surface;
        // The constructor is not given the driver, so the maker is recorded here before the
        // surface is handed out.
        surface->driver = this;
        return surface;
    }

    VertexArray* GraphicsDriver::CreateVertexArray(int index, int type, int components)
    {
        VertexArray* array = new VertexArray(index, type, components);
        array->driver = this;
        return array;
    }

    OcclusionQuery* GraphicsDriver::CreateOcclusionQuery() { return nullptr; }

    InstanceFeedback* GraphicsDriver::CreateInstanceFeedback(int) { return nullptr; }

    Camera* GraphicsDriver::CreateCamera() { return new Camera; }

    PointLight* GraphicsDriver::CreatePointLight() { return new PointLight; }
    SpotLight* GraphicsDriver::CreateSpotLight() { return new SpotLight; }
    DirectionalLight* GraphicsDriver::CreateDirectionalLight() { return new DirectionalLight; }

    IndiceArray* GraphicsDriver::CreateIndiceArray(int, int)
    {
        IndiceArray* array = new IndiceArray;
        array->driver = this;
        return array;
    }
}

namespace Morvantis
{
    Shader* GraphicsDriver::CreateShader() { return nullptr; }

    Uniform* GraphicsDriver::CreateUniform() { return nullptr; }

    // The driver keeps the loaded reference and releases it in its destructor; the caller gets
    // none of its own to release.
    Shader* GraphicsDriver::GetDefaultShader()
    {
        if (!defaultshader) defaultshader = Shader::Load("Shaders/Model/default.shader");
        return defaultshader;
    }

    Shader* GraphicsDriver::GetShadowShader()
    {
        if (!shadowshader) shadowshader = Shader::Load("Shaders/Model/Shadow/shadow.shader");
        return shadowshader;
    }

    namespace
    {
        // The bits of a kind that its shader has a use for: a normal map and an alpha mask go with a
        // diffuse texture, and a shadow needs the texture only for the mask.
        int UsedModelShaderKind(int kind, bool shadow)
        {
            // Dropping unknown bits keeps the result between 0 and 15, which GetModelShader relies
            // on to index its 16-entry tables.
            kind &= GraphicsDriver::DiffuseTexture | GraphicsDriver::NormalMap | GraphicsDriver::AlphaMask |
                    GraphicsDriver::Skinned;
            // Without a diffuse texture only skinning counts: NormalMap with Skinned is 2 + 8 = 10
            // and becomes 8.
            if (!(kind & GraphicsDriver::DiffuseTexture)) kind &= GraphicsDriver::Skinned;
            // A masked shadow loses just the normal map, so 1 + 2 + 4 = 7 becomes 5. An unmasked
            // one keeps only skinning, so 1 + 2 + 8 = 11 becomes 8. Kinds that share a shader thus
            // share one cache slot.
            if (shadow && (kind & GraphicsDriver::AlphaMask)) kind &= ~GraphicsDriver::NormalMap;
            else if (shadow) kind &= GraphicsDriver::Skinned;
            return kind;
        }
    }

    std::string GraphicsDriver::ModelShaderPath(int kind, bool shadow)
    {
        // Callers may pass a raw kind; one already reduced comes through unchanged. Kind 11 gives
        // "Shaders/Model/Animated/diffuse+normal.shader", and for a shadow
        // "Shaders/Model/Shadow/animated.shader".
        kind = UsedModelShaderKind(kind, shadow);
        bool skinned = kind & Skinned, masked = kind & AlphaMask;
        if (shadow)
        {
            std::string path = skinned ? "Shaders/Model/Shadow/animated" : "Shaders/Model/Shadow/shadow";
            return path + (masked ? "+alphamask.shader" : ".shader");
        }
        std::string path = skinned ? "Shaders/Model/Animated/" : "Shaders/Model/";
        if (!(kind & DiffuseTexture)) return path + "default.shader";
        path += "diffuse";
        if (kind & NormalMap) path += "+normal";
        if (masked) path += "+alphamask";
        return path + ".shader";
    }

    Shader* GraphicsDriver::GetModelShader(int kind, bool shadow)
    {
        kind = UsedModelShaderKind(kind, shadow);
        // Kind 0 is served by the plain getters, so slot 0 of the tables stays empty and those
        // shaders are cached in one place only.
        if (kind == 0) return shadow ? GetShadowShader() : GetDefaultShader();
        // References into the tables, so the assignments below fill the cache itself. The shadow
        // flag picks the row: 0 for the normal pass, 1 for shadows.
        Shader*& shader = modelshaders[shadow][kind];
        bool& failed = modelshaderfailed[shadow][kind];
        if (!shader && !failed)
        {
            shader = Shader::Load(ModelShaderPath(kind, shadow));
            failed = !shader;
        }
        if (shader) return shader;
        return shadow ? GetShadowShader() : GetDefaultShader();
    }
}

namespace Morvantis
{
    Material* GraphicsDriver::CreateMaterial()
    {
        Material* material = new Material;
        material->owner = this;
        return material;
    }

    // One material is shared by everyone who asks, so changing its colour or shader changes it for
    // all of them.
    Material* GraphicsDriver::GetDefaultMaterial()
    {
        if (!defaultmaterial)
        {
            defaultmaterial = CreateMaterial();
            // Opaque mid-grey in slot 0, the diffuse colour.
            defaultmaterial->SetColor(0.5f, 0.5f, 0.5f, 1.0f, 0);
            defaultmaterial->SetShader(GetDefaultShader(), 0);
        }
        return defaultmaterial;
    }
}
