// Vegetation on the GPU: for each camera a culling pass draws one point per grid cell of the
// square around the camera with rasterisation off, and the culling shader writes the numbers of
// the instances that exist and are in view into the camera's instance buffer; the draw pass then
// draws the model surfaces (and the billboards of far instances) instanced, as many times as the
// culling kept, the numbers advancing once per instance.
#include "terrain/VegetationLayer.h"

#include "entities/Camera.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "render/Context.h"
#include "render/GraphicsDriver.h"
#include "render/InstanceFeedback.h"
#include "render/TextureUnits.h"
#include "scene/World.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <cmath>

namespace Morvantis
{
    namespace
    {
        const int VariationUnit = TextureUnit::VegetationVariation;
        const int HeightUnit = TextureUnit::VegetationHeights;
        const int NormalUnit = TextureUnit::VegetationNormals;
        const int VisibilityUnit = TextureUnit::VegetationMap;

        // The instanced model shaders of materials without their own: index 3 for cameras, 4 for
        // lights. Loaded on first use, kept for the program's life; null while they do not load.
        Shader* DefaultShader(int index)
        {
            static Shader* shaders[2] = {nullptr, nullptr};
            static bool tried[2] = {false, false};
            int slot = index == 4 ? 1 : 0;
            if (!shaders[slot] && !tried[slot])
            {
                tried[slot] = true;
                shaders[slot] = Shader::Load(slot ? "Shaders/Vegetation/Shadow/default.shader" : "Shaders/Vegetation/default.shader");
            }
            return shaders[slot];
        }

        // Uploads the visibility bits that layers changed since the last upload.
        void UploadVisibility(Terrain* terrain)
        {
            if (!terrain || !terrain->vegetationdatachanged) return;
            terrain->vegetationdatachanged = false;
            Texture* map = terrain->GetVegetationMap();
            if (map && terrain->vegetationdata.size() == size_t(terrain->resolution) * size_t(terrain->resolution))
                map->SetPixels(terrain->vegetationdata.data());
        }

        InstanceFeedback* Feedback(std::map<Camera*, Held<InstanceFeedback>>& buffers, Camera* camera)
        {
            auto found = buffers.find(camera);
            return found == buffers.end() ? nullptr : found->second.Get();
        }
    }

    // A layer whose terrain went takes no part; the others cull with their place in its list.
    void VegetationLayer::CullFrame(Camera* camera, int shadowmodes)
    {
        if (!terrain || (shadowmodes != 0 && !(shadowmode & shadowmodes))) return;
        Cull(camera, index);
    }

    void VegetationLayer::DrawFrame(Camera* camera, int shadowmodes)
    {
        if (!terrain || (shadowmodes != 0 && !(shadowmode & shadowmodes))) return;
        DrawInstances(camera);
    }

    bool VegetationLayer::UsesBillboards() { return billboardmode && billboardtextures[3] != nullptr; }

    int VegetationLayer::CellCount()
    {
        double cells = std::ceil(2.0 * double(viewdistance) / double(density));
        return cells > 0 ? int(std::min(cells, double(MaxCellCount))) : 0;
    }

