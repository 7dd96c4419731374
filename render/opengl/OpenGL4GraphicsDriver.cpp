// The graphics driver the player runs: start-up and the OpenGL 4 factories.
#include "render/opengl/OpenGL4GraphicsDriver.h"

#include "core/Debug.h"
#include "core/System.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "math/Vec2.h"
#include "render/Buffer.h"
#include "render/opengl/OpenGL4Buffer.h"
#include "graphics/Material.h"
#include "render/opengl/OpenGL4Camera.h"
#include "render/opengl/OpenGL4Context.h"
#include "render/opengl/OpenGL4DirectionalLight.h"
#include "render/opengl/OpenGL4PointLight.h"
#include "render/opengl/OpenGL4SpotLight.h"
#include "render/opengl/OpenGL4IndiceArray.h"
#include "render/opengl/OpenGL4Surface.h"
#include "render/opengl/OpenGL4InstanceFeedback.h"
#include "render/opengl/OpenGL4VertexArray.h"
#include "render/opengl/OpenGL4Shader.h"
#include "render/opengl/OpenGL4Uniform.h"
#include "render/opengl/OpenGLHelpers.h"
#include "render/opengl/Window.h"

#include <GL/glew.h>
#include <GL/glx.h>

#include <algorithm>

namespace Morvantis
{
    // Starts OpenGL up on a background context, hands out the OpenGL 4 classes behind the engine's
    // abstract types, and draws flat rectangles. Initialize comes first: it gets the background
    // context, turns down versions that are too low, then measures limits and makes the shared
    // drawing surfaces and the two uniform buffers. Window contexts pass through CreateContext,
    // which shares objects with the background context, and on to AdoptContext, which gives each
    // its own vertex-array object and starting state. DrawPrimitive draws the quad surface from
    // start-up and leaves the corner positions to shader uniforms.
    OpenGL4GraphicsDriver::OpenGL4GraphicsDriver() : bonematrixbuffer(0), instancematrixbuffer(0)
    {
        version = 400;
        lightingsupport = 2;
        dynamicshadows = true;
    }

    OpenGL4GraphicsDriver::~OpenGL4GraphicsDriver() {}

    // The limit is measured in Initialize, after the version check, so a driver that failed to
    // start has not measured it.
    int OpenGL4GraphicsDriver::GetMaxSamples() { return maxsamples; }

    // Each rectangle is four floats (x, y, width, height) and each color four more, so both arrays
    // must hold count * 4 values. A null rectangles array draws nothing; a null colors array
    // leaves the shader's drawcolor as it was.
    void OpenGL4GraphicsDriver::DrawPrimitive(const float* rectangles, const float* colors, int count)
    {
        bool builtin = false;
        Shader* shader = SelectShader(6, builtin);
        if (shader)
        {
            // The half-unit offset in y changes sign when the target is a back buffer; with no
            // current buffer it stays positive.
            bool context = currentbuffer && currentbuffer->backbuffer;
            shader->SetVec2("offset", Vec2(0.5f, context ? -0.5f : 0.5f));
            const float texcoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            shader->SetVec2("texcoords", texcoords, 4);
        }
        EnableBlend();
        if (!quadsurface)
            System::Print("NULL Draw surface");
        else
        {
            quadsurface->Enable(0, 0);
            for (int i = 0; i < count && rectangles; ++i)
            {
                const float* r = rectangles + i * 4;
                if (shader)
                {
                    // The corners start at the origin and the matrix carries the position: a
                    // rectangle {10, 20, 100, 50} gives (0,0), (100,0), (100,50), (0,50), and 10
                    // and 20 are added to the translation. The order must match the quad surface's
                    // vertices 0 to 3.
                    const float corners[8] = {0, 0, r[2], 0, r[2], r[3], 0, r[3]};
                    shader->SetVec2("position", corners, 4);
                    // Work on a copy, so that one rectangle's offset does not add up into the
                    // next.
                    Mat4 m = drawmatrix;
                    m.t.x += r[0];
                    m.t.y += r[1];
                    shader->SetMat4("drawmatrix", m);
                    if (colors) shader->SetVec4("drawcolor", Vec4(colors[i * 4], colors[i * 4 + 1], colors[i * 4 + 2], colors[i * 4 + 3]));
                }
                quadsurface->Draw(0);
            }
            quadsurface->Disable();
        }
        glDisable(GL_BLEND);
        // Only a shader that SelectShader reported as built in is released here; any other stays
        // as it was.
        if (builtin) ReleaseBuiltinShader();
    }

