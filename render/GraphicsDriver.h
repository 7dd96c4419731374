// The graphics driver interface: the process's current driver, made on first use.
#pragma once

#include "core/Driver.h"
#include "math/Mat4.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#include <cstdint>

namespace Morvantis
{
    class Buffer;
    class Context;
    class Font;
    class Shader;
    class Surface;
    class Texture;
    class VertexArray;
    class IndiceArray;
    class OcclusionQuery;
    class PointLight;
    class SpotLight;
    class DirectionalLight;
    class Material;
    class Shader;
    class Uniform;

    class GraphicsDriver : public Driver
    {
    public:
        // The current driver; null until one is made or set. Shut-down does not release it.
        static GraphicsDriver* current;

        // The context the driver makes for itself when it initialises and holds for its lifetime;
        // new contexts share their OpenGL objects with it. Released once by System::Shutdown.
        Object* backgroundcontext;

        GraphicsDriver();
        virtual ~GraphicsDriver();
        virtual std::string GetClassName();

        // The rendering level that materials, shaders and cameras branch on: 210 for the
        // OpenGL 2 layer, 400 for the OpenGL 4 driver, 0 here.
        int version;
        int lightingsupport;
        bool dynamicshadows;
        // Live textures made by the empty CreateTexture.
        int texturecount;
        int modelfactorycount;
        // Bytes of GPU memory held by textures and buffers, kept level by level.
        int64_t videomemoryusage;
        bool occlusionqueries;
        int maxtexturesize;
        float maxanisotropy;
        // The 2D drawing state shared by every context.
        int blendmode;
        Vec4 color;
        Vec4 secondarycolor;
        Vec3 translation;
        Vec3 rotation;
        Vec3 scale;
        Mat4 drawmatrix;
        Mat4 projectionmatrix;
        Mat4 projectioncameramatrix;
        Vec4 clipplanes[6];
        // Built-in shaders by fixed index, loaded on first use by their users and kept (owned):
        // 4 text, 5 LCD text, 6 primitives, 7 occlusion boxes, 8 images, 9 cube maps, 10 wireframe,
        // 11 solid, 12 textured, 13 editor grid, 14 volume images.
        Shader* shaders[32] = {};
        // Loaded on first use; null while the file is missing (the next call tries again).
        Shader* defaultshader = nullptr;
        Shader* shadowshader = nullptr;
        // GetModelShader's, by shadow pass and kind; a load that failed is remembered.
        Shader* modelshaders[2][16] = {};
        bool modelshaderfailed[2][16] = {};
        // Made on first use: grey, drawn with the default shader; for surfaces without a material.
        Material* defaultmaterial = nullptr;
        // Made by Initialize: an empty material and one with lighting mode 0.
        Material* basematerial = nullptr;
        Material* unlitmaterial = nullptr;

        // Set while BeginText made a text shader current.
        bool textshaderset = false;

        // The context last enabled, and the target 2D drawing goes to (a buffer or a context).
        Context* currentcontext;
        Buffer* currentbuffer;
        // The font of DrawText (one reference) and the default font GetFont loads once.
        Font* font;
        Font* defaultfont;

        // Makes the GL resources; true on success. The base has nothing to make.
        virtual bool Initialize();
        virtual int CountTextures();
        virtual int CountModelFactories();
        virtual bool IsAvailable();
        virtual int GetMaxColorAttachments();
        virtual int GetMaxTextureUnits();
        virtual int GetReservedCount();
        virtual int GetMaxSamples();
        virtual void SetScissor(int x, int y, int width, int height);
        virtual void SetSecondaryColor(float r, float g, float b, float a);
        virtual void SetSecondaryColor(float r, float g, float b);
        virtual Vec4 GetSecondaryColor();
        virtual int64_t GetVideoMemoryUsage();
        virtual bool CanCreateContext();
        virtual int GetVendor();
        virtual std::string GetRendererName();
        // An empty, unallocated texture counted in texturecount; null where the driver has none.
        virtual class Texture* CreateTexture();
        // An allocated texture (no samples); null when the allocation fails.
        virtual class Texture* CreateTexture(int width, int height, int format, int flags, int frames);
        // A context on the window (the window's GL context, made current); null here.
        virtual Context* CreateContext(class Window* window, int multisample);
        // A render target of colorcount RGBA textures and an optional depth texture; null here.
        virtual Buffer* CreateBuffer(int width, int height, int colorcount, bool depth, int multisample);

