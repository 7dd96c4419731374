// The mesh entity: an ordered list of surfaces, each with one material, drawn through the camera's
// batches; the primitive builders make the unit box, cylinder, cone and sphere.
#pragma once

#include "scene/Entity.h"

#include <vector>

namespace Morvantis
{
    class Material;
    class Surface;
    class Texture;

    class Model : public Entity
    {
    public:
        std::list<Entity*>::iterator modelentry;
        Object* factory = nullptr;          // the model-file asset instanced from; counted
        bool collapsedfrombrushes = false;
        std::vector<Surface*> surfaces;     // one reference each

        Model();
        virtual ~Model();
        std::string GetClassName() override;
        void UpdateAABB(int flags) override;
        void AddKidShape(std::vector<Surface*>& list, Entity* root, bool dynamic, bool recursive) override;
        void SetMaterial(Material* material, bool recursive = false) override;
        using Entity::SetMaterial;
        void Draw(Camera* camera, bool recursive, bool sorted) override;
        // The entity record, the surface count and each surface's record, then the children.
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
        void ApplyScale() override;
        // Appends this model's surfaces, carried into the target's space, to the target's surface of
        // the same material (a new one when it has none); a null target means this model.
        void CollapseInto(Model* target) override;

        virtual void FlipNormals();
        virtual int CountSurfaces();
        // Fatal outside 0..count-1.
        virtual Surface* GetSurface(int index);
        // The first surface with exactly this material and per-surface texture 0.
        virtual Surface* FindSurface(Material* material, Texture* texture = nullptr);
        virtual void DrawSurfaces(Camera* camera, bool recursive, bool sorted);
        virtual void TranslateVertices(float x, float y, float z);
        virtual void RotateVertices(float pitch, float yaw, float roll);
        virtual void ScaleVertices(float x, float y, float z);

        // Copies duplicate the surfaces; instances share them, and the model file they came from.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        // Duplicates (mode non-zero) or shares (mode 0) the surfaces into the target, then the entity
        // settings.
        virtual void CopySurfacesTo(Model* target, int mode);
        // Polygon picks test the triangles of the surfaces; other modes are the entity's.
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius = 0, bool closest = false,
                  bool recursive = false, int collisiontype = 0) override;

        // A new empty surface at the end of the list; null without a graphics driver.
        Surface* AddSurface();

        static Model* Create(Entity* parent = nullptr);
        // A new instance of the model file's prototype, read once through the graphics driver's asset
        // cache (unless flags hold Asset::Unmanaged); null when the file is missing or does not load.
        static Model* Load(const std::string& path, int flags = 0, uint64_t source = 0);
        // The chunk form read from an open stream, bypassing the cache.
        static Model* LoadFromStream(Stream* stream, int flags = 0);
        static Model* Box(Entity* parent = nullptr);
        static Model* Box(float size, Entity* parent = nullptr);
        static Model* Box(float width, float height, float depth, Entity* parent = nullptr);
        // Null below 3 sides.
        static Model* Cylinder(int sides = 16, Entity* parent = nullptr);
        // Null below 2 sides.
        static Model* Sphere(int sides = 16, Entity* parent = nullptr);
        // Null below 3 sides.
        static Model* Cone(int sides = 16, Entity* parent = nullptr);

    private:
        // The builders' common end: boxes from the surface, queued for the octree.
        void FinishPrimitive();
    };
}
