// Cameras: the settings that the renderer reads, the view volume, screen conversions, culling and
// the world's camera list.
#include "entities/Camera.h"

#include "core/Asset.h"
#include "core/FileSystem.h"
#include "core/SetBack.h"
#include "core/String.h"
#include "core/System.h"
#include "entities/ConvexHull.h"
#include "entities/DirectionalLight.h"
#include "entities/LensFlare.h"
#include "entities/Face.h"
#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "math/Math.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTile.h"
#include "render/Buffer.h"
#include "render/GraphicsDriver.h"
#include "scene/FramePasses.h"
#include "scene/OcclusionQuery.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"

#include <algorithm>
#include <cmath>

namespace Morvantis
{
    // Keeps a camera's view settings and a world-space convex volume that follows them. Changes to
    // range, zoom, projection mode or matrix end in UpdateFrustum, which moves the volume's eight
    // corners and, for cameras that are not lights, refreshes the bounds and the octree place.
    // Drawing starts from that volume: the world calls back for visible entities, CullsEntity
    // tests their boxes against it, and surfaces gather in batches or in a sorted list that the
    // draw methods later empty. Lights share this code as camera-like views, so several methods
    // branch on the class or on islight. Project, UnProject, Pick and the orthographic volume
    // depend on the buffer that is current when they are called.
    Camera* Camera::current = nullptr;
    iVec2 Camera::buffersize = iVec2(0, 0);

    namespace
    {
        void DrawEntity(Camera* camera, Entity* entity, void*)
        {
            // A light draws only the casters of the kinds its passes take.
            if (camera->GetClass() != CameraClass)
            {
                // Both values are bit sets: shadowmode 3 against pass modes 2 leaves 2 and draws,
                // while 1 against 2 leaves 0 and is skipped. The base GetShadowPassModes gives 0,
                // so a light that does not override it draws no casters.
                if (entity->shadowmode == 0 || (entity->shadowmode & camera->GetShadowPassModes()) == 0) return;
            }
            // The two flags are the reverse of those in DrawSortedEntities, which draws queued
            // entities with (false, true).
            entity->Draw(camera, true, false);
        }
    }

    Camera::Camera()
    {
        classid = CameraClass;
        collisiontype = 0;
        occlusioncullingmode = true;
        // The size does not matter, only that there are eight vertices: UpdateFrustum moves them
        // by index, so its corner order has to match the order of this box.
        volume = ConvexHull::Box(1, 1, 1);
        if (world)
        {
            world->cameras.push_front(this);
            // List iterators stay valid while other cameras come and go, so the destructor can
            // erase this entry without a search.
            cameraentry = world->cameras.begin();
        }
    }

    Camera::~Camera()
    {
        // The post effects' "Detach" functions run below.
        HoldWorld();
        if (current == this) current = nullptr;
        // Virtual calls made from a destructor reach this class's versions, because any derived
        // part is already gone by now.
        ReleaseWaterBuffers();
        // The owner's link is cleared only while it still points here; it may already hold null or
        // another camera.
        if (reflectionowner && reflectionowner->reflectioncamera == this) reflectionowner->reflectioncamera = nullptr;
        if (decalbuffer) decalbuffer->Release();
        decalbuffer = nullptr;
        if (waterplanesurface) waterplanesurface->Release();
        waterplanesurface = nullptr;
        LensFlare::ForgetCamera(this);
        SetRenderTarget(nullptr);
        ClearPostEffects();
        ReleaseBuffers();
        // Queries unlink themselves from their owners and from us.
        while (!queries.empty()) delete queries.front();
        if (world) world->cameras.erase(cameraentry);
        // The world's suns keep the camera their shadow stages last followed, uncounted.
        if (world)
        {
            for (Entity* entity : world->directionallights)
            {
                DirectionalLight* sun = static_cast<DirectionalLight*>(entity);
                if (sun->referencecamera == this) sun->referencecamera = nullptr;
            }
        }
        // The terrain's cache goes, and a camera made later at this address must find nothing of
        // ours in the vegetation layers.
        if (world)
        {
            for (FramePasses* passes : world->framepasses) passes->ForgetCamera(this);
        }
        delete volume;
        volume = nullptr;
        if (skybox) skybox->Release();
        skybox = nullptr;
    }

    std::string Camera::GetClassName() { return "Camera"; }

