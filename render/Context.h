// The on-screen render target of a window and the object scripts draw 2D through. The 2D state
// lives in the graphics driver, which every context shares; a context forwards to it.
#pragma once

#include "math/Mat4.h"
#include "render/Buffer.h"

#include <list>

namespace Morvantis
{
    class Font;
    class Shader;
    class Window;

    class OcclusionQuery;

    class Context : public Buffer
    {
    public:
        Window* window;
        // Every occlusion query made while this context was current; deleted with it.
        std::list<OcclusionQuery*> occlusionqueries;

        Context();
        virtual ~Context();
        virtual int GetClass();
        virtual std::string GetClassName();
        virtual std::string Debug();

        // The window's context, made by the current driver; a second one on a window is fatal.
        static Context* Create(Window* window, int multisample = 0);
        // The context last enabled.
        static Context* GetCurrent();
        static void SetCurrent(Context* context);
        // Deletes the queries made in this context; their hardware objects go with it.
        void DeleteOcclusionQueries();

        virtual bool SetColorTexture(Texture* texture, int index = 0, int face = 0, int level = 0);
        virtual bool SetDepthTexture(Texture* texture, int face = 0);
        virtual bool Screenshot(const std::string& path = "");

        virtual Window* GetWindow();
        virtual void Sync(bool sync = true);
        virtual void SetMultisample(bool on);
        virtual void DrawShadowedText(const std::string& text, float x, float y);
        virtual void DrawStats(float x, float y, bool extended = false);
        virtual void DrawRect(float x, float y, float width, float height, int style = 0);
        virtual void DrawLine(float x0, float y0, float x1, float y1, bool drawend = true);
        virtual void Plot(float x, float y);
        virtual void DrawImage(Texture* texture, float x, float y, float width, float height);
        virtual void DrawImage(Texture* texture, float x, float y);
        virtual Vec4 GetColor();
        virtual void SetTranslation(float x, float y);
        virtual void SetRotation(float angle);
        virtual void SetScale(float x, float y);
        virtual void SetFont(Font* font);
        virtual Font* GetFont();
        virtual void DrawText(const std::string& text, float x, float y, float kerning = 1);
        virtual void SetShader(Shader* shader);
        virtual Shader* GetShader();
        virtual void SetBlendMode(int mode);
        virtual int GetBlendMode();

        // The window's 2D projection: pixels from the top-left corner, y down.
        static Mat4 PixelProjection(int width, int height);
    };
}
