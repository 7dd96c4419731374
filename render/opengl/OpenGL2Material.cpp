// The OpenGL side of a material.
#include "render/opengl/OpenGL2Material.h"

#include "entities/Camera.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "render/Blend.h"
#include "render/GraphicsDriver.h"
#include "render/opengl/OpenGL2GraphicsDriver.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        // The editor shaders by render mode (0 wireframe, 1 solid, 2 textured) and their table index.
        const char* const editorshaders[3] = {"Shaders/Editor/wireframe.shader", "Shaders/Editor/solid.shader",
                                              "Shaders/Editor/textured.shader"};
        const int editorindex[3] = {10, 11, 12};
    }

    OpenGL2Material::~OpenGL2Material() {}

    Material* OpenGL2Material::Copy()
    {
        OpenGL2Material* copy = new OpenGL2Material;
        CopyTo(copy);
        return copy;
    }

    void OpenGL2Material::Enable(int mode, int index)
    {
        Material::Enable(mode, index);
        GraphicsDriver* driver = owner ? static_cast<GraphicsDriver*>(owner) : GraphicsDriver::GetCurrent();
        Shader* shader = GetShader(index);
        Camera* camera = Camera::current;
        if (!alwaysuseshader && camera)
        {
            int rendermode = camera->GetRenderMode();
            if (rendermode == 2 && !textures[0]) rendermode = 1;
            if (rendermode >= 0 && rendermode <= 2)
            {
                Shader*& editor = driver->shaders[editorindex[rendermode]];
                if (!editor) editor = Shader::Load(editorshaders[rendermode], 0, "", 0);
                // An editor shader that a game's folder holds broken (or the check refuses) is no
                // reason to end the game: the material's own shader draws instead.
                if (editor) shader = editor;
            }
        }
        if (!shader)
        {
            // Without a shader of its own, the shipped one that shows what the material holds.
            int kind = 0;
            if (textures[0]) kind |= GraphicsDriver::DiffuseTexture;
            if (textures[1]) kind |= GraphicsDriver::NormalMap;
            if (alphamask) kind |= GraphicsDriver::AlphaMask;
            if (mode & SkinnedSurface) kind |= GraphicsDriver::Skinned;
            shader = driver->GetModelShader(kind, index == 1);
        }
        if (shader)
        {
            shader->Enable();
            shader->SetVec4("materialcolordiffuse", colors[0]);
            shader->SetVec4("materialcolorspecular", colors[1]);
            shader->SetMat4("materialmappingmatrix", mappingmatrix);
            for (int unit = 0; unit < TextureCount; ++unit)
            {
                if (textures[unit] && shader->standard.texture[unit]) textures[unit]->Bind(unit);
            }
        }
        driver->SetBlendMode(blendmode);
        if (!depthtest) glDisable(GL_DEPTH_TEST);
        if (!depthmask) glDepthMask(GL_FALSE);
        if (!cullbackfaces) glDisable(GL_CULL_FACE);
        glActiveTexture(GL_TEXTURE0);
        if (blendmode == Blend::Solid) return;
        glEnable(GL_BLEND);
        // Invisible, and anything else without a blend function, draws unblended here (unlike 2D drawing).
        if (!OpenGL2GraphicsDriver::SetBlendFunction(blendmode)) glDisable(GL_BLEND);
    }

    void OpenGL2Material::Disable()
    {
        glDisable(GL_POLYGON_OFFSET_FILL);
        GraphicsDriver* driver = owner ? static_cast<GraphicsDriver*>(owner) : GraphicsDriver::GetCurrent();
        driver->SetBlendMode(blendmode);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
    }
}