    iVec2 Camera::GetBufferSize()
    {
        // The current buffer wins over the static size, so the same camera gives other pixel
        // coordinates while a buffer of another size is current.
        if (Buffer* buffer = Buffer::GetCurrent()) return iVec2(buffer->GetWidth(), buffer->GetHeight());
        return buffersize;
    }

    void Camera::UpdateMatrix()
    {
        // The volume follows the new matrix, so build it before the entity step reads the box.
        BuildMatrix();
        UpdateFrustum();
        Entity::UpdateMatrix();
    }

    void Camera::UpdateAABB(int flags)
    {
        // The local box is worked out only along with the global one. LocalAABB alone becomes 0
        // and the call ends without reaching Entity.
        if (!(flags & GlobalAABB)) flags &= ~LocalAABB;
        if (flags & GlobalAABB)
        {
            if (volume)
            {
                // The volume is already in world space, so its box is taken as it is instead of
                // being derived from a local box.
                aabb = volume->aabb;
                // A pick sphere can reach outside the volume, so the box grows to hold both. A
                // volume from -1 to 1 around a camera at 0 with pickradius 2 gives -2 to 2 on each
                // axis.
                if (pickmode == SpherePick)
                {
                    Vec3 p = GetPosition(true);
                    Vec3 r(pickradius, pickradius, pickradius);
                    aabb.min = Math::Min(aabb.min, p - r);
                    aabb.max = Math::Max(aabb.max, p + r);
                    aabb.Update();
                }
            }
            recursiveaabbdirty = true;
            // Cleared so that the Entity step below does not work out the global box again over
            // the one just taken from the volume.
            flags &= ~GlobalAABB;
        }
        if (flags) Entity::UpdateAABB(flags);
    }

    void Camera::SetMultisampleMode(int mode) { multisamplemode = mode; }
    int Camera::GetMultisampleMode() { return multisamplemode; }
    void Camera::SetReservedMode(bool mode) { reservedmode = mode; }
    bool Camera::GetReservedMode() { return reservedmode; }
    float Camera::GetZoom() { return zoom; }
    void Camera::SetRenderMode(int mode) { rendermode = mode; }
    int Camera::GetRenderMode() { return rendermode; }
    int Camera::GetLightingMode() { return lightingmode; }
    void Camera::SetDebugEntityBoxesMode(bool mode) { debugentityboxesmode = mode; }
    bool Camera::GetDebugEntityBoxesMode() { return debugentityboxesmode; }
    void Camera::SetDebugPhysicsMode(bool mode) { debugphysicsmode = mode; }
    void Camera::SetDebugNavigationMode(bool mode) { debugnavigationmode = mode; }
    bool Camera::GetDebugNavigationMode() { return debugnavigationmode; }
    bool Camera::GetDebugPhysicsMode() { return debugphysicsmode; }
    void Camera::SetLightingMode(int mode) { lightingmode = mode; }
    void Camera::SetTextureMode(int mode) { texturemode = mode; }
    void Camera::SetColorMode(int mode) { colormode = mode; }
    void Camera::SetGridMode(bool mode) { gridmode = mode; }
    void Camera::SetDrawMode(int mode) { drawmode = mode; }
    Camera* Camera::GetReferenceCamera() { return this; }
    int Camera::GetShadowPassModes() { return 0; }

    void Camera::ResetStatistics()
    {
        // Leaves nodesvisited and occlusionqueriesrun alone; UpdateOcclusionQueries overwrites the
        // latter on each call.
        culltests = batchesdrawn = instancesdrawn = polygoncount = reservedstatistic = 0;
    }

    Vec2 Camera::GetRange() { return range; }

    void Camera::SetRange(float near, float far)
    {
        range = Vec2(near, far);
        UpdateFrustum();
    }

    int Camera::GetProjectionMode() { return projectionmode; }

    void Camera::SetProjectionMode(int mode)
    {
        projectionmode = mode;
        UpdateFrustum();
    }

    void Camera::SetClearColor(float r, float g, float b, float a) { clearcolor = Vec4(r, g, b, a); }
    void Camera::SetClearColor(const Vec4& color) { clearcolor = color; }
    Vec4 Camera::GetClearColor() { return clearcolor; }

