// A terrain's copies of one model (grass, bushes, trees) on an endless regular grid, without an
// entity per plant: each grid point carries one instance, turned, offset, scaled and shaded by a
// small table of seeded random records that repeats across the grid, and shown where the terrain
// point under it carries the layer's bit and the ground's height and slope admit it. The GPU culls
// and draws the instances for each camera, far ones as billboards; bodies and picks meet them
// through the same grid.
#pragma once

#include "core/Held.h"
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec4.h"
#include "math/iVec2.h"
#include "physics/InstanceSource.h"
#include "scene/Entity.h"
#include "scene/FramePasses.h"

#include <map>
#include <string>
#include <vector>

namespace Morvantis
{
    class Camera;
    class InstanceFeedback;
    class Model;
    class Shader;
    class Surface;
    class Terrain;
    class Texture;
    class World;

    class VegetationLayer : public Entity, public InstanceSource, public FramePasses
    {
    public:
        static constexpr int BillboardViews = 16;
        static constexpr int BillboardTextureCount = 6;
        // Vertex attribute of the instance numbers in the draw shaders.
        static constexpr int InstanceAttribute = 3;
        // Points a culling batch draws.
        static constexpr int PointBatchSize = 8192;
        // The square a camera culls stays within this many cells a side (16.7 million cells).
        static constexpr int MaxCellCount = 4096;
        // A CPU query (physics, picks) looks at no more grid points than this.
        static constexpr int64_t MaxQueryPoints = int64_t(1) << 18;

        Held<Shader> frustumcullshader;         // null while it does not load
        std::vector<Held<Surface>> surfaces;    // the copy model's surfaces
        Held<Model> model;                      // the private copy in billboardworld
        // 16 floats a record, n x n records; empty: rebuilt before its next use.
        std::vector<float> variationdata;
        AABB aabb;                              // the copy model's boxes, centred on its vertical axis
        AABB localaabb;
        Terrain* terrain = nullptr;             // not counted; cleared by the terrain as it goes
        int index = 0;                          // the layer's place in the terrain's list
        float billboarddistance = 30;
        float viewdistance = 100;
        float fadedistance = 5;
        Vec2 scalerange = Vec2(0.75f, 1.25f);
        bool billboardmode = true;
        // Per camera, the instance numbers each pass kept, with their count queries.
        std::map<Camera*, Held<InstanceFeedback>> billboardbuffers, modelbuffers;
        std::map<Camera*, Vec2> gridoffsets;
        int cellcount = 0;
        int cullbatches = 0;                    // point batches the last culling pass drew
        bool modelsculled = false;
        bool billboardsculled = false;
        // The collision template: three vertex indices a triangle (shapevertices below).
        std::vector<int> shapefaces;

        // Shared by every layer, made by the first and kept until the program ends.
        static World* billboardworld;
        static Camera* billboardcamera;

        // Run by Terrain::AddVegetationLayer only.
        explicit VegetationLayer(Terrain* terrain);
        ~VegetationLayer() override;

        std::string GetClassName() override;
        // A layer cannot be duplicated: null.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // Billboards (terrain/VegetationBillboards.cpp); indices outside 0..5 give null or do nothing.
        virtual Texture* GetBillboardTexture(int index);
        // The layer holds a reference of its own; the caller keeps the one it has.
        virtual void SetBillboardTexture(Texture* texture, int index);

        virtual Vec3 GetInstanceScale(int x, int z);
        virtual void SetSeed(int seed);
        virtual int GetSeed();
        // Whether some instance's box, admitted or not, meets the box grown by the margin.
        virtual bool HasInstancesInAABB(const AABB& box, float margin);
        virtual Vec4 GetInstanceColor(int x, int z);
        // Appends the matrix of every admitted instance whose box meets the box grown by the margin.
        virtual int GetInstancesInAABB(const AABB& box, std::vector<Mat4>& out, float margin);
        // The instance scale range (min, max); rebuilds the physics shape once a model is set.
        virtual void SetScale(float min, float max);
        // The shade range the shaders get as "colorrange".
        virtual void SetColor(float min, float max);
        virtual void SetBillboardDistance(float distance);
        virtual float GetBillboardDistance();
        virtual void SetViewDistance(float distance);
        virtual float GetViewDistance();
        virtual void SetSlopeConstraints(float min, float max);
        virtual void SetHeightConstraints(float min, float max);
        virtual Vec2 GetSlopeConstraints();
        virtual Vec2 GetHeightConstraints();
        virtual void BuildVariationMap();
        // The instance of grid point (x, z), whether or not it is admitted.
        virtual Mat4 GetInstanceMatrix(int x, int z);
        // A null model keeps the one set.
        virtual void SetModel(Model* model);
        // False (the loader says why) when the model does not load.
        virtual bool SetModel(const std::string& path);
        // Culling and drawing (terrain/VegetationCulling.cpp).
        virtual void Cull(Camera* camera, int layerindex);
        virtual void DrawInstances(Camera* camera);
        // Non-positive or non-finite spacings are refused; the variation map is rebuilt all the same.
        virtual void SetDensity(float density);
        virtual float GetDensity();
        // Renders the six billboard pictures of the model (terrain/VegetationBillboards.cpp).
        virtual void RenderBillboards();
        virtual void SetBillboardMode(bool mode);
        virtual bool GetBillboardMode();
        // Terrain points (column, row); outside the terrain nothing is written and reads are false.
        virtual void SetVisibility(int x, int z, bool visible);
        virtual void SetVisibility(bool visible, float x, float z);
        virtual bool GetVisibility(int x, int z);
        virtual bool GetVisibility(float x, float z);
        // The terrain point nearest to a world position, inside the terrain or not.
        virtual iVec2 GetInstancePoint(float x, float z);
        // The collision template of every grid point of the first n x n, drawn as lines.
        virtual void DrawShapeDebug(Camera* camera);