    void VegetationLayer::Cull(Camera* camera, int layerindex)
    {
        UploadVisibility(terrain);
        if (surfaces.empty() || !camera || !terrain || !pointbatch) return;
        // Without its shader the pass is skipped: nothing is kept, and nothing is drawn.
        if (!frustumcullshader) return;
        if (variationdata.empty()) BuildVariationMap();
        if (!variationmap) return;
        variationmap->Bind(VariationUnit);

        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        for (auto* buffers : {&modelbuffers, &billboardbuffers})
        {
            Held<InstanceFeedback>& feedback = (*buffers)[camera];
            if (!feedback && driver) feedback.Adopt(driver->CreateInstanceFeedback(maxinstances));
            if (!feedback) return;
        }

        // The square of cells around the reference camera, limited so that a tiny spacing cannot
        // ask the GPU for billions of points.
        cellcount = CellCount();
        Camera* reference = camera->GetReferenceCamera();
        // The camera's place in the world, also when it rides on another entity.
        Vec3 r = reference->GetPosition(true);
        gridoffsets[camera] = Vec2(Math::Round(r.x / density - float(cellcount) * 0.5f),
                                   Math::Round(r.z / density - float(cellcount) * 0.5f));
        cullbatches = 0;
        if (cellcount == 0) return;

        pointbatch->Enable(0, 0);
        frustumcullshader->Enable();
        Shader* s = frustumcullshader;
        for (int n = 0; n < 6; ++n)
        {
            Vec4 plane;
            if (camera->volume && n < int(camera->volume->faces.size()))
            {
                const Plane& p = camera->volume->faces[size_t(n)]->plane;
                plane = Vec4(p.a, p.b, p.c, p.d);
            }
            s->SetVec4("frustumplane" + std::to_string(n), plane);
        }
        SetGridUniforms(s, camera, reference);
        s->SetInt("layerindex", layerindex);
        s->SetVec3("aabbmin", localaabb.min);
        s->SetVec3("aabbmax", localaabb.max);
        s->SetVec3("aabboffset", aabb.center);
        s->SetFloat("BillboardDistance", billboarddistance);
        int points = pointbatch->CountVertices();
        s->SetInt("VBOSize", points);
        s->SetInt("NumInstances", cellcount * cellcount);
        s->SetVec2("sloperange", slopeconstraints);
        s->SetVec2("heightrange", heightconstraints);

        if (terrain->heightmap)
        {
            terrain->heightmap->Bind(HeightUnit);
            terrain->heightmap->SetFilter(Texture::Smooth);
        }
        if (terrain->normalmap)
        {
            terrain->normalmap->Bind(NormalUnit);
            terrain->normalmap->SetFilter(Texture::Smooth);
        }
        variationmap->Bind(VariationUnit);
        if (Texture* map = terrain->GetVegetationMap()) map->Bind(VisibilityUnit);

        int batches = points > 0 ? int((int64_t(cellcount) * cellcount + points - 1) / points) : 0;
        cullbatches = batches;
        if (batches > 0)
        {
            CullPass(camera, 0);
            if (billboardmode) CullPass(camera, 1);
        }
        pointbatch->Disable();
    }

    void VegetationLayer::CullPass(Camera* camera, int pass)
    {
        Shader* s = frustumcullshader;
        float reach = aabb.radius * scalerange.y;
        // The models' range overlaps the billboards' by the fade and the model's reach, in either
        // mode: without billboards the view distance only sizes the square of cells.
        Vec2 range = pass == 0 ? Vec2(0, billboarddistance + 2 * fadedistance + reach)
                               : Vec2(billboarddistance, viewdistance);
        s->SetVec2("viewrange", range);
        InstanceFeedback* feedback = Feedback(pass == 0 ? modelbuffers : billboardbuffers, camera);
        if (!feedback) return;
        int points = pointbatch->CountVertices();
        int batches = int((int64_t(cellcount) * cellcount + points - 1) / points);
        feedback->BeginCapture(Context::GetCurrent());
        (pass == 0 ? modelsculled : billboardsculled) = true;
        pointbatch->Draw(batches);
        feedback->EndCapture();
        if (camera->world) camera->world->vegetationinstancesculled += cellcount * cellcount;
    }

    void VegetationLayer::SetGridUniforms(Shader* s, Camera* camera, Camera* reference)
    {
        s->SetVec2("scalerange", scalerange);
        s->SetFloat("TerrainHeight", terrain->scale.y);
        s->SetFloat("TerrainResolution", float(terrain->resolution));
        s->SetFloat("TerrainSize", float(terrain->resolution) * terrain->scale.x);
        s->SetVec3("TerrainScale", terrain->scale);
        s->SetFloat("CellResolution", float(cellcount));
        s->SetVec2("gridoffset", gridoffsets[camera]);
        s->SetFloat("Density", density);
        s->SetVec2("InstanceOffset", Vec2(0, 0));
        s->SetFloat("variationmapresolution", float(variationmapsize));
        s->SetVec3("cameraposition", reference->GetPosition(true));
    }

    void VegetationLayer::DrawModels(Camera* camera, Camera* reference, InstanceFeedback* instances, int count,
                                     const Vec2& faderange)
    {
        bool light = camera->lightflag != 0;
        World* world = camera->world;
        int k = light ? 4 : 3;
        for (Surface* surface : surfaces)
        {
            Material* material = surface->material;
            Shader* shader = material ? material->GetShader(k) : nullptr;
            if (!shader) shader = DefaultShader(k);
            if (!shader) continue;
            if (world) (light ? world->shadowpolygonsdrawn : world->polygonsdrawn) += surface->CountTriangles() * count;
            surface->Enable(0, k);
            // The material may have chosen another program (an editor render mode, or the
            // plain model shader when it has no vegetation shader): instances need this one.
            if (Shader::GetCurrent() != shader)
            {
                shader->Enable();
                if (material)
                {
                    shader->SetVec4("materialcolordiffuse", material->colors[0]);
                    shader->SetVec4("materialcolorspecular", material->colors[1]);
                }
                else
                {
                    shader->SetVec4("materialcolordiffuse", Vec4(1, 1, 1, 1));
                    shader->SetVec4("materialcolorspecular", Vec4(0, 0, 0, 0));
                }
            }
            instances->BindAttribute(InstanceAttribute);
            SetGridUniforms(shader, camera, reference);
            shader->SetVec2("colorrange", colorrange);
            shader->SetVec2("faderange", faderange);
            surface->Draw(count);
            surface->Disable();
            instances->UnbindAttribute(InstanceAttribute);
        }
        if (world) world->vegetationinstancesdrawn += count;
    }