    void Camera::SetZoom(float z)
    {
        // An unchanged zoom skips the rebuild of the volume and the octree update that follows it.
        if (z == zoom) return;
        zoom = z;
        // This is the half height of the view at depth 1: zoom 2 gives 0.5, so at depth 10 the
        // view reaches 5 units up and 5 down.
        fovtangent = float(std::tan(45.0 * M_PI / 180.0) / double(z));
        UpdateFrustum();
    }

    // Takes the full vertical angle in degrees. 90 gives 1 / tan(45) = zoom 1; 60 gives 1 /
    // tan(30), about 1.73, and so a fovtangent of about 0.58.
    void Camera::SetFOV(float angle) { SetZoom(float(1.0 / std::tan(double(angle) * 0.5 * M_PI / 180.0))); }

    // Doubles the half angle whose tangent is 1 / zoom, which undoes SetFOV.
    float Camera::GetFOV() { return 2 * Math::ATan(1.0f / zoom); }

    void Camera::UpdateFrustum()
    {
        if (!volume) return;
        float n = range.x, f = range.y, a = aspect, t = fovtangent;
        Vec3 corners[8];
        if (projectionmode == 0 || projectionmode == Perspective)
        {
            // Corners 0 to 3 are the bottom, 4 to 7 the top, and 0, 1, 4 and 5 lie on the near
            // plane. With n = 0.1, f = 1000, a = 2 and t = 1, corner 0 is (-0.2, -0.1, 0.1) and
            // corner 6 is (2000, 1000, 1000).
            corners[0] = Vec3(-n * a * t, -n * t, n);
            corners[1] = Vec3(n * a * t, -n * t, n);
            corners[2] = Vec3(f * a * t, -f * t, f);
            corners[3] = Vec3(-f * a * t, -f * t, f);
            corners[4] = Vec3(-n * a * t, n * t, n);
            corners[5] = Vec3(n * a * t, n * t, n);
            corners[6] = Vec3(f * a * t, f * t, f);
            corners[7] = Vec3(-f * a * t, f * t, f);
        }
        else if (projectionmode == Orthographic)
        {
            iVec2 size = GetBufferSize();
            // Zoom here means pixels per world unit, as in Project: an 800 by 600 buffer at zoom 2
            // shows 400 by 300 units.
            float h = float(size.y) / zoom;
            // A directional light gets a square view, so its width follows the buffer's height.
            float w = GetClass() == DirectionalLightClass ? h : float(size.x) / zoom;
            corners[0] = Vec3(-w / 2, -h / 2, n);
            corners[1] = Vec3(w / 2, -h / 2, n);
            corners[2] = Vec3(w / 2, -h / 2, f);
            corners[3] = Vec3(-w / 2, -h / 2, f);
            corners[4] = Vec3(-w / 2, h / 2, n);
            corners[5] = Vec3(w / 2, h / 2, n);
            corners[6] = Vec3(w / 2, h / 2, f);
            corners[7] = Vec3(-w / 2, h / 2, f);
        }
        else
        {
            // An unknown mode keeps the previous volume, bounds and octree place.
            return;
        }
        for (int i = 0; i < 8; ++i) volume->SetVertex(i, TransformPoint(corners[i], this, nullptr));
        // The face planes tested below and the box that UpdateAABB copies have to follow the moved
        // vertices.
        volume->Update();

        // A mirrored camera turns its planes inside out; put the inside back on the negative side.
        // The global matrix's scale comes back as lengths; the sign lives in the placement's scale.
        bool mirrored = false;
        // Any negative scale up the parent chain counts, even two that cancel out. That costs only
        // the loop below, since each plane is tested before it is turned.
        for (Entity* e = this; e; e = e->parent) mirrored = mirrored || e->scale.x < 0 || e->scale.y < 0 || e->scale.z < 0;
        if (mirrored)
        {
            // The point halfway along the view axis lies inside both shapes: a range of 0.1 to
            // 1000 puts it at depth 500.05.
            Vec3 centre = TransformPoint(Vec3(0, 0, n + (f - n) * 0.5f), this, nullptr);
            for (Face* face : volume->faces)
            {
                // Inside means a negative distance from every face, so a plane that sees the
                // centre on its positive side is facing the wrong way.
                if (face->plane.DistanceToPoint(centre) > 0) face->plane.Invert();
            }
        }

        if (!islight)
        {
            // The order matters: the recursive box builds on the global box, and the octree place
            // on the bounds.
            UpdateAABB(GlobalAABB);
            Entity::UpdateAABB(RecursiveAABB);
            UpdateOctreeNode(false);
        }
    }