        // Physics and picks (terrain/VegetationPhysics.cpp). Both flags are ignored; always true.
        bool BuildShape(bool dynamic = false, bool recursive = true) override;
        // Instances along the segment, each tested with the model's surfaces; closest keeps the
        // nearest hit of all of them. recursive is ignored.
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                  bool recursive = false, int collisiontype = 0) override;
        using Entity::SetScale;
        using Entity::SetColor;

        // What the instanced shape asks for a query box.
        int ListInstances(const AABB& box, std::vector<Mat4>& out) override;

        // Far instances show billboards in billboard mode once the layer has its side pictures; without
        // them there would be nothing to show, and the far instances are drawn as models.
        bool UsesBillboards();
        // The side of the square of cells a camera culls: ceil(2 x view distance / spacing), limited.
        int CellCount();
        // Whether grid point (x, z)'s instance, of that matrix, exists: its terrain point carries the
        // layer's bit and the ground's height and slope there are admitted.
        bool Admits(const Mat4& matrix);
        // Whether the terrain point nearest to the matrix's place carries the layer's bit.
        bool HasBit(const Mat4& matrix);
        // The terrain point's cell index, or -1 outside the terrain.
        int CellIndex(int column, int row);
        int CellAt(float x, float z);

        // The frame passes: the layer culls, then draws, for a camera's geometry pass, and for a
        // light's shadow pass when its shadow mode shares a bit with the light's (a layer's is 0
        // until the game sets one). A camera that goes frees what the layer keeps for it.
        void CullFrame(Camera* camera, int shadowmodes) override;
        void DrawFrame(Camera* camera, int shadowmodes) override;
        void ForgetCamera(Camera* camera) override;
        // A new layer on the current world's terrain; null without a world or a terrain.
        static VegetationLayer* Create();

    private:
        int seed = 0;
        int variationmapsize = 16;
        float density = 8;
        Held<Texture> variationmap;
        std::string modelpath;
        Held<Surface> sidequad;
        Held<Surface> topquad;
        Held<Surface> pointbatch;
        Held<Shader> copybillboardshader;       // null while it does not load
        int maxinstances = 65536;
        Vec2 slopeconstraints = Vec2(0, 25);
        Vec2 heightconstraints = Vec2(0, 10000);
        Vec2 colorrange = Vec2(0.75f, 1.25f);
        Held<Texture> billboardtextures[BillboardTextureCount];
        Held<Shape> sourceshape;                // the given model's physics shape
        // The collision template's vertices: x, y, z each.
        std::vector<float> shapevertices;
        // The instanced shape BuildShape made; a script may hold it longer, so the layer
        // unhooks itself from it before letting go.
        Held<Shape> collisionshape;

        // The culling pass of one kind (0 models, 1 billboards) for the camera.
        void CullPass(Camera* camera, int pass);
        // The model surfaces drawn once for each of count instances, fading out over faderange.
        void DrawModels(Camera* camera, Camera* reference, InstanceFeedback* instances, int count, const Vec2& faderange);
        // The uniforms the culling shader and the draw shaders share: where the grid and the
        // terrain lie, and the camera the grid follows.
        void SetGridUniforms(Shader* shader, Camera* camera, Camera* reference);
        // The grid points whose instances may reach the box, limited to the terrain.
        bool GridRange(const AABB& box, float margin, int64_t& x0, int64_t& z0, int64_t& x1, int64_t& z1);
        // Whether the instance's box (model box by its matrix) meets the box grown by the margin.
        bool InstanceMeets(const Mat4& matrix, const AABB& box, float margin);
        void MakeQuads();
        const float* Record(int x, int z);
    };
}
