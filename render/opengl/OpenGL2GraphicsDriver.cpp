// The OpenGL base layer of the graphics driver.
#include "render/opengl/OpenGL2GraphicsDriver.h"

#include "core/Debug.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "render/Buffer.h"
#include "render/opengl/OpenGL2Material.h"
#include "render/opengl/OpenGL2OcclusionQuery.h"
#include "render/opengl/OpenGL2Texture.h"
#include "render/opengl/OpenGL4Context.h"
#include "render/opengl/OpenGLHelpers.h"
#include "render/opengl/Window.h"

#include <GL/glew.h>
#include <GL/glx.h>

namespace Morvantis
{
    // Answers questions about the GL and creates the objects that need no newer GL than this base
    // layer assumes: materials, occlusion queries, textures and the hidden background context.
    // CreateBackgroundContext makes a GLX context current on a hidden window, reads the GL and
    // GLSL versions through it, and then hands it to AdoptContext, which a derived driver
    // overrides to wrap it. The queries read whichever GL context is current, so one must be
    // current before they are called. The texture unit limit and the vendor are kept after the
    // first query, with -1 meaning not yet asked.
    OpenGL2GraphicsDriver::OpenGL2GraphicsDriver()
        : maxtextureunits(-1), backgroundfailed(false), vendor(-1), reservedcount(0), maxsamples(0),
          quadsurface(nullptr), linesurface(nullptr), pointsurface(nullptr)
    {
        version = 210;
    }

    OpenGL2GraphicsDriver::~OpenGL2GraphicsDriver()
    {
        Surface* surfaces[] = {quadsurface, linesurface, pointsurface};
        for (Surface* surface : surfaces)
        {
            if (surface) surface->Release();
        }
    }

    Material* OpenGL2GraphicsDriver::CreateMaterial()
    {
        OpenGL2Material* material = new OpenGL2Material;
        material->owner = this;
        return material;
    }

    OcclusionQuery* OpenGL2GraphicsDriver::CreateOcclusionQuery()
    {
        if (!occlusionqueries) return nullptr;
        return new OpenGL2OcclusionQuery(this);
    }

    // Keeps the text up to the first blank, joins the pieces between the dots, pads with zeros to
    // three digits and reads the first three. "4.60 NVIDIA" becomes "4.60", then "460"; "2.1"
    // becomes "21", then "210".
    int OpenGL2GraphicsDriver::ParseVersion(const std::string& text)
    {
        std::string version = String::Trim(text);
        size_t blank = version.find(' ');
        if (blank != std::string::npos) version = version.substr(0, blank);
        std::string digits;
        for (const std::string& piece : String::Split(version, ".")) digits += piece;
        while (digits.size() <= 2) digits += "0";
        return String::Int(digits.substr(0, 3));
    }

    // Later matches override earlier ones. The full "ati technologies" is needed because a bare
    // "ati" also occurs in "corporation", which would give other vendors code 1.
    int OpenGL2GraphicsDriver::VendorCode(const std::string& text)
    {
        int code = 0;
        if (text.find("AMD") != std::string::npos) code = 1;
        std::string lower = String::Lower(text);
        if (lower.find("ati technologies") != std::string::npos) code = 1;
        if (lower.find("nvidia") != std::string::npos) code = 2;
        if (lower.find("intel") != std::string::npos) code = 3;
        return code;
    }

    bool OpenGL2GraphicsDriver::IsAvailable() { return true; }

