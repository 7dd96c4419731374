// A window's context over GLX: enabling, clearing, the frame's end and screenshots of the window.
#include "render/opengl/OpenGL2Context.h"

#include "core/Debug.h"
#include "gui/GUI.h"
#include "render/GraphicsDriver.h"
#include "render/Screenshot.h"
#include "render/opengl/OpenGL2Shader.h"
#include "render/opengl/OpenGL4InstanceFeedback.h"
#include "render/opengl/OpenGLHelpers.h"
#include "render/opengl/Window.h"
#include "steam/Platform.h"
#include "steam/Steamworks.h"

#include <GL/glew.h>
#include <GL/glx.h>

#include <cstring>
#include <vector>

namespace Morvantis
{
    OpenGL2Context::OpenGL2Context() : glxcontext(nullptr), version(210), ownswindow(false) {}

    OpenGL2Context::~OpenGL2Context()
    {
        // The hardware queries must go while their GL context still exists.
        DeleteOcclusionQueries();
        OpenGL4InstanceFeedback::ForgetContext(this);
        Display* display = static_cast<Display*>(Window::display);
        if (glxcontext && display)
        {
            GLXContext context = static_cast<GLXContext>(glxcontext);
            if (glXGetCurrentContext() == context)
            {
                // Loads and releases go on after a window closes: the driver's own context takes
                // them, as it did before the first window, rather than no context at all.
                OpenGL2Context* background =
                    driver != nullptr ? dynamic_cast<OpenGL2Context*>(driver->backgroundcontext) : nullptr;
                if (background != nullptr && background != this && background->glxcontext != nullptr)
                    background->MakeCurrent();
                else
                    OpenGLMakeCurrent(display, None, nullptr);
            }
            glXDestroyContext(display, context);
        }
        glxcontext = nullptr;
        if (ownswindow && window)
        {
            Window* hidden = window;
            window = nullptr;
            hidden->Release();
        }
    }

    void OpenGL2Context::MakeCurrent()
    {
        Display* display = static_cast<Display*>(Window::display);
        if (!display || !window || !glxcontext) return;
        GLXContext context = static_cast<GLXContext>(glxcontext);
        // Making the current context current again would cost a server round trip and a flush.
        if (glXGetCurrentContext() != context || glXGetCurrentDrawable() != GLXDrawable(window->handle))
            OpenGLMakeCurrent(display, ::Window(window->handle), context);
        // Programs are shared, but which one is bound is each context's own.
        OpenGL2Shader* shader = static_cast<OpenGL2Shader*>(Shader::GetCurrent());
        glUseProgram(shader ? shader->program : 0);
    }

    int OpenGL2Context::GetWidth() { return window ? window->GetClientWidth() : 0; }
    int OpenGL2Context::GetHeight() { return window ? window->GetClientHeight() : 0; }

    void OpenGL2Context::GetSize(int& width, int& height)
    {
        width = height = 0;
        // One geometry request for both sizes: each is a round trip to the server.
        if (window) window->GetClientSize(width, height);
    }

    void OpenGL2Context::Enable()
    {
        int width = 0, height = 0;
        GetSize(width, height);
        EnableSized(width, height);
    }

    void OpenGL2Context::EnableSized(int width, int height)
    {
        MakeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glViewport(0, 0, width, height);
        if (driver)
        {
            driver->currentcontext = this;
            driver->currentbuffer = this;
        }
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glFrontFace(GL_CW);
        if (driver) driver->projectionmatrix = PixelProjection(width, height);
    }

    void OpenGL2Context::SetMask(bool r, bool g, bool b, bool a) { glColorMask(r, g, b, a); }

    void OpenGL2Context::Clear(int mode)
    {
        GLbitfield bits = 0;
        if (mode & Color) bits |= GL_COLOR_BUFFER_BIT;
        if (mode & Depth) bits |= GL_DEPTH_BUFFER_BIT;
        if (!bits) return;
        Buffer* previous = driver->currentbuffer;
        if (previous != this) Enable();
        const Vec4& color = driver->color;
        glClearColor(color.x, color.y, color.z, color.w);
        // Depth is cleared only where writing it is allowed; 2D drawing keeps writes off.
        if (bits & GL_DEPTH_BUFFER_BIT) glDepthMask(GL_TRUE);
        glClear(bits);
        if (bits & GL_DEPTH_BUFFER_BIT) glDepthMask(GL_FALSE);
        if (previous != this) Buffer::SetCurrent(previous);
    }

    Texture* OpenGL2Context::GetColorTexture(int) { return nullptr; }

    void OpenGL2Context::Blit(Buffer*, int) { Debug::Error("Backbuffer can not be blit to other buffers."); }

    void OpenGL2Context::GetPixels(void* data, int component)
    {
        if (!data || (component != Color && component != Depth)) return;
        int width = GetWidth(), height = GetHeight();
        size_t row = size_t(width) * 4;
        std::vector<unsigned char> block(row * size_t(height));
        glPixelStorei(GL_PACK_ROW_LENGTH, width);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Depth arrives as one float a pixel, four bytes like a colour.
        if (component == Color)
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
        else
            glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, block.data());
        // GL reads the bottom row first; the caller gets the top row first.
        unsigned char* out = static_cast<unsigned char*>(data);
        for (int y = 0; y < height; ++y) std::memcpy(out + row * size_t(y), block.data() + row * size_t(height - 1 - y), row);
    }

    bool OpenGL2Context::Screenshot(const std::string& path)
    {
        int width = GetWidth(), height = GetHeight();
        if (driver->currentbuffer != this) Enable();
        glPixelStorei(GL_PACK_ROW_LENGTH, width);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return ::Morvantis::Screenshot::Save(path, width, height, rgb.data(), false);
    }

    void OpenGL2Context::Sync(bool)
    {
        // The default GUI updates from the current window, then draws itself into this context.
        GUI* gui = GUI::GetDefault();
        gui->Update();
        gui->Draw(this);
        if (Steamworks::initialized)
        {
            Steamworks::Update();
            Platform::RunCallbacks();
        }
        Display* display = static_cast<Display*>(Window::display);
        if (display && window) glXSwapBuffers(display, ::Window(window->handle));
        int width = GetWidth(), height = GetHeight();
        if (driver) driver->projectionmatrix = PixelProjection(width, height);
        glViewport(0, 0, width, height);
        // F12 saves a screenshot when the platform is up for the app the key is meant for.
        if (Steamworks::ScreenshotKeyEnabled() && window && window->KeyHit(123)) Screenshot("");
    }

    void OpenGL2Context::SetMultisample(bool on)
    {
        Enable();
        if (on)
            glEnable(GL_MULTISAMPLE);
        else
            glDisable(GL_MULTISAMPLE);
    }
}
