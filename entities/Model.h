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

        // A new empty surface at the end of the list; null without a graphics driver.
        Surface* AddSurface();

        static Model* Create(Entity* parent = nullptr);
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
