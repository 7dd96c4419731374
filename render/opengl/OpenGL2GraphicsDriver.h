// The OpenGL base layer of the graphics driver: GL queries, the extension set and the hidden
// background context that every later context shares its objects with.
#pragma once

#include "render/GraphicsDriver.h"

#include <map>
#include <string>

namespace Morvantis
{
    class OpenGL2GraphicsDriver : public GraphicsDriver
    {
    public:
        int maxtextureunits;
        std::map<std::string, std::string> extensions;
        bool backgroundfailed;
        int vendor;
        int reservedcount;
        int maxsamples;
        // The 2D drawing surfaces: vertex x is the corner index (quad 0..3, line 0..1, point 0).
        Surface* quadsurface;
        Surface* linesurface;
        Surface* pointsurface;

        OpenGL2GraphicsDriver();
        virtual ~OpenGL2GraphicsDriver();

        // A GL version text as a three-digit number: "4.5.0 NVIDIA 390.77" is 450, "2.1" is 210.
        static int ParseVersion(const std::string& text);
        // 1 AMD or ATI, 2 NVIDIA, 3 Intel, 0 any other vendor text.
        static int VendorCode(const std::string& text);

        virtual bool IsAvailable();
        virtual int GetMaxColorAttachments();
        virtual int GetMaxTextureUnits();
        virtual int GetReservedCount();
        virtual void SetScissor(int x, int y, int width, int height);
        virtual bool CanCreateContext();
        virtual int GetVendor();
        virtual std::string GetRendererName();
        virtual Texture* CreateTexture();
        virtual Texture* CreateTexture(int width, int height, int format, int flags, int frames);
        virtual Material* CreateMaterial();
        // Null until initialisation finds hardware queries.
        virtual OcclusionQuery* CreateOcclusionQuery();
        virtual void Flush();

        virtual void SetShader(Shader* shader);
        virtual void SetSurfaceBlendMode(int mode);
        virtual void DrawRect(float x, float y, float width, float height, int style = 0);
        virtual void DrawLine(float x0, float y0, float x1, float y1, bool drawend = false);
        virtual void Plot(float x, float y);
        virtual void DrawImage(Texture* texture, float x, float y, float width, float height);
        virtual void TileImage(Texture* texture);
        // Records an image drawn in 2D as shown in the current world's frame (Texture::frameused).
        static void NoteShown(Texture* texture);
        virtual void BeginText(int mode, float x, float y);
        virtual void DrawQuad(const Vec4& texcoords, float x, float y, float width, float height);
        virtual void EndText();

        // The built-in shader at index, loaded on first use; null when its file does not load.
        Shader* GetDrawingShader(int index);
        // The current shader, else the built-in one at index made current (builtin set); null
        // when there is neither.
        Shader* SelectShader(int index, bool& builtin);
        // Ends a 2D call that made a built-in shader current: none is current afterwards.
        void ReleaseBuiltinShader();
        // Blending on with the blend mode's function, for a 2D draw.
        void EnableBlend();
        // The blend function of a blend mode, for 2D drawing and materials alike; false, with the
        // function left as it was, for a mode without one (Solid, Invisible, unknown modes).
        static bool SetBlendFunction(int mode);

        virtual bool HasExtension(const std::string& name);
        virtual int GetGLVersion();
        virtual int GetGLSLVersion();
        virtual void EnableBackgroundContext();
        virtual void DisableBackgroundContext();
        virtual bool CreateBackgroundContext();
        // A context of the window over a GLX context made current on it, set up for drawing (owns
        // the GLX context); null where the layer makes none.
        virtual Context* AdoptContext(Window* window, void* glxcontext);
    };
}