    Vec3 Camera::Project(const Vec3& point)
    {
        Vec3 p = TransformPoint(point, nullptr, this);
        iVec2 size = GetBufferSize();
        float w = float(size.x), h = float(size.y);
        if (projectionmode == Perspective)
        {
            float t = fovtangent;
            // (w / 2) / (w / h) is h / 2, so both axes scale by half the height and pixels stay
            // square. With an 800 by 600 buffer and t = 1, the camera-space point (1, 1, 2) lands
            // on (550, 150). Y is subtracted because pixel rows run downwards. Depth is returned
            // unchanged, so a negative z tells the caller that the point is behind the camera.
            return Vec3(w / 2 + (p.x / p.z) * (w / 2) / (w / h) / t, h / 2 - (p.y / p.z) * (h / 2) / t, p.z);
        }
        // There is no division by depth: size on screen depends on zoom alone.
        if (projectionmode == Orthographic) return Vec3(p.x * zoom + w / 2, -p.y * zoom + h / 2, p.z);
        return p;
    }

    Vec3 Camera::UnProject(const Vec3& s)
    {
        iVec2 size = GetBufferSize();
        float w = float(size.x), h = float(size.y);
        // Undoes the scaling in Project, in units of half the buffer's height: x = 550 of 800 by
        // 600 gives 0.5, and y = 150 gives v = -0.5.
        float u = ((s.x - w / 2) / w) * 2 * (w / h);
        float v = ((s.y - h / 2) / h) * 2;
        Vec3 local(u, v, s.z);
        // s.z is a camera-space depth, not a distance along the ray. Continuing the example, depth
        // 2 with fovtangent 1 gives back (1, 1, 2).
        if (projectionmode == Perspective) local = Vec3(u * s.z * fovtangent, -v * s.z * fovtangent, s.z);
        else if (projectionmode == Orthographic) local = Vec3(u * h / 2 / zoom, -v * h / 2 / zoom, s.z);
        return TransformPoint(local, this, nullptr);
    }

    bool Camera::CullsEntity(Entity* entity)
    {
        // Nothing to draw is as good as outside the view.
        if (!entity) return true;
        ++culltests;
        // Distances are measured from the reference camera while the volume is this one's own, so
        // a shadow stage can drop casters by their distance from the camera the light follows.
        Camera* reference = GetReferenceCamera();
        // The box is refreshed only when a change has marked it, so that entities which stay still
        // cost nothing here.
        if (entity->recursiveaabbdirty) entity->UpdateAABB(RecursiveAABB);
        const AABB& box = entity->recursiveaabb;
        // The box test starts with the bounding sphere's own test.
        if (!volume->IntersectsAABB(box)) return true;
        // The distance limits apply only under a perspective reference; with an orthographic one
        // the volume alone decides.
        if (reference->projectionmode == Perspective)
        {
            float d = reference->GetPosition(true).DistanceToPoint(box.center);
            int viewrange = entity->viewrange;
            if (viewrange == MaxViewRange)
            {
                // The radius keeps an entity until its whole bounding sphere is past the far
                // range: with range.y 1000 and radius 5 it is dropped beyond 1005.
                if (d > range.y + box.radius) return true;
            }
            else if (viewrange != InfiniteViewRange && viewrange >= NearViewRange && viewrange <= FarViewRange)
            {
                if (world && d > world->viewrangedistances[viewrange]) return true;
            }
        }
        // The occlusion test comes last, after the tests on boxes and distances have removed what
        // they can, and lights never use it.
        if (islight || !occlusioncullingmode) return false;
        return entity->TestOcclusion(this, false);
    }

    void Camera::DrawBatches()
    {
        for (Batch* batch : batches)
        {
            batch->Draw(this, 0);
            batchesdrawn += 1;
            // The count has to be read before Reset, which forgets the batch's instances.
            instancesdrawn += batch->count;
            batch->Reset();
        }
        batches.clear();
    }

    void Camera::DropCollected()
    {
        // Reset has to come before the clear, because the list is how this camera finds the
        // batches that hold its instances.
        for (Batch* batch : batches) batch->Reset();
        batches.clear();
        sortedentities.clear();
        decals.clear();
        visiblepointlights.clear();
        visiblespotlights.clear();
    }

