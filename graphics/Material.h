// How a surface is drawn: shaders, textures, two colours, render switches and named values.
// This class holds the data and reads ".mat" files; the driver's material binds it to the GPU.
#pragma once

#include "core/Asset.h"
#include "graphics/MaterialValue.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

#include <cstdint>
#include <map>
#include <string>

namespace Morvantis
{
    class Shader;
    class Texture;

    class Material : public Asset
    {
    public:
        static const int ColorCount = 3;
        static const int ShaderCount = 5;
        static const int TextureCount = 32;

        Vec4 colors[ColorCount] = {Vec4(1, 1, 1, 1), Vec4(0.5f, 0.5f, 0.5f, 0.5f), Vec4(0, 0, 0, 0)};
        int blendmode = 0;
        int extramode = 2;
        bool castshadows = true;
        bool cullbackfaces = true;
        bool depthtest = true;
        bool zsort = false;
        bool depthmask = true;
        // Light::Dynamic.
        int lightingmode = 2;
        // One reference each: 0 draws ordinary passes, 1 the shadow pass.
        Shader* shaders[ShaderCount] = {};
        std::map<std::string, MaterialValue> values;
        // One reference each, by the Texture slot constants (Diffuse 0, Normal 1, ...).
        Texture* textures[TextureCount] = {};
        int drawmode = -1;
        int texturemode = -1;
        bool alphamask = false;
        bool alwaysuseshader = false;
        bool caulk = false;
        bool pickmode = true;
        Vec3 mappingscale = Vec3(1, 1, 1);
        Mat4 mappingmatrix;
        int decalmode = 0;
        // The file's modification time at the last read.
        int filetime = 0;

        Material();
        virtual ~Material();

        int GetClass() override;
        std::string GetClassName() override;
        // Reads the ".mat" file at the path; false without a path or when it cannot be opened.
        bool Reload(int flags) override;
        void Reset() override;
        Material* Copy() override;

        virtual bool GetPickMode();
        virtual void SetPickMode(bool mode);
        virtual Vec3 GetMappingScale();
        virtual void SetMappingScale(float x, float y, float z);
        virtual void SetExtraMode(int mode);
        virtual int GetExtraMode();
        virtual void SetFloat(const std::string& name, float f);
        virtual void SetVec2(const std::string& name, float x, float y);
        virtual void SetVec3(const std::string& name, float x, float y, float z);
        virtual void SetVec4(const std::string& name, float x, float y, float z, float w);
        virtual void SetVec2(const std::string& name, const Vec2& v);
        virtual void SetVec3(const std::string& name, const Vec3& v);
        virtual void SetVec4(const std::string& name, const Vec4& v);
        virtual void SetBlendMode(int mode);
        virtual int GetBlendMode();
        virtual void SetColor(const Vec4& color, int index = 0);
        virtual void SetColor(float r, float g, float b);
        // Indices outside 0..2 are ignored; GetColor gives (0, 0, 0, 0) for them.
        virtual void SetColor(float r, float g, float b, float a, int index = 0);
        virtual Vec4 GetColor(int index = 0);
        // Shader indices outside 0..4 are ignored and read as null; texture indices outside 0..31 are
        // fatal. The path forms load with flags 0 and return whether an asset loaded (a failed load
        // empties the slot).
        virtual void SetShader(Shader* shader, int index = 0);
        virtual bool SetShader(const std::string& path, int index = 0);
        virtual Shader* GetShader(int index = 0);
        virtual void SetTexture(Texture* texture, int index = 0);
        virtual bool SetTexture(const std::string& path, int index);
        virtual Texture* GetTexture(int index = 0);
        // The size of the first texture in slot order; 1024, 1024 and 1 without textures.
        virtual int GetWidth();
        virtual int GetHeight();
        virtual int GetDepth();
        // Binds the material for a draw with its shader slot shaderindex (1 the shadow pass). The bits
        // of mode say what the surface is: SkinnedSurface for one with bone weights and indices.
        static const int SkinnedSurface = 2;
        virtual void Enable(int mode, int shaderindex);
        virtual void Disable();
        virtual bool HasValue(const std::string& name);
        virtual void SetBackFaceCullMode(bool mode);
        virtual bool GetBackFaceCullMode();
        virtual void SetSortMode(bool mode);
        virtual void SetLightingMode(int mode);
        virtual int GetLightingMode();
        virtual bool GetSortMode();
        virtual void SetDepthTestMode(bool mode);
        virtual bool GetDepthTestMode();
        virtual void SetDepthMaskMode(bool mode);
        virtual bool GetDepthMaskMode();
        virtual void SetShadowMode(bool mode);
        virtual bool GetShadowMode();
        virtual float GetFloat(const std::string& name);
        virtual Vec2 GetVec2(const std::string& name);
        virtual Vec3 GetVec3(const std::string& name);
        virtual Vec4 GetVec4(const std::string& name);
        virtual Mat3 GetMat3(const std::string& name);
        virtual Mat4 GetMat4(const std::string& name);
        virtual void SetDecalMode(int mode);
        virtual int GetDecalMode();

        // The ".mat" file that belongs to a texture named in a model file, or "" when there is none:
        // beside the named file, under the bare name, then without a texture-kind suffix.
        static std::string FindForTexture(const std::string& path);
        // Loads the material FindForTexture finds; null when there is none.
        static Material* CreateFromTexture(const std::string& path, int flags = 0);
        // A new empty material of the current driver, uncached.
        static Material* Create();
        // A ".mat" file (cached by path and source) or, for another extension, a texture wrapped in a
        // new uncached material; null with an "Error: " line when neither loads.
        static Material* Load(const std::string& path, int flags = 0, uint64_t source = 0);

    protected:
        // Copies what a copy of a material keeps into another material.
        void CopyTo(Material* target);

    private:
        void SetValue(const std::string& name, int type, float x, float y, float z, float w);
        const MaterialValue* FindValue(const std::string& name, int type);
    };
}