    void VegetationLayer::DrawInstances(Camera* camera)
    {
        UploadVisibility(terrain);
        if (surfaces.empty() || !camera || !terrain) return;
        Context* context = Context::GetCurrent();
        InstanceFeedback* models = Feedback(modelbuffers, camera);
        InstanceFeedback* billboards = Feedback(billboardbuffers, camera);
        // A camera not culled in this context draws nothing; billboards only where their pass ran.
        if (!models || !models->Captured(context)) return;
        int c0 = modelsculled ? std::min(models->GetCount(context), maxinstances) : 0;
        bool far = billboardmode && billboardsculled && billboards && billboards->Captured(context);
        int c1 = far ? std::min(billboards->GetCount(context), maxinstances) : 0;
        if (c0 <= 0 && c1 <= 0) return;

        if (!variationmap) return;
        if (terrain->heightmap) terrain->heightmap->SetFilter(Texture::Smooth);
        variationmap->Bind(VariationUnit);
        if (terrain->heightmap) terrain->heightmap->Bind(HeightUnit);
        if (terrain->normalmap) terrain->normalmap->Bind(NormalUnit);

        bool light = camera->lightflag != 0;
        Camera* reference = camera->GetReferenceCamera();
        World* world = camera->world;
        Vec2 fadeout(viewdistance - fadedistance, viewdistance);
        Vec2 giveway(billboarddistance + fadedistance, billboarddistance + 2 * fadedistance);
        if (c0 > 0) DrawModels(camera, reference, models, c0, giveway);
        // Without side pictures the far instances are models too, fading out at the view distance
        // as the billboards would.
        if (c1 > 0 && !UsesBillboards()) DrawModels(camera, reference, billboards, c1, fadeout);
        if (c1 > 0 && UsesBillboards())
        {
            // The top picture's three layers on units 9 to 11, the side atlas's on 0 to 2.
            const int top = TextureUnit::BillboardTop, side = TextureUnit::BillboardSide;
            const int units[BillboardTextureCount] = {top, top + 1, top + 2, side, side + 1, side + 2};
            int k = light ? 1 : 0;
            for (Surface* quad : {sidequad.Get(), topquad.Get()})
            {
                if (!quad) continue;
                Shader* shader = quad->material ? quad->material->GetShader(k) : nullptr;
                if (!shader) continue;
                if (world) (light ? world->shadowpolygonsdrawn : world->polygonsdrawn) += 2 * c1;
                quad->Enable(0, k);
                if (Shader::GetCurrent() != shader) shader->Enable();
                for (int t = 0; t < BillboardTextureCount; ++t)
                {
                    if (billboardtextures[t]) billboardtextures[t]->Bind(units[t]);
                }
                billboards->BindAttribute(InstanceAttribute);
                SetGridUniforms(shader, camera, reference);
                shader->SetVec2("colorrange", colorrange);
                shader->SetVec3("aabbmin", localaabb.min);
                shader->SetVec3("aabbmax", localaabb.max);
                shader->SetVec2("faderange", Vec2(billboarddistance, billboarddistance + fadedistance));
                shader->SetFloat("viewrange", viewdistance);
                shader->SetFloat("billboardviews", float(BillboardViews));
                shader->SetVec3("aabboffset", aabb.center);
                shader->SetFloat("billboardvscale", std::max(aabb.size.x, aabb.size.z));
                shader->SetVec3("billboardscale", Vec3(2 * aabb.radius));
                shader->SetVec3("positionoffset", aabb.center);
                shader->SetFloat("BillboardDistance", billboarddistance);
                shader->SetInt("cameraprojectionmode", camera->projectionmode);
                quad->Draw(c1);
                quad->Disable();
                billboards->UnbindAttribute(InstanceAttribute);
            }
            if (world) world->vegetationinstancesdrawn += c1;
        }
    }
}