    void Camera::AddSurfaceInstance(Surface* surface, const Mat4& matrix, const Vec4& color, Entity* entity, bool now)
    {
        // Lights use the second batch, which keeps shadow casters apart from what cameras collect
        // for the same surface.
        if (Batch* batch = surface->batches[islight ? 1 : 0])
        {
            // Batches keep instance colours as vertex colours are kept: red, green and blue inverted.
            Vec4 stored(1 - color.x, 1 - color.y, 1 - color.z, color.w);
            // A colour of (1, 0.25, 0, 1) is stored as (0, 0.75, 1, 1); alpha is kept as given.
            if (now) batch->DrawNow(this, matrix, stored, entity);
            else batch->Add(this, matrix, stored, entity);
            // Nothing is counted on this path: DrawBatches adds queued instances to the statistics
            // when it draws them.
            return;
        }
        // Surfaces without batches (no drawing driver) are only counted.
        ++instancesdrawn;
        polygoncount += surface->CountTriangles();
    }

    void Camera::DrawSortedEntities()
    {
        if (sortedentities.empty()) return;
        // The stable sort keeps entries at equal distance in the order they were queued: distances
        // 5, 9, 5 draw as 9, then the first 5, then the second.
        std::stable_sort(sortedentities.begin(), sortedentities.end(),
                         [](const SortedEntity& a, const SortedEntity& b) { return a.distance > b.distance; });
        // Drawing may queue more entries; draw the ones gathered so far.
        std::vector<SortedEntity> list;
        // Drawing from the member itself would break the loop, since an entry queued during a Draw
        // can reallocate the vector.
        list.swap(sortedentities);
        for (const SortedEntity& entry : list) entry.entity->Draw(this, false, true);
        // Entries queued by the draws above are dropped here, not carried into the next frame.
        sortedentities.clear();
    }

    void Camera::DrawVisibleEntities() { ForEachVisibleEntity(DrawEntity, nullptr); }

    void Camera::ForEachVisibleEntity(void (*callback)(Camera*, Entity*, void*), void* extra)
    {
        if (world) world->ForEachVisibleEntity(this, callback, extra);
    }

    void Camera::UpdateOcclusionQueries()
    {
        std::vector<OcclusionQuery*> list;
        // The swap empties the waiting list first, so a query queued while this loop runs is kept
        // for the next call. Only group 0 is issued; group 1 is left untouched.
        list.swap(occlusionqueries[0]);
        for (OcclusionQuery* query : list)
        {
            query->Begin();
            DrawBox(query->box, false);
            query->End();
        }
        occlusionqueriesrun = int(list.size());
    }

    void Camera::DrawBox(const AABB&, bool) {}

    void Camera::DrawNavMesh()
    {
        NavMesh* mesh = world ? world->navmesh : nullptr;
        if (!mesh) return;
        Material* material = nullptr;
        for (int x = 0; x < NavMesh::TilesPerSide; ++x)
        {
            for (int z = 0; z < NavMesh::TilesPerSide; ++z)
            {
                NavTile* tile = mesh->tiles[x][z];
                if (!tile) continue;
                for (Surface* surface : tile->GetDebugSurfaces())
                {
                    // Tiles are not culled as a whole; each debug surface is tested by its own
                    // box.
                    if (!volume->IntersectsAABB(surface->GetAABB())) continue;
                    // The debug material comes with the first draw: a mesh that no camera shows
                    // (a server's, one built before any window) loads no material or shader.
                    if (!surface->GetMaterial())
                    {
                        // Once found, the material is shared by the remaining surfaces of this
                        // call.
                        if (!material) material = mesh->GetDebugMaterial();
                        if (material) surface->SetMaterial(material);
                    }
                    Vec4 color(1, 1, 1, 1);
                    if (surface->drawmode == Surface::Lines) color = Vec4(0, 0, 0, 1);
                    else if (Material* own = surface->GetMaterial()) color = own->GetColor(0);
                    // The identity matrix fits because the debug surfaces are already in world
                    // coordinates. No entity stands behind them, and they are queued, not drawn at
                    // once.
                    AddSurfaceInstance(surface, Mat4(), color, nullptr, false);
                }
            }
        }
    }

    void Camera::SetGrid(int size, float spacing)
    {
        gridsize = size;
        gridscale = spacing;
    }

    void Camera::DrawGrid() {}