        // 2D drawing into the current buffer with the drawing shaders; nothing here.
        virtual void SetShader(Shader* shader);
        virtual void DrawRect(float x, float y, float width, float height, int style = 0);
        virtual void DrawLine(float x0, float y0, float x1, float y1, bool drawend = false);
        virtual void Plot(float x, float y);
        virtual void DrawImage(Texture* texture, float x, float y, float width, float height);
        virtual void TileImage(Texture* texture);
        virtual void BeginText(int mode, float x, float y);
        virtual void DrawQuad(const Vec4& texcoords, float x, float y, float width, float height);
        virtual void EndText();
        virtual void DrawPrimitive(const float* rectangles, const float* colors, int count);
        virtual void SetBlendMode(int mode);
        // Blending of the surfaces drawn next with a shader of the caller's (not the 2D drawing,
        // which follows the blend mode): a blend mode's factors, or off for Blend::Solid. Nothing here.
        virtual void SetSurfaceBlendMode(int mode);
        virtual void SetColor(float r, float g, float b);
        virtual void SetColor(float r, float g, float b, float a);
        virtual void SetTranslation(float x, float y);
        virtual void SetRotation(float angle);
        virtual void SetScale(float x, float y);
        virtual void Flush();

        // The current driver; when there is none the default one is made and initialised, and
        // failing that is fatal.
        static GraphicsDriver* GetCurrent();
        static void SetCurrent(GraphicsDriver* driver);

        // Geometry factories; the base makes the engine-side objects, a driver its own kinds.
        // A new surface holding one reference for the caller, recorded as made by this driver.
        virtual Surface* CreateSurface();
        // (attribute index, element type, components) of a new empty vertex array.
        virtual VertexArray* CreateVertexArray(int index, int type, int components);
        // Both numbers are ignored; a new empty index array.
        virtual IndiceArray* CreateIndiceArray(int a, int b);
        // A new hardware occlusion query; null where the driver has none.
        virtual OcclusionQuery* CreateOcclusionQuery();
        // A transform-feedback buffer of that many instance numbers with its count queries; null
        // where the driver has none (the base).
        virtual class InstanceFeedback* CreateInstanceFeedback(int capacity);
        // A new camera of the driver's class; the engine-side one here.
        virtual class Camera* CreateCamera();
        // New lights of the driver's classes, not yet placed in the scene; the engine-side ones here.
        virtual PointLight* CreatePointLight();
        virtual SpotLight* CreateSpotLight();
        virtual DirectionalLight* CreateDirectionalLight();
        // A new empty shader of the driver's class, owned by the driver; null here.
        virtual Shader* CreateShader();
        // A new uniform record for a shader's table; null here.
        virtual Uniform* CreateUniform();
        // "Shaders/Model/default.shader" and "Shaders/Model/Shadow/shadow.shader", loaded on first use.
        virtual Shader* GetDefaultShader();
        virtual Shader* GetShadowShader();
        // What a material without a shader of its own holds, for the model shader that draws it.
        enum ModelShaderKind
        {
            DiffuseTexture = 1,
            NormalMap = 2,
            AlphaMask = 4,
            Skinned = 8
        };
        // The shipped model shader (shadow: its shadow pass) for a mix of ModelShaderKind bits:
        // "Shaders/Model/[Animated/]diffuse[+normal][+alphamask].shader", "Animated/default.shader",
        // "Shadow/animated[+alphamask].shader", "Shadow/shadow+alphamask.shader"; the default and
        // shadow shaders for none. A file that fails to load is not tried again, and the default or
        // shadow shader stands in.
        virtual Shader* GetModelShader(int kind, bool shadow);
        static std::string ModelShaderPath(int kind, bool shadow);
        // A new material of the driver's class holding one reference; the engine-side one here.
        virtual Material* CreateMaterial();
        virtual Material* GetDefaultMaterial();

    private:
        // Makes and initialises the default driver (OpenGL 4); null when it cannot be made.
        static GraphicsDriver* CreateDefault();
    };
}
