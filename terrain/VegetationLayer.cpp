// Vegetation layers: the object and its settings, the seeded variation records, the placement and
// admission of the instances, the visibility bits on the terrain, the instance queries and the
// layer's private copy of its model.
#include "terrain/VegetationLayer.h"

#include "core/Bank.h"
#include "core/Debug.h"
#include "core/Held.h"
#include "core/SetBack.h"
#include "entities/Camera.h"
#include "entities/Model.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "graphics/VertexArray.h"
#include "math/Math.h"
#include "physics/Collision.h"
#include "physics/Shape.h"
#include "render/GraphicsDriver.h"
#include "render/InstanceFeedback.h"
#include "scene/ModelFactory.h"
#include "scene/Transform.h"
#include "scene/World.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Morvantis
{
    World* VegetationLayer::billboardworld = nullptr;
    Camera* VegetationLayer::billboardcamera = nullptr;

    namespace
    {
        int64_t Wrap(int64_t a, int64_t n)
        {
            int64_t m = a % n;
            return m < 0 ? m + n : m;
        }

        // A world coordinate's nearest terrain point along one axis, as the culling shader finds it;
        // far outside (or not a number) lands outside the grid.
        int64_t NearestPoint(float coordinate, float spacing, int resolution)
        {
            float u = std::floor(coordinate / spacing + float(resolution / 2) + 0.5f);
            if (!(u > -1e9f && u < 1e9f)) return -1;
            return int64_t(u);
        }

        // The billboard copy program, kept for the program's life like the private world it draws
        // from: Mesa stumbles over a program last used in the background context and deleted before
        // a window goes. Made again for a new graphics driver.
        Shader* CopyShader()
        {
            static Shader* shared = nullptr;
            if (shared && shared->owner != GraphicsDriver::GetCurrent()) shared = nullptr;
            if (!shared) shared = Shader::Load("Shaders/Vegetation/copybillboard.shader");
            return shared;
        }

        // A 2-D length, as the reach of the model around its instance's point.
        float Length2(float x, float z) { return std::sqrt(x * x + z * z); }
    }

    VegetationLayer::VegetationLayer(Terrain* owner)
    {
        classid = VegetationLayerClass;
        terrain = owner;
        SetCollisionType(Collision::None);
        shadowmode = 0;
        renderable = true;
        renderablecount = 1;
        seed = owner ? owner->CountVegetationLayers() : 0;
        copybillboardshader.Set(CopyShader());
        frustumcullshader.Adopt(Shader::Load("Shaders/Vegetation/frustumcull.shader"));
        // One private world for the program; a test that swaps the graphics driver gets a new one
        // of the driver that draws (the old one stays: its cameras belong to the old driver).
        if (!billboardworld || billboardworld->driver != GraphicsDriver::GetCurrent())
        {
            // Both or neither: a camera that cannot be made takes its world with it.
            World* previous = World::GetCurrent();
            SetBack current([previous] { World::SetCurrent(previous); });
            Held<World> privateworld(World::Create());
            Held<Camera> camera(Camera::Create());
            billboardworld = privateworld.Give();
            billboardcamera = camera.Give();
        }
        MakeQuads();
        if (world) world->AddFramePasses(this);
    }

    // The held shaders, surfaces, textures, model and shapes go with the layer.
    VegetationLayer::~VegetationLayer()
    {
        if (world) world->RemoveFramePasses(this);
        if (terrain)
        {
            // The layers above move down one bit; the top bit, now nobody's, is cleared so that a
            // later layer starts with no plants.
            int count = terrain->CountVegetationLayers();
            if (index >= 0 && index < 32 && count > 0)
            {
                uint32_t below = index == 0 ? 0u : (uint32_t(1) << index) - 1;
                for (int& cell : terrain->vegetationdata)
                {
                    uint32_t bits = uint32_t(cell);
                    uint32_t above = index >= 31 ? 0u : (bits >> (index + 1)) << index;
                    bits = (bits & below) | above;
                    int top = count - 1;
                    if (top < 32) bits &= ~(uint32_t(1) << top);
                    cell = int(bits);
                }
                if (terrain->vegetationmap && !terrain->vegetationdata.empty())
                    terrain->vegetationmap->SetPixels(terrain->vegetationdata.data());
            }
            std::vector<VegetationLayer*>& list = terrain->vegetationlayers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            for (size_t i = 0; i < list.size(); ++i) list[i]->index = int(i);
            terrain = nullptr;
        }
        // A script may still hold the shape: it asks this layer no more.
        if (collisionshape) collisionshape->instances = nullptr;
    }

    std::string VegetationLayer::GetClassName() { return "VegetationLayer"; }

    Entity* VegetationLayer::Copy(bool, bool) { return nullptr; }

    Entity* VegetationLayer::Instance(bool, bool) { return nullptr; }

    VegetationLayer* VegetationLayer::Create()
    {
        World* world = World::GetCurrent();
        if (!world || !world->terrain) return nullptr;
        VegetationLayer* layer = static_cast<Terrain*>(world->terrain)->AddVegetationLayer();
        // The terrain keeps its own reference; this one is the caller's.
        if (layer) layer->AddRef();
        return layer;
    }

    void VegetationLayer::ForgetCamera(Camera* camera)
    {
        modelbuffers.erase(camera);
        billboardbuffers.erase(camera);
        gridoffsets.erase(camera);
    }

    void VegetationLayer::MakeQuads()
    {
        // The billboard quads: upright (facing -z) and flat (facing down), texture v growing downward.
        struct Quad
        {
            Held<Surface>* surface;
            Vec3 normal;
            Vec3 corners[4];
            const char* shaders[2];
        };
        Quad quads[2] = {
            {&sidequad, Vec3(0, 0, -1), {Vec3(-0.5f, -0.5f, 0), Vec3(0.5f, -0.5f, 0), Vec3(0.5f, 0.5f, 0), Vec3(-0.5f, 0.5f, 0)},
             {"Shaders/Vegetation/billboard_side.shader", "Shaders/Vegetation/Shadow/billboard_side.shader"}},
            {&topquad, Vec3(0, -1, 0), {Vec3(-0.5f, 0, -0.5f), Vec3(0.5f, 0, -0.5f), Vec3(0.5f, 0, 0.5f), Vec3(-0.5f, 0, 0.5f)},
             {"Shaders/Vegetation/billboard_top.shader", "Shaders/Vegetation/Shadow/billboard_top.shader"}},
        };
        const Vec2 coords[4] = {Vec2(0, 1), Vec2(1, 1), Vec2(1, 0), Vec2(0, 0)};
        for (Quad& quad : quads)
        {
            Held<Surface> surface(Surface::Create());
            if (!surface) continue;
            for (int c = 0; c < 4; ++c)
                surface->AddVertex(quad.corners[c], quad.normal, coords[c], Vec2(0, 0), Vec4(1, 1, 1, 1));
            surface->AddTriangle(0, 2, 1);
            surface->AddTriangle(3, 2, 0);
            surface->UpdateTangentsAndBinormals();
            Held<Material> material(Material::Create());
            if (material)
            {
                material->SetShader(quad.shaders[0], 0);
                material->SetShader(quad.shaders[1], 1);
                surface->SetMaterial(material);
            }
            *quad.surface = surface;
        }
        // The culling points: only their count matters, so one vertex's array is stretched over all.
        pointbatch.Adopt(Surface::Create());
        if (pointbatch)
        {
            pointbatch->drawmode = Surface::Points;
            pointbatch->AddVertex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            if (pointbatch->positionarray) pointbatch->positionarray->data->Resize(PointBatchSize * 12);
        }
    }

    // Settings

    void VegetationLayer::SetSeed(int value)
    {
        if (value == seed) return;
        seed = value;
        variationdata.clear();
    }

    int VegetationLayer::GetSeed() { return seed; }

    void VegetationLayer::SetDensity(float value)
    {
        if (value > 0 && std::isfinite(value)) density = value;
        variationdata.clear();
    }

    float VegetationLayer::GetDensity() { return density; }

    void VegetationLayer::SetScale(float min, float max)
    {
        scalerange = Vec2(min, max);
        if (!surfaces.empty()) BuildShape();
    }

    void VegetationLayer::SetColor(float min, float max) { colorrange = Vec2(min, max); }

    void VegetationLayer::SetBillboardDistance(float distance) { billboarddistance = distance; }

    float VegetationLayer::GetBillboardDistance() { return billboarddistance; }

    void VegetationLayer::SetViewDistance(float distance) { viewdistance = distance; }

    float VegetationLayer::GetViewDistance() { return viewdistance; }

    void VegetationLayer::SetSlopeConstraints(float min, float max) { slopeconstraints = Vec2(min, max); }

    void VegetationLayer::SetHeightConstraints(float min, float max) { heightconstraints = Vec2(min, max); }

    Vec2 VegetationLayer::GetSlopeConstraints() { return slopeconstraints; }

    Vec2 VegetationLayer::GetHeightConstraints() { return heightconstraints; }

    void VegetationLayer::SetBillboardMode(bool mode) { billboardmode = mode; }

    bool VegetationLayer::GetBillboardMode() { return billboardmode; }

    // Variation records and instances

    void VegetationLayer::BuildVariationMap()
    {
        int n = variationmapsize;
        variationdata.assign(size_t(n) * size_t(n) * 16, 0.0f);
        // The shared generator restarts from the seed: the records never depend on earlier draws.
        Math::SeedRandom(seed);
        for (int col = 0; col < n; ++col)
        {
            for (int row = 0; row < n; ++row)
            {
                Mat4 m;
                float yaw = Math::Random(0, 360);
                m.SetEuler(0, yaw, 0);
                float dx = Math::Random(-density, density) * 0.5f;
                float dz = Math::Random(-density, density) * 0.5f;
                float s = Math::Random(0, 1);
                float shade = Math::Random(1);
                float* f = &variationdata[(size_t(row) * size_t(n) + size_t(col)) * 16];
                const Vec4* rows[3] = {&m.i, &m.j, &m.k};
                for (int r = 0; r < 3; ++r)
                {
                    f[r * 4] = rows[r]->x;
                    f[r * 4 + 1] = rows[r]->y;
                    f[r * 4 + 2] = rows[r]->z;
                    f[r * 4 + 3] = shade;
                }
                f[12] = dx;
                f[13] = 0;
                f[14] = dz;
                f[15] = s;
            }
        }
        if (variationmap && variationmap->GetWidth() != 16 * n) variationmap.Reset();
        if (!variationmap)
        {
            variationmap.Adopt(Texture::Create(16 * n, n, Texture::Intensity32));
            if (variationmap) variationmap->SetFilter(Texture::Pixel);
        }
        if (!variationmap) return;
        // Texel (16 col + k, row) holds float k of record (row, col): row by row, col by col.
        std::vector<float> texels(variationdata.size());
        for (int row = 0; row < n; ++row)
        {
            for (int col = 0; col < n; ++col)
            {
                const float* f = &variationdata[(size_t(row) * size_t(n) + size_t(col)) * 16];
                std::copy(f, f + 16, &texels[(size_t(row) * size_t(n) + size_t(col)) * 16]);
            }
        }
        variationmap->SetPixels(texels.data());
    }

    const float* VegetationLayer::Record(int x, int z)
    {
        if (variationdata.empty()) BuildVariationMap();
        int64_t n = variationmapsize;
        int64_t col = Wrap(x, n), row = Wrap(int64_t(z) + n / 2, n);
        return &variationdata[size_t(row * n + col) * 16];
    }

    Mat4 VegetationLayer::GetInstanceMatrix(int x, int z)
    {
        const float* f = Record(x, z);
        float s = scalerange.x + f[15] * (scalerange.y - scalerange.x);
        Mat4 m;
        m.i = Vec4(f[0] * s, f[1] * s, f[2] * s, 0);
        m.j = Vec4(f[4] * s, f[5] * s, f[6] * s, 0);
        m.k = Vec4(f[8] * s, f[9] * s, f[10] * s, 0);
        float tx = float(x) * density + f[12];
        float tz = float(z) * density + f[14];
        float ty = terrain ? terrain->GetElevation(tx, tz) : 0.0f;
        m.t = Vec4(tx, ty, tz, 1);
        return m;
    }

    Vec3 VegetationLayer::GetInstanceScale(int x, int z)
    {
        const float* f = Record(x, z);
        float s = scalerange.x + f[15] * (scalerange.y - scalerange.x);
        return Vec3(s, s, s);
    }

    Vec4 VegetationLayer::GetInstanceColor(int x, int z)
    {
        const float* f = Record(x, z);
        return Vec4(f[3], f[7], f[11], f[15]);
    }

    int VegetationLayer::CellIndex(int column, int row)
    {
        if (!terrain || terrain->vegetationdata.empty()) return -1;
        int r = terrain->resolution;
        // Each axis on its own: a point past one edge never reaches a cell of the next row.
        if (column < 0 || row < 0 || column >= r || row >= r) return -1;
        size_t cell = size_t(row) * size_t(r) + size_t(column);
        return cell < terrain->vegetationdata.size() ? int(cell) : -1;
    }

    int VegetationLayer::CellAt(float x, float z)
    {
        if (!terrain) return -1;
        int64_t column = NearestPoint(x, terrain->scale.x, terrain->resolution);
        int64_t row = NearestPoint(z, terrain->scale.z, terrain->resolution);
        if (column < 0 || row < 0 || column > INT_MAX || row > INT_MAX) return -1;
        return CellIndex(int(column), int(row));
    }

    iVec2 VegetationLayer::GetInstancePoint(float x, float z)
    {
        if (!terrain) return iVec2(0, 0);
        auto point = [](float c, float spacing, int resolution) {
            float u = std::floor(c / spacing + float(resolution / 2) + 0.5f);
            if (!(u == u)) return 0;
            return int(std::max(float(INT_MIN), std::min(float(INT_MAX / 2), u)));
        };
        return iVec2(point(x, terrain->scale.x, terrain->resolution), point(z, terrain->scale.z, terrain->resolution));
    }

    bool VegetationLayer::HasBit(const Mat4& m)
    {
        if (!terrain || index < 0 || index >= 32) return false;
        int cell = CellAt(m.t.x, m.t.z);
        return cell >= 0 && ((uint32_t(terrain->vegetationdata[size_t(cell)]) >> index) & 1u);
    }

    bool VegetationLayer::Admits(const Mat4& m)
    {
        if (!HasBit(m)) return false;
        if (!(m.t.y >= heightconstraints.x - 0.01f && m.t.y <= heightconstraints.y + 0.01f)) return false;
        float slope = terrain->GetSlope(m.t.x, m.t.z);
        return slope >= slopeconstraints.x - 0.01f && slope <= slopeconstraints.y + 0.01f;
    }

    // Visibility bits

    void VegetationLayer::SetVisibility(int x, int z, bool visible)
    {
        int cell = CellIndex(x, z);
        if (cell < 0 || index < 0 || index >= 32) return;
        uint32_t bits = uint32_t(terrain->vegetationdata[size_t(cell)]);
        uint32_t bit = uint32_t(1) << index;
        bits = visible ? bits | bit : bits & ~bit;
        terrain->vegetationdata[size_t(cell)] = int(bits);
        terrain->vegetationdatachanged = true;
    }

    void VegetationLayer::SetVisibility(bool visible, float x, float z)
    {
        int cell = CellAt(x, z);
        if (cell < 0) return;
        int r = terrain->resolution;
        SetVisibility(cell % r, cell / r, visible);
    }

    bool VegetationLayer::GetVisibility(int x, int z)
    {
        int cell = CellIndex(x, z);
        if (cell < 0 || index < 0 || index >= 32) return false;
        return (uint32_t(terrain->vegetationdata[size_t(cell)]) >> index) & 1u;
    }

    bool VegetationLayer::GetVisibility(float x, float z)
    {
        int cell = CellAt(x, z);
        if (cell < 0 || index < 0 || index >= 32) return false;
        return (uint32_t(terrain->vegetationdata[size_t(cell)]) >> index) & 1u;
    }

    // Instance queries

    bool VegetationLayer::GridRange(const AABB& box, float margin, int64_t& x0, int64_t& z0, int64_t& x1, int64_t& z1)
    {
        if (!terrain || !(density > 0)) return false;
        float reach = Length2(aabb.size.x, aabb.size.z) + Length2(aabb.center.x, aabb.center.z);
        double rs = double(reach) * std::max(std::fabs(scalerange.x), std::fabs(scalerange.y)) + std::fabs(double(margin));
        double d = density;
        double bx0 = std::floor((double(box.min.x) - rs - d / 2) / d - 0.5), bx1 = std::ceil((double(box.max.x) + rs + d / 2) / d + 0.5);
        double bz0 = std::floor((double(box.min.z) - rs - d / 2) / d - 0.5), bz1 = std::ceil((double(box.max.z) + rs + d / 2) / d + 0.5);
        // Only instances standing on the terrain can be admitted.
        double halfx = (terrain->resolution / 2 + 1) * double(std::fabs(terrain->scale.x)) + d;
        double halfz = (terrain->resolution / 2 + 1) * double(std::fabs(terrain->scale.z)) + d;
        bx0 = std::max(bx0, std::floor(-halfx / d)), bx1 = std::min(bx1, std::ceil(halfx / d));
        bz0 = std::max(bz0, std::floor(-halfz / d)), bz1 = std::min(bz1, std::ceil(halfz / d));
        // Grid points are ints: a spacing of almost nothing reaches no further.
        const double lowest = double(INT_MIN), highest = double(INT_MAX);
        bx0 = std::max(bx0, lowest), bz0 = std::max(bz0, lowest), bx1 = std::min(bx1, highest), bz1 = std::min(bz1, highest);
        if (!(bx0 <= bx1) || !(bz0 <= bz1)) return false;
        if ((bx1 - bx0 + 1) * (bz1 - bz0 + 1) > double(MaxQueryPoints)) return false;
        x0 = int64_t(bx0), x1 = int64_t(bx1), z0 = int64_t(bz0), z1 = int64_t(bz1);
        return true;
    }

    bool VegetationLayer::InstanceMeets(const Mat4& matrix, const AABB& box, float margin)
    {
        // The loose box first: a centre and a radius are quicker than eight corners.
        if (!Transform::WorldAABB(aabb, matrix, false).IntersectsAABB(box, margin)) return false;
        return Transform::WorldAABB(aabb, matrix, true).IntersectsAABB(box, margin);
    }

    int VegetationLayer::GetInstancesInAABB(const AABB& box, std::vector<Mat4>& out, float margin)
    {
        int64_t x0, z0, x1, z1;
        if (!GridRange(box, margin, x0, z0, x1, z1)) return 0;
        int count = 0;
        for (int64_t x = x0; x <= x1; ++x)
        {
            for (int64_t z = z0; z <= z1; ++z)
            {
                Mat4 m = GetInstanceMatrix(int(x), int(z));
                // The cheap tests first: the bit, the boxes, then the ground's height and slope.
                if (!HasBit(m) || !InstanceMeets(m, box, margin) || !Admits(m)) continue;
                out.push_back(m);
                ++count;
            }
        }
        return count;
    }

    bool VegetationLayer::HasInstancesInAABB(const AABB& box, float margin)
    {
        int64_t x0, z0, x1, z1;
        if (!GridRange(box, margin, x0, z0, x1, z1)) return false;
        for (int64_t x = x0; x <= x1; ++x)
        {
            for (int64_t z = z0; z <= z1; ++z)
            {
                if (InstanceMeets(GetInstanceMatrix(int(x), int(z)), box, margin)) return true;
            }
        }
        return false;
    }

    int VegetationLayer::ListInstances(const AABB& box, std::vector<Mat4>& out)
    {
        if (surfaces.empty()) return 0;
        return GetInstancesInAABB(box, out, 0.1f);
    }

    // The model

    void VegetationLayer::SetModel(Model* source)
    {
        // Without a model there is nothing to copy: the layer keeps the one it has.
        if (!source) return;
        surfaces.clear();
        model.Reset();

        // The copy is an entity of the private world; the caller's world comes back however the
        // copy ends.
        Vec3 centre;
        {
            World* previous = World::GetCurrent();
            SetBack back([previous] { World::SetCurrent(previous); });
            World::SetCurrent(billboardworld);
            model.Adopt(Model::Create());
            source->CollapseInto(model);
            model->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
            model->UpdateOctreeNode(false);
            centre = model->localaabb.center;
            // Centred on its vertical axis: the instance's point is the middle of its foot.
            for (Surface* surface : model->surfaces)
            {
                int count = surface->CountVertices();
                for (int v = 0; v < count; ++v)
                {
                    Vec3 p = surface->GetVertexPosition(v);
                    surface->SetVertexPosition(v, p.x - centre.x, p.y, p.z - centre.z);
                }
                surface->UpdateAABB();
            }
            model->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
            model->UpdateOctreeNode(false);
            aabb = model->recursiveaabb;
            localaabb = model->localaabb;
        }

        // The collision template, from the given model's physics shape.
        Shape* given = source->GetShape();
        if (given != sourceshape) sourceshape.Set(given);
        shapevertices.clear();
        shapefaces.clear();
        if (Surface* triangles = sourceshape ? sourceshape->GetDebugModel(0) : nullptr)
        {
            Vec3 s = source->GetScale(false);
            int count = triangles->CountVertices();
            for (int v = 0; v < count; ++v)
            {
                Vec3 p = triangles->GetVertexPosition(v);
                shapevertices.insert(shapevertices.end(), {p.x * s.x - centre.x, p.y * s.y, p.z * s.z - centre.z});
            }
            int faces = triangles->CountTriangles();
            for (int t = 0; t < faces; ++t)
            {
                for (int corner = 0; corner < 3; ++corner) shapefaces.push_back(triangles->GetTriangleVertex(t, corner));
            }
        }

        ModelFactory* factory = dynamic_cast<ModelFactory*>(source->factory);
        modelpath = factory ? factory->GetPath() : "";
        surfaces.resize(model->surfaces.size());
        for (size_t n = 0; n < surfaces.size(); ++n) surfaces[n].Set(model->surfaces[n]);
        BuildShape();
        model->Hide();
    }

    bool VegetationLayer::SetModel(const std::string& path)
    {
        Model* loaded = Model::Load(path);
        if (!loaded) return false;
        SetModel(loaded);
        loaded->Release();
        return true;
    }
}