    void Camera::CopySettingsTo(Camera* target, bool copy)
    {
        target->clearcolor = clearcolor;
        target->clearmode = clearmode;
        target->SetRange(range.x, range.y);
        target->fovtangent = fovtangent;
        target->projectionmatrix = projectionmatrix;
        // The texture is shared, and the target takes its own reference on it. Without a render
        // target here, the target keeps the one it has.
        if (rendertarget) target->SetRenderTarget(rendertarget);
        CopyTo(target, copy ? 1 : 0);
    }

    Entity* Camera::CopyInto(Camera* made, bool copy, bool recursive, bool callstart)
    {
        if (!made) return nullptr;
        MakerHold hold;
        Held<Camera> held(made);
        CopySettingsTo(made, copy);
        // Kids and "Start" come after the settings, so a script that starts on the new camera
        // finds it already set up.
        return hold.Result(CopyKidsAndStart(held.Give(), copy ? 1 : 0, recursive, callstart));
    }

    Entity* Camera::Copy(bool recursive, bool callstart)
    {
        // The camera's own driver comes first, so that the copy is of the same kind; the current
        // driver serves a camera that has none.
        GraphicsDriver* maker = graphicsdriver ? graphicsdriver : GraphicsDriver::GetCurrent();
        return CopyInto(maker->CreateCamera(), true, recursive, callstart);
    }

    Entity* Camera::Instance(bool recursive, bool callstart)
    {
        GraphicsDriver* maker = graphicsdriver ? graphicsdriver : GraphicsDriver::GetCurrent();
        // Differs from Copy only in the false, which reaches CopyTo and CopyKidsAndStart as 0
        // instead of 1.
        return CopyInto(maker->CreateCamera(), false, recursive, callstart);
    }

    bool Camera::Pick(int x, int y, PickInfo& pick, float radius, bool closest, int collisiontype)
    {
        if (!world) return false;
        // Both ends use the same pixel at the near and far depths, so they lie on one line of
        // sight. In an 800 by 600 buffer, pixel (400, 300) runs along the view axis. The
        // coordinates must belong to the buffer that is current during the call.
        Vec3 p0 = UnProject(Vec3(float(x), float(y), range.x));
        Vec3 p1 = UnProject(Vec3(float(x), float(y), range.y));
        return world->Pick(p0, p1, pick, radius, closest, collisiontype);
    }

    void Camera::Render(Object*) { ++frame; }

    void Camera::SetSkybox(Asset* asset)
    {
        if (!asset)
        {
            if (skybox) skybox->Release();
            skybox = nullptr;
            return;
        }
        int kind = asset->GetClass();
        // An asset of another class leaves the present skybox in place; only null clears it.
        if (kind != TextureClass && kind != MaterialClass) return;
        // Setting the same asset again has to stop here: releasing it first could drop its last
        // reference before AddRef runs.
        if (asset == skybox) return;
        if (skybox) skybox->Release();
        skybox = asset;
        skybox->AddRef();
    }

    bool Camera::SetSkybox(const std::string& path, uint64_t source)
    {
        // Lower case lets "SKY.TEX" load just like "sky.tex".
        std::string extension = String::Lower(FileSystem::ExtractExt(path));
        Asset* asset = nullptr;
        if (extension == "tex")
        {
            asset = Texture::Load(path, 0, source);
        }
        else if (extension == "mat")
        {
            asset = Material::Load(path, 0, source);
        }
        else
        {
            // An empty path clears the skybox on purpose; any other names a file no loader reads.
            if (!path.empty())
                System::Print("Error: Failed to load skybox \"" + path +
                              "\": a skybox is a \".tex\" texture or a \".mat\" material.");
            SetSkybox(static_cast<Asset*>(nullptr));
            return false;
        }
        // A failed load clears the sky, as a file of another kind does.
        SetSkybox(asset);
        if (!asset) return false;
        // SetSkybox took its own reference, so the one that came with the load is given back,
        // leaving the camera's alone.
        asset->Release();
        return true;
    }

    Asset* Camera::GetSkybox() { return skybox; }