    Buffer* OpenGL4GraphicsDriver::CreateBuffer(int width, int height, int colorcount, bool depth, int multisample)
    {
        OpenGL4Buffer* buffer = new OpenGL4Buffer;
        if (!buffer->Initialize(width, height, colorcount, depth, multisample))
        {
            // A buffer that fails to initialize is released here and the caller gets null, so
            // callers must test the result.
            buffer->Release();
            return nullptr;
        }
        return buffer;
    }

    Shader* OpenGL4GraphicsDriver::CreateShader()
    {
        OpenGL4Shader* shader = new OpenGL4Shader;
        shader->owner = this;
        return shader;
    }

    Uniform* OpenGL4GraphicsDriver::CreateUniform() { return new OpenGL4Uniform; }

    Camera* OpenGL4GraphicsDriver::CreateCamera() { return new OpenGL4Camera; }
    PointLight* OpenGL4GraphicsDriver::CreatePointLight() { return new OpenGL4PointLight; }
    SpotLight* OpenGL4GraphicsDriver::CreateSpotLight() { return new OpenGL4SpotLight; }
    DirectionalLight* OpenGL4GraphicsDriver::CreateDirectionalLight() { return new OpenGL4DirectionalLight; }

    Surface* OpenGL4GraphicsDriver::CreateSurface()
    {
        Surface* surface = new OpenGL4Surface;
        // The surface keeps a pointer back to the driver that made it.
        surface->driver = this;
        return surface;
    }

    VertexArray* OpenGL4GraphicsDriver::CreateVertexArray(int index, int type, int components)
    {
        VertexArray* array = new OpenGL4VertexArray(index, type, components);
        array->driver = this;
        return array;
    }

    InstanceFeedback* OpenGL4GraphicsDriver::CreateInstanceFeedback(int capacity) { return new OpenGL4InstanceFeedback(this, capacity); }

    IndiceArray* OpenGL4GraphicsDriver::CreateIndiceArray(int, int)
    {
        IndiceArray* array = new OpenGL4IndiceArray;
        // The index array books its bytes in this driver's videomemoryusage, and takes them off
        // again when it is destroyed.
        array->driver = this;
        return array;
    }

    namespace
    {
        // A drawing surface: vertices at x = 0, 1, ... (y = z = 0, white), the shaders place the corners.
        Surface* DrawingSurface(int vertices, int drawmode)
        {
            Surface* surface = Surface::Create();
            for (int x = 0; x < vertices; ++x) surface->AddVertex(float(x), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            surface->drawmode = drawmode;
            return surface;
        }
    }

    Context* OpenGL4GraphicsDriver::CreateContext(Window* window, int)
    {
        if (!window) return nullptr;
        Display* display = static_cast<Display*>(Window::display);
        GLXContext share = nullptr;
        // Sharing lets buffers, textures and shaders made in one context be used in the other.
        // With no background context yet, share stays null and the new context stands alone.
        if (backgroundcontext) share = static_cast<GLXContext>(static_cast<OpenGL4Context*>(backgroundcontext)->glxcontext);
        GLXContext glx = glXCreateContext(display, static_cast<XVisualInfo*>(Window::visual), share, True);
        if (!glx) return nullptr;
        // The new context must be current before AdoptContext, where glewInit needs one to look
        // functions up. The leading :: picks Xlib's window id type over the engine's Window class.
        OpenGLMakeCurrent(display, ::Window(window->handle), glx);
        return AdoptContext(window, glx);
    }

