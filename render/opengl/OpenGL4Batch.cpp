// Draws a batch on OpenGL 4.
#include "render/opengl/OpenGL4Batch.h"

#include "entities/Bone.h"
#include "entities/Camera.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Uniform.h"
#include "math/Mat4.h"
#include "render/opengl/OpenGL4GraphicsDriver.h"
#include "scene/World.h"

#include <GL/glew.h>

namespace Morvantis
{
    namespace
    {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

        // Feeds the "bonematrices" block: the skinning matrices of the instance's skeleton, or the
        // identity for an instance that has none.
        void UploadBones(OpenGL4GraphicsDriver* gl, Surface* surface, Entity* entity)
        {
            // Block binding 0 carries the bone matrices and binding 1 the instance matrices of the
            // grouped draws below. The buffer stays bound to GL_UNIFORM_BUFFER, which is the
            // target the glBufferSubData calls write through.
            glBindBuffer(GL_UNIFORM_BUFFER, gl->bonematrixbuffer);
            glBindBufferBase(GL_UNIFORM_BUFFER, 0, gl->bonematrixbuffer);
            // An entity with modelroot set is taken as the root itself; any other is asked for its
            // root, whose skeleton is then used.
            Entity* root = entity ? (entity->modelroot ? entity : entity->GetModelRoot()) : nullptr;
            if (!root || root->skeleton.empty())
            {
                glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(identity), identity);
                return;
            }
            // Kept across draws: a steady scene allocates nothing.
            static std::vector<BoneSlot> slots;
            // Both vectors are shared by all calls, so this must not run on two threads at once.
            static std::vector<float> matrices;
            // Resetting every slot keeps a null bone from inheriting pointers of the skeleton
            // drawn before, while the other bones keep their index in the skeleton.
            slots.assign(root->skeleton.size(), BoneSlot());
            for (size_t n = 0; n < slots.size(); ++n)
            {
                if (Bone* bone = root->skeleton[n]) slots[n] = {&bone->mat, &bone->bindMatrix, bone->skinMatrix};
            }
            surface->UpdateBoneMatrices(entity->mat, slots, matrices, 400, false);
            // An empty result falls back to the identity. Otherwise the vector's size counts
            // floats, not matrices, hence the factor of sizeof(float).
            if (matrices.empty()) glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(identity), identity);
            else glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(matrices.size() * sizeof(float)), matrices.data());
        }

        // "decalmode" by the kind of entity that owns the surface: what decals may project onto.
        int DecalMode(int ownerclass)
        {
            if (ownerclass == ModelClass) return 2;
            if (ownerclass == BrushClass) return 1;
            if (ownerclass == TerrainClass) return 4;
            return 0;
        }
    }

    OpenGL4Batch::OpenGL4Batch(Surface* surface) : Batch(surface) {}

    void OpenGL4Batch::Draw(Camera* camera, int first)
    {
        // Instances first to count - 1 are drawn; with none left the method returns before it
        // touches any GL state.
        if (!surface || count <= first) return;
        GraphicsDriver* driver = surface->driver;
        Material* material = surface->material;
        bool usedefault = !material;
        if (usedefault && driver) material = driver->GetDefaultMaterial();
        bool lightpass = camera && camera->lightflag;
        // Both material tests stand before Enable, so these returns have nothing to undo.
        if (material && lightpass && !material->castshadows) return;
        if (material && material->drawmode == 0) return;

        int shaderindex = lightpass ? 1 : 0;
        surface->Enable(0, shaderindex);
        // The default material is not attached to the surface, so it is enabled here and must be
        // disabled on each way out.
        if (usedefault && material) material->Enable(0, shaderindex);

        // A positive mode of the material wins, then the camera's, then 4 for filled. A material
        // with -1 under a camera with 2 draws lines.
        int drawmode = material && material->drawmode > 0 ? material->drawmode : camera ? camera->drawmode : 4;
        // The polygon mode persists in GL, so filled drawing is set explicitly too; otherwise it
        // would inherit lines or points from an earlier batch.
        if (drawmode == 4) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        else if (drawmode == 1) glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        else if (drawmode == 2) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

        // Read only after the Enable calls, since they may change the current shader.
        Shader* shader = Shader::GetCurrent();
        if (!shader)
        {
            surface->Disable();
            if (usedefault && material) material->Disable();
            return;
        }
        // Set for each batch, because a uniform keeps its value in the program and the next
        // surface may have another kind of owner.
        shader->SetInt("decalmode", DecalMode(surface->ownerclass));

        int instances = count - first;
        // With 12 triangles, a count of 10 and a first of 4, this gives 72.
        int triangles = surface->CountTriangles() * instances;
        if (camera) camera->polygoncount += triangles;
        if (World* world = World::GetCurrent())
        {
            world->batchesdrawn += 1;
            if (lightpass) world->shadowpolygonsdrawn += triangles;
            else world->polygonsdrawn += triangles;
        }

        // Null for a null driver or one of another type; the uniform buffers are then left alone.
        OpenGL4GraphicsDriver* gl = dynamic_cast<OpenGL4GraphicsDriver*>(driver);
        bool skinned = shader->boneblock && surface->boneweightsarray && surface->boneindicesarray;
        // The bone block holds one skeleton at a time, so skinned instances are drawn singly, as
        // are those of a shader without instancing.
        if (skinned || !shader->instancing)
        {
            // Unskinned surfaces draw with the identity.
            if (gl && !skinned) UploadBones(gl, surface, nullptr);
            for (int n = first; n < count; ++n)
            {
                if (gl && skinned) UploadBones(gl, surface, entities[size_t(n)]);
                // Each instance owns RecordSize floats in matrices, and its transform is read from
                // the start of its record.
                if (shader->standard.entitymatrix)
                    shader->standard.entitymatrix->SetMat4(Mat4(&matrices[size_t(n) * RecordSize]));
                surface->Draw(0);
            }
        }
        else if (matrices.empty() || !gl)
        {
            surface->Draw(count);
        }
        else
        {
            glBindBuffer(GL_UNIFORM_BUFFER, gl->instancematrixbuffer);
            glBindBufferBase(GL_UNIFORM_BUFFER, 1, gl->instancematrixbuffer);
            // Instances go out in groups of at most GroupSize. With 2 * GroupSize + 3 of them
            // there are three draws, the last of 3.
            for (int start = first; start < count; start += GroupSize)
            {
                int group = count - start < GroupSize ? count - start : GroupSize;
                // Each group is written at offset 0, as the instance index in the shader starts
                // from 0 again with every draw. The upload must therefore come right before its
                // own draw.
                glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(group) * RecordSize * sizeof(float),
                                &matrices[size_t(start) * RecordSize]);
                surface->Draw(group);
            }
        }
        surface->Disable();
        if (usedefault && material) material->Disable();
    }
}