    bool Camera::SetRenderTarget(Texture* texture)
    {
        // Returning early also protects the release below, which comes before the AddRef and
        // relies on the two textures being different.
        if (texture == rendertarget) return true;
        // Any other format is allocated anew as RGBA at the texture's own size, so what it held
        // before cannot be relied on.
        if (texture && texture->format != Texture::RGBA && texture->format != Texture::RGB)
            texture->Allocate(texture->GetWidth(), texture->GetHeight(), Texture::RGBA, 2, 1, 0);
        if (rendertarget) rendertarget->Release();
        rendertarget = texture;
        if (rendertarget) rendertarget->AddRef();
        // A new target renders in the next frame, before anything can have shown it.
        if (rendertarget && world) rendertarget->frameused = world->frame;
        // Making and attaching may switch buffers; the caller's stays current, after a failure too.
        Buffer* previous = Buffer::GetCurrent();
        SetBack back([previous] {
            if (Buffer::GetCurrent() != previous) Buffer::SetCurrent(previous);
        });
        if (texture)
        {
            // One buffer serves every later target: only its colour texture is exchanged, until a
            // null target releases it.
            if (!rendertargetbuffer) rendertargetbuffer = Buffer::Create(64, 64, 1, false, 0);
            if (rendertargetbuffer) rendertargetbuffer->SetColorTexture(texture, 0);
        }
        else if (rendertargetbuffer)
        {
            rendertargetbuffer->Release();
            rendertargetbuffer = nullptr;
        }
        return true;
    }

    Texture* Camera::GetRenderTarget() { return rendertarget; }

    Camera* Camera::Create(Entity* parent)
    {
        Held<Camera> camera(GraphicsDriver::GetCurrent()->CreateCamera());
        if (parent) camera->SetParent(parent, true);
        return camera.Give();
    }

    void Camera::SetGBuffer(Buffer* buffer)
    {
        if (buffer == gbuffer) return;
        // The new reference is taken before the old one is dropped, so an object that lives only
        // through the old buffer cannot vanish in between.
        if (buffer) buffer->AddRef();
        if (gbuffer) gbuffer->Release();
        gbuffer = buffer;
    }

    void Camera::ReleaseBuffers()
    {
        SetGBuffer(nullptr);
        // The loop takes references to the pointers so that the array entries themselves become
        // null, and a second call releases nothing twice.
        for (Buffer*& buffer : posteffectbuffers)
        {
            if (buffer) buffer->Release();
            buffer = nullptr;
        }
    }

    void Camera::UpdateBuffers(int width, int height)
    {
        litbuffers = lightingmode == 1;
        if (gbuffer)
        {
            Texture* color = gbuffer->GetColorTexture(0);
            int samples = color ? color->GetMultisampleMode() : 0;
            // Modes 0 and 1 both mean no multisampling and compare as 0; mode 4 against a buffer
            // with 0 samples forces a rebuild. ReleaseBuffers also drops the post-effect buffers,
            // which are made again below if still needed.
            if (samples != (multisamplemode > 1 ? multisamplemode : 0) || !litbuffers || gbuffer->GetWidth() != width || gbuffer->GetHeight() != height)
                ReleaseBuffers();
        }
        int effects = int(posteffects.size());
        bool water = drawwater && world && world->graphicsquality > 0;
        // Each effect reads one buffer and draws into another, the last one into the output, so
        // two buffers serve any number of effects. Water counts as one more stage: water alone or
        // one effect needs the first buffer, and one effect with water, or two effects, needs
        // both.
        bool needed[2] = {litbuffers && (effects >= 1 || water), litbuffers && (effects >= 2 || (effects == 1 && water))};
        // The new buffer is assigned directly because the reference it is created with becomes the
        // camera's; SetGBuffer would add a second one.
        if (litbuffers && !gbuffer)
        {
            // One sample per pixel is a plain buffer, which the light passes sample as textures.
            gbuffer = Buffer::Create(width, height, 3, true, multisamplemode > 1 ? multisamplemode : 0);
        }
        else if (!litbuffers)
        {
            SetGBuffer(nullptr);
        }
        for (int i = 0; i < 2; ++i)
        {
            Buffer*& buffer = posteffectbuffers[i];
            // A buffer that is still needed and still fits is kept, so calling this each frame at
            // a steady size allocates nothing.
            if (buffer && (!needed[i] || buffer->GetWidth() != width || buffer->GetHeight() != height))
            {
                buffer->Release();
                buffer = nullptr;
            }
            if (needed[i] && !buffer) buffer = Buffer::Create(width, height, 1, true, 0);
        }
    }
}
