// A window's OpenGL context over GLX, sharing its objects with the driver's background context.
#pragma once

#include "render/Context.h"

namespace Morvantis
{
    class OpenGL2Context : public Context
    {
    public:
        // The GLXContext; null until the driver makes it.
        void* glxcontext;
        int version;
        // Set for the driver's background context, whose hidden window nothing else holds.
        bool ownswindow;

        OpenGL2Context();
        virtual ~OpenGL2Context();

        // Makes the GL context current on the window, and nothing else: the background context's
        // switch, which leaves the current context and target as they are.
        void MakeCurrent();

        virtual void SetMask(bool r, bool g, bool b, bool a);
        virtual void GetPixels(void* data, int component);
        virtual void Clear(int mode = Color | Depth);
        virtual void Enable();
        virtual int GetWidth();
        virtual int GetHeight();
        virtual void GetSize(int& width, int& height);
        // Enable for a size the caller has just read, sparing the request to the server.
        void EnableSized(int width, int height);
        virtual Texture* GetColorTexture(int index = 0);
        virtual void Blit(Buffer* dest, int mask);
        virtual bool Screenshot(const std::string& path = "");
        virtual void Sync(bool sync = true);
        virtual void SetMultisample(bool on);
    };
}