    int OpenGL2GraphicsDriver::GetMaxColorAttachments()
    {
        GLint value = 0;
        glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &value);
        return value;
    }

    int OpenGL2GraphicsDriver::GetMaxTextureUnits()
    {
        if (maxtextureunits == -1)
        {
            GLint value = 0;
            glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &value);
            maxtextureunits = value;
        }
        return maxtextureunits;
    }

    int OpenGL2GraphicsDriver::GetReservedCount() { return reservedcount; }

    void OpenGL2GraphicsDriver::SetScissor(int x, int y, int width, int height)
    {
        // Only four zeros turn clipping off. An empty rectangle anywhere else keeps the test on
        // and lets nothing through.
        if (x == 0 && y == 0 && width == 0 && height == 0)
        {
            glDisable(GL_SCISSOR_TEST);
            return;
        }
        // y counts from the top of the current target (the viewport's when there is none).
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        int targetheight = currentbuffer ? currentbuffer->GetHeight() : viewport[3];
        glEnable(GL_SCISSOR_TEST);
        // GL measures the rectangle's lower edge from the bottom: in a target 600 high, y 10 and
        // height 100 give 600 - 10 - 100 = 490. The sum is done in 64 bits so that extreme
        // arguments cannot overflow before the clamp.
        glScissor(x, Math::ClampToInt(int64_t(targetheight) - y - height), width, height);
    }

    bool OpenGL2GraphicsDriver::CanCreateContext() { return !backgroundfailed; }

    int OpenGL2GraphicsDriver::GetVendor()
    {
        if (vendor != -1) return vendor;
        const GLubyte* text = glGetString(GL_VENDOR);
        // A null vendor string counts as empty text, so it gives code 0, and that answer is kept
        // too.
        vendor = VendorCode(text ? reinterpret_cast<const char*>(text) : "");
        return vendor;
    }

    std::string OpenGL2GraphicsDriver::GetRendererName()
    {
        const GLubyte* text = glGetString(GL_RENDERER);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

    Texture* OpenGL2GraphicsDriver::CreateTexture()
    {
        OpenGL2Texture* texture = new OpenGL2Texture;
        texture->owner = this;
        texturecount++;
        return texture;
    }

    Texture* OpenGL2GraphicsDriver::CreateTexture(int width, int height, int format, int flags, int frames)
    {
        // The plain overload sets the owner and counts the texture before any storage is asked
        // for.
        Texture* texture = CreateTexture();
        if (!texture->Allocate(width, height, format, flags, frames, 0))
        {
            texture->Release();
            return nullptr;
        }
        return texture;
    }

    void OpenGL2GraphicsDriver::Flush() {}

    bool OpenGL2GraphicsDriver::HasExtension(const std::string& name) { return extensions.count(name) != 0; }

    int OpenGL2GraphicsDriver::GetGLVersion()
    {
        const GLubyte* text = glGetString(GL_VERSION);
        if (!text) Debug::Error("glGetString returned NULL.");
        return ParseVersion(reinterpret_cast<const char*>(text));
    }

    int OpenGL2GraphicsDriver::GetGLSLVersion()
    {
        const GLubyte* text = glGetString(GL_SHADING_LANGUAGE_VERSION);
        // Zero falls below the GLSL minimum in CreateBackgroundContext, so a GL without this
        // string is turned down there.
        if (!text) return 0;
        return ParseVersion(reinterpret_cast<const char*>(text));
    }

    void OpenGL2GraphicsDriver::EnableBackgroundContext()
    {
        // The cast relies on AdoptContext having returned an OpenGL4Context; an override returning
        // another type would break it.
        if (backgroundcontext) static_cast<OpenGL4Context*>(backgroundcontext)->MakeCurrent();
    }

    // Nothing is switched back: the background context stays current until another context is made
    // current.
    void OpenGL2GraphicsDriver::DisableBackgroundContext() {}

    bool OpenGL2GraphicsDriver::CreateBackgroundContext()
    {
        Window* hidden = Window::Create("", 0, 0, 240, 160, Window::Hidden);
        if (!hidden) return false;
        Display* display = static_cast<Display*>(Window::display);
        XVisualInfo* visual = static_cast<XVisualInfo*>(Window::visual);
        // The background context itself is asked what the GL is, before it is set up for drawing
        // (which an older GL may not support): no throw-away context to make first.
        GLXContext glx = glXCreateContext(display, visual, nullptr, True);
        // The version and renderer strings below can be read only once a context is current.
        OpenGLMakeCurrent(display, ::Window(hidden->handle), glx);

        int glversion = GetGLVersion();
        int glslversion = GetGLSLVersion();
        System::Print("OpenGL version " + String::FromInt(glversion));
        System::Print("GLSL version " + String::FromInt(glslversion));
        System::Print("Device: " + GetRendererName());

        // The lowest pair accepted is 210 and 120; "2.0" parses to 200 and is refused.
        if (glversion > 209 && glslversion > 119)
        {
            backgroundcontext = AdoptContext(hidden, glx);
            if (!backgroundcontext)
            {
                System::Print("Error: Failed to create background context.");
                // The context is unbound first because GLX puts off destroying one that is still
                // current. After a failed adoption both it and the window still belong to this
                // method.
                OpenGLMakeCurrent(display, None, nullptr);
                glXDestroyContext(display, glx);
                hidden->Release();
                return false;
            }
            // From here the context's destructor releases the hidden window, so this method must
            // not. The flag is set only after adoption succeeds, which keeps the failure paths to
            // a single release.
            static_cast<OpenGL4Context*>(backgroundcontext)->ownswindow = true;
            // The background context is nobody's drawing target.
            currentcontext = nullptr;
            currentbuffer = nullptr;
            return true;
        }
        System::Print("Warning: OpenGL 210 or GLSL 120 are not supported.");
        OpenGLMakeCurrent(display, None, nullptr);
        if (glx) glXDestroyContext(display, glx);
        hidden->Release();
        return false;
    }

    // With this base version CreateBackgroundContext always takes its failure path, so a usable
    // driver has to override it.
    Context* OpenGL2GraphicsDriver::AdoptContext(Window*, void*) { return nullptr; }
}
