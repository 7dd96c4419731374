// The world's single height-field ground: a square grid of 16-bit height samples drawn as a grid of
// patch entities, painted by sixteen layers through four alpha maps, rendered into per-camera
// clipmaps, colliding through a physics height field that holds the samples, and carrying the
// vegetation layers planted on it.
#pragma once

#include "core/Held.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "scene/Entity.h"
#include "scene/FramePasses.h"
#include "terrain/StampLayer.h"
#include "terrain/TerrainLayer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Morvantis
{
    class Buffer;
    class Camera;
    class Material;
    class Shader;
    class Stamp;
    class Surface;
    class TerrainPatch;
    class Texture;
    class VegetationLayer;

    class Terrain : public Entity, public FramePasses
    {
    public:
        static constexpr int LayerCount = 16;
        static constexpr int AlphaMapCount = 4;
        static constexpr int StampLayerCount = 64;
        static constexpr int LevelCount = 5;        // detail levels of the patch meshes
        static constexpr int ClipmapRanges = 7;
        static constexpr int PatchSize = 64;
        // Format code of the vegetation map: four bytes a texel, no script constant.
        static constexpr int VegetationMapFormat = 25;

        // Sample (x, z) is heights[x + z * resolution] and lies at world
        // ((x - resolution / 2) * scale.x, height * scale.y, (z - resolution / 2) * scale.z).
        int resolution = 0;
        int patchsize = PatchSize;
        Held<Texture> heightmap;                // the samples as a 16-bit texture
        Texture* normalmap = nullptr;           // normalmapbuffer's colour texture (the buffer holds it)
        Held<Shader> clipmapshader;
        // The samples, inside the physics height field (heightfield), written in place.
        uint16_t* heights = nullptr;
        // Patch (i, j), i along x and j along z, is patches[i * patchgrid + j]; counted. A patch
        // that goes first (World::Clear frees every entity) empties its slot, so the slots are
        // plain pointers that the terrain releases itself.
        std::vector<TerrainPatch*> patches;
        int patchgrid = 0;
        // The patch meshes of the five detail levels, shared by every patch.
        Held<Surface> lodsurfaces[LevelCount];
        Held<Material> terrainmaterial;
        Held<Material> texturedmaterial;                // shader on editable terrains only
        Held<Material> solidmaterial;                   // shader on editable terrains only
        Held<Material> wireframematerial;               // shader on editable terrains only
        Held<Material> lowresmaterial;
        Held<Material> texturedlowresmaterial;          // shader on editable terrains only
        // World extent of each clipmap level: 0 the whole terrain, 1..6 halving from 512.
        float texturerange[ClipmapRanges] = {0, 512, 256, 128, 64, 32, 16};
        TerrainLayer layers[LayerCount];
        // The height texture, normals and clipmaps must follow the samples at the next render.
        bool heightschanged = true;
        StampLayer stamplayers[StampLayerCount];
        // Layer n is channel n % 4 of alpha map n / 4, the colour texture of alpha buffer n / 4
        // (the buffer holds it); a map exists while a layer of its group has a texture.
        Texture* alphamaps[AlphaMapCount] = {};
        Held<Shader> updatenormalsshader;
        // Some patch has its dirty flag set and must recompute its box before the next render.
        bool patchesdirty = false;
        // Clipmap shader variants by layer-feature mask (null while a load fails).
        std::map<int, Held<Shader>> clipmapshaders;
        Held<Shader> clearshader;
        Held<Texture> flatnormalmap;            // stands in for a missing normal texture
        Held<Surface> clipmapquad;
        float texturestagedistance = 16;
        float texturestagemultiplier = 2;
        bool clipmapsdirty = true;
        // In creation order; counted. A layer that goes removes itself and renumbers the rest
        // (World::Clear may free it first), so the terrain releases them itself.
        std::vector<VegetationLayer*> vegetationlayers;
        Held<Texture> vegetationmap;            // made on first need
        // CPU copy of vegetationmap: resolution^2 cells, or empty.
        std::vector<int> vegetationdata;
        bool vegetationdatachanged = false;
        // The physics height field that owns heights, held so that the samples outlive any change
        // a script makes to the body's shape.
        Held<Shape> heightfield;

        Terrain();
        virtual ~Terrain();
        Terrain(const Terrain&) = delete;
        Terrain& operator=(const Terrain&) = delete;

        std::string GetClassName() override;
        // Picks against the height field (pick mode PolygonPick), then nearer kids with closest.
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                  bool recursive = false, int collisiontype = 0) override;
        void SetScale(float x, float y, float z) override;
        using Entity::SetScale;
        // The terrain's boxes are the world's; GlobalAABB also refreshes every patch.
        void UpdateAABB(int flags) override;
        // A terrain cannot be duplicated: null.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // Vegetation (terrain/TerrainVegetation.cpp)
        // Made on first call: resolution x resolution, four bytes a texel.
        virtual Texture* GetVegetationMap();
        virtual int CountVegetationLayers();
        // Null outside 0 .. count - 1.
        virtual VegetationLayer* GetVegetationLayer(int index);

        virtual void SetTextureStageDistance(float distance, float multiplier);
        // Kept from the terrain's interface; does nothing.
        virtual void ReservedOperation();
        // Clipmaps (terrain/TerrainClipmaps.cpp): fills the current render target with clearshader.
        virtual void ClearClipmap();

        // Layers and alpha maps (terrain/TerrainLayers.cpp). Layers run 0..15 and texture slots
        // 0..2; anything else is ignored, and getters answer null, 0 or the zero vector. The alpha
        // writers work on alpha map 0 (layers 0..3) only.
        // Does nothing.
        virtual void SetLayerAlpha(int x, int z, int layer, bool value);
        // Always false.
        virtual bool GetLayerAlpha(int x, int z, int layer);
        // Always -1.
        virtual int GetLayerAtPoint(int x, int z);
        virtual void ReleaseClipmapShaders();
        // Fills channel `layer` of alpha map 0 with alpha, on the GPU.
        virtual void SetLayerAlpha(int layer, float alpha);

        // Heights (terrain/TerrainHeights.cpp): copies the height texture back into the samples.
        virtual void ReadHeightTexture();
        // Index 0: the height texture; anything else null.
        virtual Texture* GetTexture(int index);
        // Physics (terrain/TerrainPhysics.cpp): the height field rebuilt from the samples and scale.
        virtual void UpdateShape();
        // Sample coordinates; the elevation in world units (SetHeight of elevation / scale.y).
        virtual void SetElevation(int x, int z, float elevation, bool update);
        // World coordinates: bilinear elevation in world units, the entity's position not added.
        virtual float GetElevation(float x, float z);
        // World coordinates: the sample normals blended as GetElevation blends heights.
        virtual Vec3 GetNormal(float x, float z);
        virtual Vec3 GetSampleNormal(int x, int z);
        // Degrees from the horizontal: 0 on flat ground.
        virtual float GetSlope(float x, float z);

        // Stamps (terrain/Terrain.cpp): layer outside 0..63 or slot outside 0..2 does nothing; the
        // slot holds a reference of its own to the object.
        virtual void SetStamp(Object* object, int index, int layer);
        // A new stamp appended to the layer and returned (the layer owns it); null for a layer
        // outside 0..63.
        virtual Stamp* AddStamp(int layer, float x, float z, float value, float scalex, float scalez, float a,
                                float b, float c, float d);

        // Called at the start of each clipmap update; does nothing.
        virtual void PrepareClipmaps();
        // Writes texel (x, z) of alpha map 0; the layer only selects the group.
        virtual void SetLayerAlpha(int layer, int x, int z, float r, float g, float b, float a);
        // Writes texel (x, z) of alpha map 0: channel `layer` = alpha, the other three 0.
        virtual void SetLayerAlpha(int layer, int x, int z, float alpha);
        // Fills alpha map 0 with one colour, on the GPU; the layer only selects the group.
        virtual void SetLayerAlpha(int layer, float r, float g, float b, float a);
        // The layer holds a reference of its own; the caller keeps the one it has.
        virtual void SetLayerTexture(int layer, Texture* texture, int index = 0);
        virtual void SetLayerScale(int layer, float x, float y);
        virtual Vec2 GetLayerScale(int layer);
        virtual Texture* GetLayerTexture(int layer = 0, int index = 0);

        // Rendering (terrain/TerrainRender.cpp): brings the GPU copies up to date, refreshes the
        // camera's clipmaps and gives the patches' material its uniforms and textures.
        virtual void Render(Camera* camera);
        // The material the camera's patches draw with: by its render mode, 3 lit, 2 textured,
        // 1 solid and 0 wireframe (the low-resolution ones for a water reflection). Any other
        // render mode is Render's to choose, by the texture, lighting and draw modes; a patch's
        // draw (render false) then gets null and leaves the mesh the material Render gave it.
        Material* ChooseMaterial(Camera* camera, bool render);
        // Redraws the stale clipmap levels of the camera's cache.
        virtual void RenderClipmaps(Camera* camera);

        // false, leaving the samples as they were, for a missing file, a size that is not
        // resolution^2 x bytes per sample, or bytes per sample other than 1, 2, 3, 4 or 12 (0 picks
        // it from the size). Values are clamped to 0..65535; NaN reads as 0.
        virtual bool LoadHeightmap(const std::string& path, float scale = 1, int bytespersample = 0);
        // Every sample was written at once (a heightmap file, a map's terrain section): the height
        // texture, normals and patch boxes follow at the next render, as for a deferred SetHeight.
        // update also writes the height texture and normals now and rebuilds the physics field.
        void HeightsLoaded(bool update = false);
        // Sample coordinates; outside the grid nothing. update writes the texture, normals and
        // patch boxes now instead of at the next render.
        virtual void SetHeight(int x, int z, float height, bool update = false);
        // The sample as a fraction 0..1; 0 outside the grid.
        virtual float GetHeight(int x, int z);
        // Marks every clipmap level of every camera of the world stale.
        virtual void InvalidateClipmaps();
        // Recomputes the whole normal map from the height texture on the GPU.
        virtual void UpdateNormals();
        // The clipmap shader variant for twelve layer features (diffuse, normal and displacement
        // of layers 0..3); loaded on first need, null while it does not load.
        virtual Shader* GetClipmapShader(bool diffuse0, bool diffuse1, bool diffuse2, bool diffuse3, bool normal0,
                                         bool normal1, bool normal2, bool normal3, bool displacement0,
                                         bool displacement1, bool displacement2, bool displacement3);
        virtual void SetLayerSlopeConstraints(int layer, float a, float b, float c);
        virtual void SetLayerHeightConstraints(int layer, float a, float b, float c);
        virtual Vec3 GetLayerSlopeConstraints(int layer);
        virtual Vec3 GetLayerHeightConstraints(int layer);
        // The patches whose meshes hold sample (x, z) (up to four: borders are shared); their count.
        virtual int FindPatches(int x, int z, TerrainPatch* found[4]);
        // Refreshes the boxes of the patches touching the inclusive sample rectangle.
        virtual void UpdatePatches(int x0, int z0, int x1, int z1);
        // A new vegetation layer at the end of the list (terrain/TerrainVegetation.cpp).
        virtual VegetationLayer* AddVegetationLayer();
        virtual void SetLayerDisplacement(int layer, float displacement);
        virtual float GetLayerDisplacement(int layer);
        virtual void SetLayerTextureLookupMode(int layer, int mode);
        virtual int GetLayerTextureLookupMode(int layer);
        virtual void SetLayerTextureMappingMode(int layer, int mode);
        virtual int GetLayerTextureMappingMode(int layer);
        // vegetationdata becomes a copy of vegetationmap (resolution^2 cells).
        virtual void ReadVegetationMap();

        // The world's new terrain; null without a current world, when it has a terrain already, or
        // for a resolution other than 64, 128, ... 8192. The caller gets the creation reference;
        // the world's slot does not count.
        static Terrain* Create(int resolution, bool editable = false);

        // The frame passes (terrain/TerrainRender.cpp). Before each camera's render: the camera's
        // clipmap cache, made on first need by the world's terrain quality, and Render for it; with
        // textures off the cache goes. The cache goes with its camera, and every cache with a new
        // terrain quality.
        void PrepareFrame(Camera* camera) override;
        void ForgetCamera(Camera* camera) override;
        void QualityChanged() override;

        // Whether a layer index, texture slot or sample lies in range.
        static bool ValidLayer(int layer) { return layer >= 0 && layer < LayerCount; }
        static bool ValidTextureIndex(int index) { return index >= 0 && index < TerrainLayer::TextureCount; }
        bool ValidSample(int x, int z) const { return x >= 0 && z >= 0 && x < resolution && z < resolution; }

    private:
        Held<Buffer> normalmapbuffer;
        Held<Shader> stampshader;
        Held<Surface> stampquad;
        Held<Buffer> alphabuffers[AlphaMapCount];
        float byteheightscale = 1000;           // factor of one-byte heightmaps
        // Per-sample attributes handed to the physics height field.
        std::vector<unsigned char> attributes;
        bool editable = false;

        // Releases the vegetation layers at destruction (terrain/TerrainVegetation.cpp).
        void ReleaseVegetationLayers();
        // Deletes every camera's clipmap cache of the terrain's world (terrain/TerrainClipmaps.cpp).
        void DeleteClipmapCaches();
    };
}
