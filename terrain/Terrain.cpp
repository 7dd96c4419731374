// Terrains: construction with their shared meshes, shaders and materials, the world's one terrain
// made by Create, destruction in order, scale, boxes and stamps.
#include "terrain/Terrain.h"

#include "core/Debug.h"
#include "core/String.h"
#include "core/System.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "physics/Collision.h"
#include "physics/Shape.h"
#include "render/Buffer.h"
#include "scene/World.h"
#include "terrain/Stamp.h"
#include "terrain/TerrainPatch.h"

#include <cmath>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // Can give null; the helpers below accept a null material, so callers need no test of
        // their own.
        Material* NewMaterial()
        {
            Material* material = Material::Create();
            if (material) material->alwaysuseshader = true;
            return material;
        }

        // The material keeps its own reference to the shader; a shader that does not load leaves
        // it without one.
        void GiveShader(Material* material, const char* path)
        {
            Held<Shader> shader(Shader::Load(path));
            if (shader && material) material->SetShader(shader, 0);
        }

        void SetMaterialTexture(Material* material, Texture* texture, int index)
        {
            if (material) material->SetTexture(texture, index);
        }

        // Accepts the eight powers of two from 64 to 8192 and nothing between them, zero and
        // negative sizes included.
        bool ValidResolution(int resolution)
        {
            for (int size = 64; size <= 8192; size *= 2)
            {
                if (resolution == size) return true;
            }
            return false;
        }
    }

    // Makes what does not depend on the resolution: quads, shaders, materials and the level
    // meshes. Create adds the samples, textures and patches afterwards. Any resource may fail to
    // load or be made, so later uses test for null.
    Terrain::Terrain()
    {
        heightschanged = true;
        byteheightscale = 1000;
        patchsize = PatchSize;
        pickmode = PolygonPick;

        clipmapquad.Adopt(Surface::Create());
        if (clipmapquad)
        {
            // The four vertices are identical, so the mesh holds no corner positions of its own
            // and supplies just two triangles over indices 0 to 3.
            for (int n = 0; n < 4; ++n) clipmapquad->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            clipmapquad->AddTriangle(0, 1, 2);
            clipmapquad->AddTriangle(0, 2, 3);
        }

        classid = TerrainClass;
        SetCollisionType(Collision::Scene);

        flatnormalmap.Adopt(Texture::Create(64, 64, Texture::RGBA));
        if (flatnormalmap)
        {
            std::vector<unsigned char> texels(64 * 64 * 4);
            for (size_t n = 0; n < texels.size(); n += 4)
            {
                // The usual encoding of a normal pointing straight out: red and green at the
                // middle, blue full. 127 decodes to 127 / 255 * 2 - 1, about -0.004, as near to 0
                // as a byte gets from below.
                texels[n] = 127;
                texels[n + 1] = 127;
                texels[n + 2] = 255;
                texels[n + 3] = 255;
            }
            // The pixels go in first, because the mipmaps are computed from them.
            flatnormalmap->SetPixels(texels.data());
            flatnormalmap->GenerateMipmaps();
        }

        stampshader.Adopt(Shader::Load("Shaders/Terrain/stamp.shader"));
        updatenormalsshader.Adopt(Shader::Load("Shaders/Terrain/updatenormals.shader"));
        clearshader.Adopt(Shader::Load("Shaders/Terrain/clear.shader"));
        clipmapshader.Adopt(Shader::Load("Shaders/Terrain/clipmap.shader"));

        texturestagedistance = 16;
        texturestagemultiplier = 2;
        // Ranges double from the highest level down: level 6 reaches 16, level 5 reaches 32 and
        // level 1 reaches 16 * 32 = 512. The distance and multiplier above must be set before
        // this.
        for (int level = 6; level >= 1; --level)
            texturerange[level] = texturestagedistance * std::pow(texturestagemultiplier, float(6 - level));

        for (Held<Material>* material : {&terrainmaterial, &texturedmaterial, &solidmaterial, &wireframematerial,
                                         &lowresmaterial, &texturedlowresmaterial})
            material->Adopt(NewMaterial());

        stampquad.Adopt(Surface::Create());
        if (stampquad)
        {
            const float v[4] = {0, 0, 1, 1};
            const float s[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
            // The first coordinate is the corner's number 0 to 3, not a position; the texture
            // coordinates carry the corner of the unit square.
            for (int n = 0; n < 4; ++n) stampquad->AddVertex(float(n), v[n], 0, 0, 0, 0, s[n][0], s[n][1], 0, 0, 1, 1, 1, 1);
            stampquad->AddTriangle(0, 1, 2);
            stampquad->AddTriangle(2, 3, 0);
        }

        // One mesh per level of detail, which the patches later share. It comes after the
        // materials because terrainmaterial is assigned here. A level whose surface cannot be made
        // stays empty.
        for (int level = 0; level < LevelCount; ++level)
        {
            Surface* surface = Surface::Create();
            lodsurfaces[level].Adopt(surface);
            if (!surface) continue;
            surface->ownerclass = TerrainClass;
            surface->SetMaterial(terrainmaterial);
            TerrainPatch::BuildLevelMesh(surface, level);
        }
        // Registered last, once the resources above are in place; the destructor takes the passes
        // away first, before it frees anything.
        if (world) world->AddFramePasses(this);
    }

    // The held materials, shaders, textures, buffers, surfaces and the height field go with the
    // terrain; the entities it keeps (vegetation layers, patches) are let go of here.
    Terrain::~Terrain()
    {
        if (world) world->RemoveFramePasses(this);
        ReleaseVegetationLayers();
        // Clears the world's pointer when it is this terrain. This also tidies up after a Create
        // that fails, as Create sets the pointer early.
        if (world && world->terrain == this) world->terrain = nullptr;
        DeleteClipmapCaches();
        for (TerrainPatch* patch : patches)
        {
            if (!patch) continue;
            // Forgotten first, so that it leaves its slot alone.
            patch->terrain = nullptr;
            patch->Release();
        }
        patches.clear();
        // The body keeps its own reference to the shape until the entity goes.
        heights = nullptr;
    }

    std::string Terrain::GetClassName() { return "Terrain"; }

    // Checks its three conditions before making anything, then builds the samples, textures,
    // shaders and patches in that order. Gives null on a failed check or when no height samples
    // could be made; a missing texture or material does not stop it.
    Terrain* Terrain::Create(int resolution, bool editable)
    {
        World* world = World::GetCurrent();
        // A script's nil alone would not say which of the three it was.
        if (!world)
        {
            System::Print("Error: Terrain:Create needs a current world.");
            return nullptr;
        }
        if (world->terrain)
        {
            System::Print("Error: Terrain:Create needs a world without a terrain; the current one has one.");
            return nullptr;
        }
        if (!ValidResolution(resolution))
        {
            System::Print("Error: Terrain:Create needs a resolution of 64, 128, 256, 512, 1024, 2048, 4096 or "
                          "8192, not " + String::FromInt(resolution) + ".");
            return nullptr;
        }

        // Held until whole: a terrain whose making fails leaves the world, and the caller's buffer
        // is current again however it ends.
        struct KeepBuffer
        {
            Buffer* previous = Buffer::GetCurrent();
            ~KeepBuffer() { Buffer::SetCurrent(previous); }
        } keepbuffer;
        // Declared after keepbuffer, so on an early return the terrain is destroyed first and the
        // previous buffer is made current after that.
        Held<Terrain> terrain(new Terrain);
        world->terrain = terrain;
        terrain->resolution = resolution;
        terrain->editable = editable;
        // One attribute per sample, starting at 0: a resolution of 1024 gives 1,048,576 entries.
        terrain->attributes.assign(size_t(resolution) * size_t(resolution), 0);
        // Comes after the resolution is set; the test below relies on this call to have provided
        // the heights.
        terrain->UpdateShape();
        // No physics driver gave the samples a home.
        if (!terrain->heights) return nullptr;

        terrain->heightmap.Adopt(
            Texture::Create(resolution, resolution, editable ? Texture::EditableHeightmap : Texture::Intensity16));
        if (terrain->heightmap)
        {
            terrain->heightmap->SetClampMode(true, true, false);
            terrain->heightmap->SetFilter(Texture::Smooth);
        }

        GiveShader(terrain->terrainmaterial, "Shaders/Terrain/terrain.shader");
        GiveShader(terrain->lowresmaterial, "Shaders/Terrain/terrain_lowres.shader");
        // The constructor makes these four materials in either case; without editing they get no
        // shader here.
        if (editable)
        {
            GiveShader(terrain->texturedmaterial, "Shaders/Terrain/textured.shader");
            GiveShader(terrain->texturedlowresmaterial, "Shaders/Terrain/textured_lowres.shader");
            GiveShader(terrain->solidmaterial, "Shaders/Terrain/solid.shader");
            GiveShader(terrain->wireframematerial, "Shaders/Terrain/wireframe.shader");
        }

        terrain->normalmapbuffer.Adopt(Buffer::Create(resolution, resolution, 1, false, 0));
        if (terrain->normalmapbuffer)
        {
            // The normal map is the buffer's own first colour texture, so what is drawn into the
            // buffer shows up in the materials that use it.
            terrain->normalmap = terrain->normalmapbuffer->GetColorTexture(0);
            if (terrain->normalmap) terrain->normalmap->SetFilter(Texture::Smooth);
        }

        for (Material* material : {terrain->terrainmaterial, terrain->texturedmaterial, terrain->solidmaterial,
                                   terrain->wireframematerial, terrain->lowresmaterial})
            SetMaterialTexture(material, terrain->heightmap, 0);
        for (Material* material : {terrain->solidmaterial, terrain->wireframematerial, terrain->lowresmaterial})
            SetMaterialTexture(material, terrain->normalmap, 8);

        int grid = resolution / PatchSize;
        terrain->patchgrid = grid;
        // The slots start out null and are filled one by one, so that UpdateAABB and the
        // destructor can pass over a slot without a patch.
        terrain->patches.assign(size_t(grid) * size_t(grid), nullptr);
        for (int i = 0; i < grid; ++i)
        {
            for (int j = 0; j < grid; ++j)
            {
                TerrainPatch* patch = new TerrainPatch;
                // A plain back pointer, which the destructor clears before it releases the patch.
                patch->terrain = terrain;
                patch->xindex = i;
                patch->zindex = j;
                // Centres the grid on the terrain's origin, in samples: at a resolution of 1024
                // the first patch starts at -512 on both axes.
                patch->origin = Vec3(float(PatchSize * i - resolution / 2), 0, float(PatchSize * j - resolution / 2));
                patch->centre = patch->origin + Vec3(PatchSize / 2, 0, PatchSize / 2);
                for (int level = 0; level < LevelCount; ++level) patch->surfaces[level] = terrain->lodsurfaces[level];
                patch->dirty = true;
                // Patches are stored with z running fastest, unlike the height samples, where x
                // does: with a grid of 4, patch (1, 2) sits in slot 6.
                terrain->patches[size_t(i) * size_t(grid) + size_t(j)] = patch;
                patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
                patch->UpdateOctreeNode(true);
                // Set again so that the patch starts out dirty whatever the two updates did to the
                // flag.
                patch->dirty = true;
            }
        }

        terrain->SetPosition(0, 0, 0);
        // Hands the reference over to the caller, so the local handle does not let go of the
        // finished terrain.
        return terrain.Give();
    }

    void Terrain::SetScale(float x, float y, float z)
    {
        // An unchanged scale returns here and saves rebuilding the clipmaps and the shape.
        if (x == scale.x && y == scale.y && z == scale.z) return;
        // The samples' spacing and height range: a spacing that is not a positive number, or a
        // height range that is not finite, would leave no ground to stand on or look up.
        if (!(x > 0) || !(z > 0) || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(y)) return;
        // The entity takes the new scale first, so that the two steps after it run with it in
        // place.
        Entity::SetScale(x, y, z);
        InvalidateClipmaps();
        UpdateShape();
    }

    // Uses the whole world's box instead of one fitted to the heights, or a default box without a
    // world. A global update is also passed on to the patches and their octree nodes.
    void Terrain::UpdateAABB(int flags)
    {
        AABB box = world ? world->aabb : AABB();
        if (flags & LocalAABB) localaabb = box;
        if (flags & GlobalAABB)
        {
            aabb = box;
            recursiveaabbdirty = true;
            for (TerrainPatch* patch : patches)
            {
                if (!patch) continue;
                patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
                patch->UpdateOctreeNode(false);
            }
        }
        // The bits handled above are taken out so that the base class does not replace those
        // boxes. A call with just the local and global bits leaves 0 and skips the base.
        flags &= ~(LocalAABB | GlobalAABB);
        if (flags) Entity::UpdateAABB(flags);
    }

    // Gives null whatever is asked, as Instance does, so callers that duplicate entities must be
    // ready for it. Create likewise refuses a second terrain in the same world.
    Entity* Terrain::Copy(bool, bool) { return nullptr; }

    Entity* Terrain::Instance(bool, bool) { return nullptr; }

    // The pointer is lent: the terrain keeps its own hold on the height map. Other indices give
    // null.
    Texture* Terrain::GetTexture(int index) { return index == 0 ? heightmap.Get() : nullptr; }

    void Terrain::SetTextureStageDistance(float distance, float multiplier)
    {
        // Set even when the values are unchanged, so any call marks the clipmaps dirty; the full
        // invalidation below needs a real change.
        clipmapsdirty = true;
        if (distance == texturestagedistance && multiplier == texturestagemultiplier) return;
        texturestagedistance = distance;
        texturestagemultiplier = multiplier;
        InvalidateClipmaps();
    }

    void Terrain::ReservedOperation() {}

    // Stamps

    void Terrain::SetStamp(Object* object, int index, int layer)
    {
        // A layer or slot out of range is ignored without a message. A valid call changes one of
        // the layer's object slots and leaves its list of stamps alone.
        if (layer < 0 || layer >= StampLayerCount || index < 0 || index >= StampLayer::ObjectCount) return;
        Held<Object>& slot = stamplayers[layer].objects[index];
        if (slot != object) slot.Set(object);
    }

    // The layer owns the stamp and deletes it in its destructor, so the caller may change it but
    // must not free it. Repeated calls with the same placement add separate stamps. The matrix and
    // object keep their defaults.
    Stamp* Terrain::AddStamp(int layer, float x, float z, float value, float scalex, float scalez, float a, float b,
                             float c, float d)
    {
        if (layer < 0 || layer >= StampLayerCount) return nullptr;
        Stamp* stamp = new Stamp;
        stamp->position = Vec2(x, z);
        stamp->value = value;
        stamp->scale = Vec2(scalex, scalez);
        // Half the diagonal of the stamp's area: a scale of 3 by 4 gives 2.5.
        stamp->radius = stamp->scale.Length() * 0.5f;
        stamp->values = Vec4(a, b, c, d);
        stamplayers[layer].stamps.push_back(stamp);
        return stamp;
    }
}