    Context* OpenGL4GraphicsDriver::AdoptContext(Window* window, void* glxcontext)
    {
        OpenGL4Context* context = new OpenGL4Context;
        context->window = window;
        context->version = 400;
        context->glxcontext = glxcontext;

        // GLX's function addresses hold for every context: GLEW looks them up once a process.
        static bool glewstarted = false;
        if (!glewstarted)
        {
            // Without this flag GLEW may leave out functions that the driver does not list through
            // the old extension string.
            glewExperimental = GL_TRUE;
            if (glewInit() != GLEW_OK) Debug::Error("glewInit failed.");
            glewstarted = true;
        }
        // Everything below acts on the current context, so the vertex-array object and the state
        // would land in another one if this came later.
        context->Enable();

        glGenVertexArrays(1, &context->vertexarray);
        glBindVertexArray(context->vertexarray);

        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glFrontFace(GL_CW);
        // Depth testing and writing start switched off, so drawing that needs them must turn them
        // on; the LEQUAL function above is remembered until then.
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        return context;
    }

    bool OpenGL4GraphicsDriver::Initialize()
    {
        current = this;
        System::Print("Initializing OpenGL4 graphics driver...");
        if (!CreateBackgroundContext()) backgroundfailed = true;
        name = "OpenGL4";
        if (backgroundfailed) return false;

        // Both versions must reach 300: a high enough GL version does not help when GLSL is at 299
        // or less.
        if (GetGLVersion() <= 299 || GetGLSLVersion() <= 299)
        {
            System::Print("Warning: Running in experimental OpenGL 3.0 fallback for Intel graphics.");
            System::Print("Error: OpenGL4 graphics driver is not supported.");
            Object* context = backgroundcontext;
            // The member is cleared before the release, so nothing reached from the release can
            // find the dying context through it.
            backgroundcontext = nullptr;
            if (context) context->Release();
            backgroundfailed = true;
            return false;
        }

        basematerial = CreateMaterial();

        GLint colorsamples = 0, depthsamples = 0;
        glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &colorsamples);
        glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &depthsamples);
        // A multisampled buffer may carry both color and depth, so the smaller limit counts: 8
        // color and 4 depth samples give 4.
        maxsamples = std::min(colorsamples, depthsamples);

        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i)
        {
            // Extensions are read one by one by index, as core profiles no longer offer the single
            // long string.
            const GLubyte* extension = glGetStringi(GL_EXTENSIONS, GLuint(i));
            if (!extension) continue;
            std::string text = reinterpret_cast<const char*>(extension);
            extensions[text] = text;
        }

        GLint texturesize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texturesize);
        maxtexturesize = texturesize;
        occlusionqueries = true;
        EnableBackgroundContext();

        quadsurface = DrawingSurface(4, Surface::Triangles);
        // The two triangles share the diagonal from corner 0 to corner 2, and together cover the
        // rectangle whose corners DrawPrimitive sends in order.
        quadsurface->AddTriangle(0, 1, 2);
        quadsurface->AddTriangle(0, 2, 3);
        linesurface = DrawingSurface(2, Surface::Lines);
        linesurface->AddIndice(0);
        linesurface->AddIndice(1);
        pointsurface = DrawingSurface(1, Surface::Points);
        unlitmaterial = Material::Create();
        unlitmaterial->SetLightingMode(0);

        GLuint* buffers[2] = {&bonematrixbuffer, &instancematrixbuffer};
        for (GLuint point = 0; point < 2; ++point)
        {
            glGenBuffers(1, buffers[point]);
            glBindBuffer(GL_UNIFORM_BUFFER, *buffers[point]);
            // Null data reserves the storage without filling it; the contents are undefined until
            // something writes them.
            glBufferData(GL_UNIFORM_BUFFER, 16384, nullptr, GL_DYNAMIC_DRAW);
            // The loop index is also the binding point: 0 for the bone matrices, 1 for the
            // instance matrices. Reordering the array above would swap them.
            glBindBufferBase(GL_UNIFORM_BUFFER, point, *buffers[point]);
        }

        // The limit may be asked for only where the extension exists; elsewhere the query is a GL
        // error, and maxanisotropy keeps its earlier value.
        if (HasExtension("GL_EXT_texture_filter_anisotropic"))
        {
            GLfloat anisotropy = 1.0f;
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
            maxanisotropy = anisotropy;
        }
        return true;
    }
}
