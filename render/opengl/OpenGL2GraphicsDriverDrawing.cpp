// The driver's 2D drawing: every primitive draws one of the tiny drawing surfaces with a drawing
// shader that takes the corners, texture coordinates, transform and colour from uniforms.
#include "render/opengl/OpenGL2GraphicsDriver.h"

#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "math/Vec2.h"
#include "render/Blend.h"
#include "render/Buffer.h"
#include "render/TextureUnits.h"
#include "scene/World.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        const char* DrawingShaderPath(int index)
        {
            switch (index)
            {
            case 4: return "./Shaders/Drawing/drawtext.shader";
            case 5: return "./Shaders/Drawing/drawlcdtext.shader";
            case 6: return "./Shaders/Drawing/drawprimitive.shader";
            case 8: return "./Shaders/Drawing/drawimage.shader";
            case 9: return "./Shaders/Drawing/drawimagecubemap.shader";
            case 14: return "./Shaders/Drawing/drawimagevolume.shader";
            default: return nullptr;
            }
        }

        // The driver's 2D transform with the primitive's origin added to its translation.
        Mat4 DrawMatrix(const Mat4& drawmatrix, float x, float y)
        {
            Mat4 m = drawmatrix;
            m.t.x += x;
            m.t.y += y;
            return m;
        }

        void SetCorners(Shader* shader, const char* name, float x0, float y0, float x1, float y1, float x2, float y2,
                        float x3, float y3)
        {
            const float values[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
            shader->SetVec2(name, values, 4);
        }

        void DrawSurface(Surface* surface)
        {
            surface->Enable(0, 0);
            surface->Draw(0);
            surface->Disable();
        }
    }

    Shader* OpenGL2GraphicsDriver::GetDrawingShader(int index)
    {
        if (index < 0 || index >= 32) return nullptr;
        if (!shaders[index])
        {
            const char* path = DrawingShaderPath(index);
            if (path) shaders[index] = Shader::Load(path, 0, "", 0);
        }
        return shaders[index];
    }

    Shader* OpenGL2GraphicsDriver::SelectShader(int index, bool& builtin)
    {
        builtin = false;
        if (Shader* current = Shader::GetCurrent()) return current;
        Shader* shader = GetDrawingShader(index);
        if (!shader) return nullptr;
        SetShader(shader);
        builtin = true;
        return shader;
    }

    void OpenGL2GraphicsDriver::ReleaseBuiltinShader()
    {
        // Nothing draws without a current shader, so the program may stay bound: the next 2D call
        // most often takes the same one, and rebinding a program makes GL check all its state anew.
        Shader::current = nullptr;
    }

    bool OpenGL2GraphicsDriver::SetBlendFunction(int mode)
    {
        switch (mode)
        {
        case Blend::Alpha: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); return true;
        case Blend::Shade: glBlendFunc(GL_ZERO, GL_SRC_COLOR); return true;
        case Blend::Light: glBlendFunc(GL_ONE, GL_ONE); return true;
        case Blend::Mod2X: glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR); return true;
        default: return false;
        }
    }

    void OpenGL2GraphicsDriver::EnableBlend()
    {
        if (blendmode == Blend::Solid) return;
        glEnable(GL_BLEND);
        SetBlendFunction(blendmode);
    }

    void OpenGL2GraphicsDriver::SetSurfaceBlendMode(int mode)
    {
        if (mode == Blend::Solid)
        {
            glDisable(GL_BLEND);
            return;
        }
        // The 2D blend mode chooses the factors; it is put back at once, so 2D drawing keeps its own.
        int noted = blendmode;
        blendmode = mode;
        EnableBlend();
        blendmode = noted;
    }

    void OpenGL2GraphicsDriver::SetShader(Shader* shader)
    {
        if (shader)
        {
            shader->Enable();
            return;
        }
        glUseProgram(0);
        Shader::current = nullptr;
    }

    void OpenGL2GraphicsDriver::DrawRect(float x, float y, float width, float height, int style)
    {
        if (width == 0 || height == 0) return;
        if (width < 0)
        {
            DrawRect(x + width, y, -width, height, style);
            return;
        }
        if (height < 0)
        {
            DrawRect(x, y + height, width, -height, style);
            return;
        }
        // A one-pixel-wide or -high rectangle is a line with its end pixel: GL leaves a line's
        // last pixel out, which would make the rectangle a pixel short.
        if (width == 1)
        {
            if (height == 1)
                Plot(x, y);
            else
                DrawLine(x, y, x, y + height - 1, true);
            return;
        }
        if (height == 1)
        {
            DrawLine(x, y, x + width - 1, y, true);
            return;
        }
        if (style == 1)
        {
            float right = x + width - 1, bottom = y + height - 1;
            DrawLine(x, y, right, y, false);
            DrawLine(right, y, right, bottom, false);
            DrawLine(right, bottom, x, bottom, false);
            DrawLine(x, bottom, x, y, false);
            return;
        }
        if (!quadsurface)
        {
            System::Print("NULL Draw surface");
            return;
        }
        bool builtin = false;
        Shader* shader = SelectShader(6, builtin);
        if (!shader) return;
        bool context = currentbuffer && currentbuffer->backbuffer;
        shader->SetMat4("drawmatrix", DrawMatrix(drawmatrix, x, y));
        shader->SetVec2("offset", Vec2(0.5f, context ? -0.5f : 0.5f));
        SetCorners(shader, "position", 0, 0, width, 0, width, height, 0, height);
        SetCorners(shader, "texcoords", 0, 0, 1, 0, 1, 1, 0, 1);
        EnableBlend();
        DrawSurface(quadsurface);
        glDisable(GL_BLEND);
        if (builtin) ReleaseBuiltinShader();
    }

    void OpenGL2GraphicsDriver::DrawLine(float x0, float y0, float x1, float y1, bool drawend)
    {
        if (x0 == x1 && y0 == y1)
        {
            Plot(x0, y0);
            return;
        }
        bool builtin = false;
        Shader* shader = SelectShader(6, builtin);
        // Like every other 2D operation, a line without its shader (missing, broken or refused by
        // the shader check) draws nothing rather than ending the game.
        if (!shader) return;
        shader->SetMat4("drawmatrix", DrawMatrix(drawmatrix, x0, y0));
        shader->SetVec2("offset", Vec2(0.5f, 0.5f));
        const float ends[4] = {0, 0, x1 - x0, y1 - y0};
        shader->SetVec2("position", ends, 2);
        EnableBlend();
        if (linesurface) DrawSurface(linesurface);
        if (drawend) Plot(x1, y1);
        if (builtin) ReleaseBuiltinShader();
        glDisable(GL_BLEND);
    }

    void OpenGL2GraphicsDriver::Plot(float x, float y)
    {
        bool builtin = false;
        Shader* shader = SelectShader(6, builtin);
        if (!shader) return;
        shader->SetMat4("drawmatrix", DrawMatrix(drawmatrix, x + 0.5f, y + 0.5f));
        shader->SetVec2("offset", Vec2(0, 0));
        const float origin[2] = {0, 0};
        shader->SetVec2("position", origin, 1);
        EnableBlend();
        if (pointsurface) DrawSurface(pointsurface);
        glDisable(GL_BLEND);
        if (builtin) ReleaseBuiltinShader();
    }

    void OpenGL2GraphicsDriver::NoteShown(Texture* texture)
    {
        // Outside a camera's render the image goes to the screen in the frame the current world
        // rendered last: a camera rendering into it goes on rendering (a minimap).
        if (Camera::current) return;
        if (World* world = World::GetCurrent()) texture->frameused = world->frame;
    }

    void OpenGL2GraphicsDriver::DrawImage(Texture* texture, float x, float y, float width, float height)
    {
        if (!texture) return;
        bool builtin = false;
        if (!Shader::GetCurrent())
        {
            int index = -1;
            switch (texture->GetTarget())
            {
            case Texture::Texture2D: index = 8; break;
            case Texture::Cubemap: index = 9; break;
            case 3: index = 14; break;
            default: return;
            }
            Shader* shader = GetDrawingShader(index);
            if (!shader) return;
            SetShader(shader);
            builtin = true;
        }
        // A script's size: one beyond the ints is wrapped, not converted out of range.
        int w = int(Math::WrapInteger(width, 32)), h = int(Math::WrapInteger(height, 32));
        if (w == 0) w = texture->GetWidth(0);
        if (h == 0) h = texture->GetHeight(0);
        texture->Bind(TextureUnit::Image);
        NoteShown(texture);
        DrawRect(x, y, float(w), float(h), 0);
        if (builtin) ReleaseBuiltinShader();
    }

    void OpenGL2GraphicsDriver::TileImage(Texture* texture)
    {
        if (!texture || !currentbuffer || !quadsurface) return;
        float width = float(currentbuffer->GetWidth()), height = float(currentbuffer->GetHeight());
        bool builtin = false;
        Shader* shader = SelectShader(8, builtin);
        texture->Bind(TextureUnit::Image);
        NoteShown(texture);
        if (shader)
        {
            float s = width / float(texture->GetWidth(0)), t = height / float(texture->GetHeight(0));
            Mat4 identity;
            identity.SetIdentity();
            shader->SetMat4("drawmatrix", identity);
            // The whole target as DrawRect covers it, its half-pixel shift in "offset", where the image
            // shader takes it back out of the texture coordinates: one texel a pixel, each unmixed.
            bool context = currentbuffer->backbuffer;
            shader->SetVec2("offset", Vec2(0.5f, context ? -0.5f : 0.5f));
            SetCorners(shader, "position", 0, 0, width, 0, width, height, 0, height);
            SetCorners(shader, "texcoords", 0, 0, s, 0, s, t, 0, t);
            DrawSurface(quadsurface);
        }
        if (builtin) ReleaseBuiltinShader();
    }

    void OpenGL2GraphicsDriver::BeginText(int mode, float x, float y)
    {
        textshaderset = false;
        if (quadsurface) quadsurface->Enable(0, 0);
        if (!Shader::GetCurrent() && (mode == 0 || mode == 1))
        {
            Shader* shader = GetDrawingShader(mode == 0 ? 4 : 5);
            if (shader)
            {
                SetShader(shader);
                textshaderset = true;
            }
        }
        if (Shader* shader = Shader::GetCurrent()) shader->SetMat4("drawmatrix", DrawMatrix(drawmatrix, x, y));
        EnableBlend();
    }

    void OpenGL2GraphicsDriver::DrawQuad(const Vec4& texcoords, float x, float y, float width, float height)
    {
        Shader* shader = Shader::GetCurrent();
        if (!shader || !quadsurface) return;
        SetCorners(shader, "position", x, y, x + width, y, x + width, y + height, x, y + height);
        SetCorners(shader, "texcoords", texcoords.x, texcoords.y, texcoords.z, texcoords.y, texcoords.z, texcoords.w,
                   texcoords.x, texcoords.w);
        quadsurface->Draw(0);
    }

    void OpenGL2GraphicsDriver::EndText()
    {
        if (quadsurface) quadsurface->Disable();
        if (textshaderset) ReleaseBuiltinShader();
        textshaderset = false;
        glDisable(GL_BLEND);
    }
}
