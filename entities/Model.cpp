// Models: the surface list, boxes, vertex transforms, drawing through the camera, and the
// primitive builders whose vertex and triangle order scripts rely on.
#include "entities/Model.h"

#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/System.h"
#include "entities/Camera.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "math/Math.h"
#include "render/Blend.h"
#include "render/GraphicsDriver.h"
#include "scene/Map.h"
#include "scene/ModelFactory.h"
#include "scene/World.h"

#include <algorithm>
#include <cmath>

namespace Morvantis
{
    namespace
    {
        // Builds, loads, transforms and draws entities made of a list of surfaces. Loading goes
        // through a factory that reads the file once and hands out instances, with the driver's
        // asset cache in front of it; the primitive builders fill one surface by hand and end in
        // FinishPrimitive, which takes over that surface's box. Edits to vertices are followed by
        // box and octree updates, since culling and shadow casting rely on them. Drawing passes
        // surfaces to the camera at once, or queues the model for a later sorted pass when a
        // material needs ordering.
        const Vec2 NoCoords(0, 0);
        const Vec4 White(1, 1, 1, 1);

        // The sphere's point at azimuth az and polar angle th (degrees).
        Vec3 SpherePoint(float az, float th)
        {
            // The radius is 0.5 and y points to the pole: th 0 gives (0, 0.5, 0), th 180 the
            // bottom pole, and az 90 with th 90 gives (0, 0, 0.5).
            return Vec3(-0.5f * Math::Cos(az) * Math::Sin(th), 0.5f * Math::Cos(th),
                        0.5f * Math::Sin(az) * Math::Sin(th));
        }
    }

    Model::Model()
    {
        classid = ModelClass;
        renderable = true;
        renderablecount = 1;
        pickmode = PolygonPick;
        collisiontype = 1;
        shadowmode = 1;
        shadowcapable = true;
        if (world)
        {
            // The world's list doesn't count the model; the saved position lets the destructor
            // take it out without a search.
            world->models.push_front(this);
            modelentry = world->models.begin();
        }
    }

    Model::~Model()
    {
        for (Surface* surface : surfaces) surface->Release();
        surfaces.clear();
        if (world) world->models.erase(modelentry);
        if (factory) factory->Release();
        factory = nullptr;
    }

    std::string Model::GetClassName() { return "Model"; }

    Model* Model::Create(Entity* parent)
    {
        Held<Model> model(new Model);
        if (parent) model->SetParent(parent, false);
        return model.Give();
    }

    // The list keeps the surface's one reference, which the destructor releases, so callers borrow
    // the returned pointer and must not release it. Null means there is no graphics driver or no
    // surface could be made.
    Surface* Model::AddSurface()
    {
        if (!GraphicsDriver::current)
        {
            System::Print("Graphics driver does not exist.");
            return nullptr;
        }
        Held<Surface> surface(Surface::Create());
        if (!surface) return nullptr;
        surface->ownerclass = ModelClass;
        surfaces.push_back(surface);
        return surface.Give();
    }

    int Model::CountSurfaces() { return int(surfaces.size()); }

    Surface* Model::GetSurface(int index)
    {
        if (index < 0 || index >= CountSurfaces()) Debug::Error("Surface index out of range.");
        return surfaces[index];
    }

    // Compares pointers, not contents, and returns the first match in list order. A null material
    // or texture matches a surface that has none in that place.
    Surface* Model::FindSurface(Material* wanted, Texture* texture)
    {
        for (Surface* surface : surfaces)
        {
            if (surface->material == wanted && surface->textures[0] == texture) return surface;
        }
        return nullptr;
    }

    Model* Model::Load(const std::string& path, int flags, uint64_t source)
    {
        // An empty path (a script's nil) names no file, not the working folder RealPath makes of it.
        if (path.empty())
        {
            System::Print("Error: Failed to load model \"\".");
            return nullptr;
        }
        GraphicsDriver* driver = GraphicsDriver::GetCurrent();
        // A load made while another asset source is active looks there first, so a file can name
        // its neighbours without passing the source along. An explicit source is left as it is.
        if (source == 0 && Asset::currentsource != 0 &&
            FileSystem::GetFileType(path, Asset::currentsource) == FileSystem::File)
            source = Asset::currentsource;
        // Without a source the key is the resolved path, so different spellings of one location
        // share a cache entry; within a source the path is used as given.
        std::string key = source != 0 ? path : FileSystem::RealPath(path);
        if (!(flags & Asset::Unmanaged))
        {
            // The cache is shared by every asset kind: a file loaded as another kind is not a model.
            if (ModelFactory* cached = dynamic_cast<ModelFactory*>(driver->FindAsset(key, source)))
            {
                // Inside a map or prefab load the instance's entities come from that load's budget.
                if (cached->model && !Map::Spend(Map::CountHierarchy(cached->model, Map::maxentities), key))
                    return nullptr;
                // A cache hit gives a new instance, not the cached model itself. If its root isn't
                // a Model, the instance is released and the result is null.
                Entity* instance = cached->Instance();
                if (Model* model = dynamic_cast<Model*>(instance)) return model;
                if (instance) instance->Release();
                return nullptr;
            }
        }
        std::string file = key;
        // The given spelling isn't on disk, so a differently cased name is tried. The key keeps
        // the requested spelling, so that the same request finds the cache entry next time.
        if (source == 0 && FileSystem::GetFileType(file, 0) == 0)
        {
            file = FileSystem::CasedPath(file);
            if (file.empty()) return nullptr;
        }
        ModelFactory* factory = new ModelFactory;
        factory->sourceid = source;
        factory->path = file;
        if (!factory->Reload(flags))
        {
            factory->path.clear();
            factory->Release();
            System::Print("Error: Failed to load model \"" + file + "\".");
            return nullptr;
        }
        // The factory enters the cache before the budget check, so a load refused for its entity
        // count can still leave the parsed file for later ones.
        if (!(flags & Asset::Unmanaged)) driver->AddAsset(factory, key, source);
        if (factory->model && !Map::Spend(Map::CountHierarchy(factory->model, Map::maxentities), key))
        {
            factory->Release();
            return nullptr;
        }
        Entity* instance = factory->Instance();
        // The instances' references alone keep the factory: an empty model lets it go at once.
        factory->Release();
        if (!instance) return nullptr;
        if (Model* model = dynamic_cast<Model*>(instance)) return model;
        System::Print("Error: Failed to load model \"" + file + "\".");
        instance->Release();
        return nullptr;
    }

    // Streams have no path to serve as a key, so nothing is cached here, and the map budget isn't
    // charged.
    Model* Model::LoadFromStream(Stream* stream, int flags)
    {
        if (!GraphicsDriver::current || !stream) return nullptr;
        ModelFactory* factory = new ModelFactory;
        Entity* instance = nullptr;
        // A failed read leaves the instance null, and the factory is released on both outcomes
        // before the result is examined.
        if (factory->ReadChunkTree(stream, flags)) instance = factory->Instance();
        factory->Release();
        if (!instance) return nullptr;
        if (Model* model = dynamic_cast<Model*>(instance)) return model;
        instance->Release();
        return nullptr;
    }

    void Model::CollapseInto(Model* target)
    {
        if (target && target != this)
        {
            // Takes vertices from this model's space to the target's. With plain translations, a
            // vertex at x 1 in a model at x 5 lands at 1 + 5 - 2 = 4 in a target at x 2.
            Mat4 relative = target->mat.Inverse() * mat;
            for (Surface* surface : surfaces)
            {
                // Surfaces merge by material, and just into one without a first texture; if none
                // fits, the target gets a new surface.
                Surface* into = target->FindSurface(surface->material, nullptr);
                if (!into)
                {
                    into = target->AddSurface();
                    if (!into) continue;
                    into->SetMaterial(surface->material);
                }
                surface->Add(into, relative);
            }
        }
        // Without a target the model collapses into itself: its own surfaces stay as they are, and
        // it goes to the base method as the target.
        if (!target) target = this;
        Entity::CollapseInto(target);
        target->UpdateAABB(LocalAABB | GlobalAABB);
    }

    void Model::ApplyScale()
    {
        // The local scale is read before the base method runs and multiplied into the vertices: a
        // scale of (2, 1, 1) moves x 0.5 to 1.
        Vec3 s = GetScale(false);
        for (Surface* surface : surfaces)
        {
            int count = surface->CountVertices();
            for (int v = 0; v < count; ++v) surface->SetVertexPosition(v, surface->GetVertexPosition(v) * s);
        }
        Entity::ApplyScale();
    }

    void Model::Serialize(Stream* stream)
    {
        Entity::Serialize(stream);
        // Deserialize reads in this same order: entity record, surface count, surfaces, kids. A
        // change here must be made there too.
        stream->WriteInt(CountSurfaces());
        for (Surface* surface : surfaces) surface->Serialize(stream);
        SerializeKids(stream);
    }

    void Model::Deserialize(Stream* stream)
    {
        Entity::Deserialize(stream);
        // A negative count skips the loop, and one larger than the data stops when fewer than
        // eight bytes remain.
        int count = stream->ReadInt();
        // A surface record takes at least its two counts.
        for (int n = 0; n < count && stream->GetSize() - stream->GetPos() >= 8; ++n)
        {
            Surface* surface = AddSurface();
            if (!surface) break;
            surface->Deserialize(stream);
            surface->Update(false);
            surface->Upload();
        }
        UpdateAABB(LocalAABB | GlobalAABB);
        DeserializeKids(stream);
    }

    void Model::SetMaterial(Material* newmaterial, bool recursive)
    {
        for (Surface* surface : surfaces) surface->SetMaterial(newmaterial);
        Entity::SetMaterial(newmaterial, recursive);
    }

    void Model::FlipNormals()
    {
        for (Surface* surface : surfaces) surface->FlipNormals();
    }

    void Model::TranslateVertices(float x, float y, float z)
    {
        for (Surface* surface : surfaces) surface->TranslateVertices(x, y, z);
        // The vertices moved while the entity's matrix did not, so no matrix update will refresh
        // the boxes; it has to be done here.
        UpdateAABB(LocalAABB | GlobalAABB);
        UpdateOctreeNode(false);
    }

    void Model::RotateVertices(float pitch, float yaw, float roll)
    {
        for (Surface* surface : surfaces) surface->RotateVertices(pitch, yaw, roll);
        UpdateAABB(LocalAABB | GlobalAABB);
        UpdateOctreeNode(false);
    }

    void Model::ScaleVertices(float x, float y, float z)
    {
        for (Surface* surface : surfaces) surface->ScaleVertices(x, y, z);
        UpdateAABB(LocalAABB | GlobalAABB);
        UpdateOctreeNode(false);
    }

    void Model::UpdateAABB(int flags)
    {
        // The local box is the union of the surface boxes: x from -1 to 1 and from 0 to 3 gives -1
        // to 3. The remaining flags go to the base class.
        if (flags & LocalAABB)
        {
            if (surfaces.empty())
            {
                Entity::UpdateAABB(LocalAABB);
            }
            else
            {
                for (size_t i = 0; i < surfaces.size(); ++i)
                {
                    Surface* surface = surfaces[i];
                    if (surface->boundsdirty) surface->UpdateAABB();
                    // The first surface replaces the old box. Merging into it instead would keep
                    // the box from ever shrinking.
                    if (i == 0)
                    {
                        localaabb = surface->aabb;
                    }
                    else
                    {
                        localaabb.min = Math::Min(localaabb.min, surface->aabb.min);
                        localaabb.max = Math::Max(localaabb.max, surface->aabb.max);
                    }
                }
                // The corners were written directly, so the box must bring its derived values up
                // to date.
                localaabb.Update();
            }
            // Clearing the bit keeps the base class from overwriting the union just made. The
            // other boxes are updated after it.
            flags &= ~LocalAABB;
        }
        if (flags) Entity::UpdateAABB(flags);
    }

    void Model::Draw(Camera* camera, bool recursive, bool sorted)
    {
        if (collapsedfrombrushes && world) ++world->bspnodesdrawn;
        DrawSurfaces(camera, recursive, sorted);
        if (!sorted) Entity::Draw(camera, recursive, sorted);
        else if (recursive) DrawKids(camera, sorted);
    }

    // Runs in two passes. The unsorted pass hands plain surfaces to the camera and queues the
    // model if some material sorts; the sorted pass, started from the camera's list, hands over
    // the sorting surfaces alone. Without that split a surface would be drawn in both.
    void Model::DrawSurfaces(Camera* camera, bool, bool sorted)
    {
        cameradrawframes[camera] = camera->frame;
        bool queued = false;
        for (Surface* surface : surfaces)
        {
            Material* surfacematerial = surface->material;
            int index = camera->colormode == 2 ? 2 : 0;
            if (surfacematerial && surfacematerial->alwaysuseshader) index = 0;
            Vec4 c = color[index];
            float i = intensity[index];
            // Intensity scales red, green and blue but not alpha: (1, 0.5, 0, 1) at intensity 2
            // becomes (2, 1, 0, 1).
            Vec4 drawcolor(c.x * i, c.y * i, c.z * i, c.w);
            if (surfacematerial && surfacematerial->blendmode == Blend::Invisible && !camera->drawinvisible) continue;
            bool sorts = surfacematerial && surfacematerial->GetSortMode();
            if (!sorted)
            {
                // Lights skip the queue: for them a sorting surface is added right away like the
                // others.
                if (sorts && !camera->islight)
                {
                    // One entry per call is enough, because the sorted pass walks the whole
                    // surface list again. Three sorting surfaces queued separately would be added
                    // nine times instead of three.
                    if (!queued)
                    {
                        queued = true;
                        // The distance runs to the centre of the model's box, so its sorting
                        // surfaces share one place in the order.
                        float distance = camera->GetPosition(true).DistanceToPoint(aabb.center);
                        camera->sortedentities.push_back({this, surface, distance});
                    }
                    continue;
                }
                camera->AddSurfaceInstance(surface, mat, drawcolor, this, false);
            }
            else if (sorts)
            {
                camera->AddSurfaceInstance(surface, mat, drawcolor, this, true);
            }
        }
    }

    // Needs surface 0 to exist with a current box, so the builders call it last. The recursive box
    // is merely marked stale and is worked out when needed.
    void Model::FinishPrimitive()
    {
        Surface* surface = surfaces[0];
        localaabb = surface->aabb;
        aabb = surface->aabb;
        recursiveaabbdirty = true;
        UpdateOctreeNode(false);
    }

    Model* Model::Box(Entity* parent) { return Box(1, 1, 1, parent); }

    Model* Model::Box(float size, Entity* parent) { return Box(size, size, size, parent); }

    Model* Model::Box(float width, float height, float depth, Entity* parent)
    {
        Held<Model> model(Create(parent));
        Surface* surface = model->AddSurface();
        // Half sizes, since the box is centred on its origin: a width of 2 spans x from -1 to 1.
        float x = width / 2, y = height / 2, z = depth / 2;
        struct FaceRow
        {
            Vec3 normal;
            Vec3 corners[4];
            bool reversed;      // triangles (c2, c1, c0), (c3, c2, c0) instead of (c0, c1, c2), (c0, c2, c3)
        };
        // Corners aren't shared between faces, because each face needs its own normal and
        // coordinates: 6 * 4 = 24 vertices and 12 triangles.
        const FaceRow faces[6] = {
            {Vec3(0, 0, -1), {Vec3(-x, -y, -z), Vec3(-x, y, -z), Vec3(x, y, -z), Vec3(x, -y, -z)}, false},
            {Vec3(0, 0, 1), {Vec3(-x, -y, z), Vec3(-x, y, z), Vec3(x, y, z), Vec3(x, -y, z)}, true},
            {Vec3(-1, 0, 0), {Vec3(-x, -y, -z), Vec3(-x, y, -z), Vec3(-x, y, z), Vec3(-x, -y, z)}, true},
            {Vec3(1, 0, 0), {Vec3(x, -y, -z), Vec3(x, y, -z), Vec3(x, y, z), Vec3(x, -y, z)}, false},
            {Vec3(0, -1, 0), {Vec3(-x, -y, -z), Vec3(-x, -y, z), Vec3(x, -y, z), Vec3(x, -y, -z)}, true},
            {Vec3(0, 1, 0), {Vec3(-x, y, -z), Vec3(-x, y, z), Vec3(x, y, z), Vec3(x, y, -z)}, false},
        };
        // The corners run bottom, top, top, bottom on the upright faces, so v is 1 at the lower
        // edge and 0 at the upper.
        const Vec2 coords[4] = {Vec2(0, 1), Vec2(0, 0), Vec2(1, 0), Vec2(1, 1)};
        for (const FaceRow& face : faces)
        {
            int c[4];
            for (int k = 0; k < 4; ++k) c[k] = surface->AddVertex(face.corners[k], face.normal, coords[k], NoCoords, White);
            // Opposite faces list their corners in the same sweep, so one of the two must be wound
            // backwards for both to face outwards.
            if (face.reversed)
            {
                surface->AddTriangle(c[2], c[1], c[0]);
                surface->AddTriangle(c[3], c[2], c[0]);
            }
            else
            {
                surface->AddTriangle(c[0], c[1], c[2]);
                surface->AddTriangle(c[0], c[2], c[3]);
            }
        }
        surface->UpdateTangentsAndBinormals();
        surface->Update(false);
        surface->Upload();
        model->FinishPrimitive();
        return model.Give();
    }

    Model* Model::Cylinder(int sides, Entity* parent)
    {
        if (sides < 3) return nullptr;
        // Four vertices a side: one for each cap and two for the wall. The product is taken in 64
        // bits, as a large side count would overflow an int.
        if (!Surface::FitsPrimitive(int64_t(sides) * 4, "Model:Cylinder")) return nullptr;
        Held<Model> model(Create(parent));
        Surface* surface = model->AddSurface();
        int n = sides;
        // Degrees around the axis: with 4 sides, i = 1 gives 90.
        auto angle = [n](int i) { return float(i) / float(n) * 360; };
        for (int i = 0; i < n; ++i)
        {
            float a = angle(i);
            surface->AddVertex(Vec3(0.5f * Math::Cos(a), -0.5f, 0.5f * Math::Sin(a)), Vec3(0, -1, 0), NoCoords, NoCoords, White);
            // The bottom cap is a fan around vertex 0. At i = 1 the triangle is (1, 0, 0), which
            // has no area but still takes a place in the triangle order; i = 2 gives (2, 0, 1).
            if (i >= 1) surface->AddTriangle(i, 0, i - 1);
        }
        for (int j = 0; j < n; ++j)
        {
            float a = angle(j);
            surface->AddVertex(Vec3(0.5f * Math::Cos(a), 0.5f, 0.5f * Math::Sin(a)), Vec3(0, 1, 0), NoCoords, NoCoords, White);
            // The top cap's vertices start at n, and its fan is wound the other way so that it
            // faces up.
            if (j >= 1) surface->AddTriangle(n + j, n + j - 1, n);
        }
        // The wall repeats both rims with outward normals, starting at index 2n. Vertices
        // alternate top and bottom, and b holds the latest bottom one.
        int c = 2 * n, b = 0;
        for (int k = 0; k < n; ++k)
        {
            float a = angle(k);
            Vec3 ring(0.5f * Math::Cos(a), 0, 0.5f * Math::Sin(a));
            surface->AddVertex(Vec3(ring.x, 0.5f, ring.z), ring, NoCoords, NoCoords, White);
            b = surface->AddVertex(Vec3(ring.x, -0.5f, ring.z), ring, NoCoords, NoCoords, White);
            if (k >= 1)
            {
                // These two triangles join the previous pair, b - 3 and b - 2, to the current
                // pair, b - 1 and b.
                surface->AddTriangle(b, b - 2, b - 1);
                surface->AddTriangle(b - 3, b - 1, b - 2);
            }
        }
        // Closes the wall from the last pair back to the first. With 4 sides c is 8 and b is 15,
        // giving (8, 9, 15) and (8, 15, 14).
        surface->AddTriangle(c, c + 1, b);
        surface->AddTriangle(c, b, b - 1);
        surface->Update(false);
        surface->Upload();
        model->FinishPrimitive();
        return model.Give();
    }

    Model* Model::Cone(int sides, Entity* parent)
    {
        if (sides < 3) return nullptr;
        if (!Surface::FitsPrimitive((int64_t(sides) + 1) * 3, "Model:Cone")) return nullptr;
        Held<Model> model(Create(parent));
        Surface* surface = model->AddSurface();
        int n = sides;
        // The loop includes i = n, so the rim's start is repeated at 360 degrees and no closing
        // triangles are needed. That is why the size check counts sides + 1.
        for (int i = 0; i <= n; ++i)
        {
            float a = float(i) / float(n) * 360;
            float x = 0.5f * Math::Cos(a), z = 0.5f * Math::Sin(a);
            Vec3 slant = Vec3(2 * x, 1, 2 * z).Normalize();
            // The apex is added again for each step so that it can carry that step's slanted
            // normal.
            surface->AddVertex(Vec3(0, 0.5f, 0), slant, NoCoords, NoCoords, White);
            surface->AddVertex(Vec3(x, -0.5f, z), slant, NoCoords, NoCoords, White);
            surface->AddVertex(Vec3(x, -0.5f, z), Vec3(0, -1, 0), NoCoords, NoCoords, White);
            // Index of this step's base vertex; the apex is r - 2 and the wall's rim vertex r - 1.
            // At i = 2, r is 8 and the triangles are (6, 7, 4) and (8, 2, 5).
            int r = 3 * i + 2;
            if (i >= 1)
            {
                surface->AddTriangle(r - 2, r - 1, r - 4);
                surface->AddTriangle(r, 2, r - 3);
            }
        }
        surface->Update(false);
        surface->Upload();
        model->FinishPrimitive();
        return model.Give();
    }

    Model* Model::Sphere(int sides, Entity* parent)
    {
        if (sides < 2) return nullptr;
        // Six vertices per segment of the caps, four per cell of the bands between them.
        // Counted in doubles: for the largest int the product passes even 64 bits.
        double d = sides;
        // With 3 sides this is 36 for the caps plus 24 for the single band, 60 in total. Two sides
        // have no bands, and their 4 slices take 4 vertices each.
        double vertices = sides == 2 ? 16 : 12 * d + 8 * d * (d - 2);
        // The cap of 1e18 keeps the conversion to a 64-bit integer in range.
        if (!Surface::FitsPrimitive(int64_t(std::min(vertices, 1e18)), "Model:Sphere")) return nullptr;
        Held<Model> model(Create(parent));
        Surface* surface = model->AddSurface();
        int n = sides;
        // One angle serves both directions: 2n slices around and n steps from pole to pole. With 3
        // sides it is 60 degrees.
        const float step = float(360.0 / (2.0 * n));
        const float du = float(1.0 / (2.0 * n));
        const Vec3 top(0, 0.5f, 0), bottom(0, -0.5f, 0), none(0, 0, 0);
        // Normals are left at zero here and filled in once the positions exist.
        auto add = [&](const Vec3& p, float s, float t) { return surface->AddVertex(p, none, Vec2(s, t), NoCoords, White); };
        // Two sides leave a single ring at the equator, so both caps use the same two ring
        // vertices of a slice and there are no bands.
        if (n == 2)
        {
            float az = 90, u = 1;
            for (int k = 0; k < 4; ++k)
            {
                float uc = u - du / 2;
                int p = add(top, uc, 0);
                int q = add(bottom, uc, 1);
                int a = add(SpherePoint(az, 90), u, 0.5f);
                az += step;
                if (az >= 360) az -= 360;
                u -= du;
                int b = add(SpherePoint(az, 90), u, 0.5f);
                surface->AddTriangle(p, a, b);
                surface->AddTriangle(b, a, q);
            }
        }
        else
        {
            const float dv = float(1.0 / n);
            float az = 90, u = 1;
            for (int k = 0; k < 2 * n; ++k)
            {
                // The pole vertex sits midway between the slice's two edges in u, and for that
                // reason each slice has its own pole vertices.
                float uc = u - du / 2;
                int p = add(top, uc, 0);
                int q = add(bottom, uc, 1);
                int a = add(SpherePoint(az, step), u, dv);
                int b = add(SpherePoint(az, 180 - step), u, 1 - dv);
                az += step;
                int c = add(SpherePoint(az, step), u - du, dv);
                int d = add(SpherePoint(az, 180 - step), u - du, 1 - dv);
                u -= du;
                surface->AddTriangle(p, a, c);
                surface->AddTriangle(d, b, q);
            }
            // The bands start again at the first slice, after the caps are complete, which puts
            // the cap triangles first in the order.
            az = 90;
            u = 1;
            for (int k = 0; k < 2 * n; ++k)
            {
                for (int band = 1; band <= n - 2; ++band)
                {
                    // Band 0 and band n - 1 are the caps. With 3 sides band 1 alone remains, from
                    // 60 to 120 degrees and v from 1/3 to 2/3.
                    float th1 = band * step, th2 = (band + 1) * step;
                    int a = add(SpherePoint(az, th1), u, band * dv);
                    int b = add(SpherePoint(az, th2), u, (band + 1) * dv);
                    int c = add(SpherePoint(az + step, th1), u - du, band * dv);
                    int d = add(SpherePoint(az + step, th2), u - du, (band + 1) * dv);
                    surface->AddTriangle(c, a, b);
                    surface->AddTriangle(d, c, b);
                }
                az += step;
                u -= du;
            }
        }
        // The sphere is centred on the origin, so a vertex's normal is its own direction.
        for (int v = 0; v < surface->CountVertices(); ++v)
            surface->SetVertexNormal(v, surface->GetVertexPosition(v).Normalize());
        surface->UpdateTangentsAndBinormals();
        surface->Upload();
        // The box is that of the ideal sphere, whatever the side count. With 3 sides the widest
        // ring has a radius of about 0.433, so measured bounds would be smaller; clearing
        // boundsdirty keeps UpdateAABB from measuring them.
        surface->aabb = AABB(Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f));
        surface->aabb.Update();
        surface->boundsdirty = false;
        model->FinishPrimitive();
        return model.Give();
    }

    void Model::AddKidShape(std::vector<Surface*>& list, Entity* root, bool dynamic, bool recursive)
    {
        // Surfaces go from this model's space through the world into the root's. Without a root
        // the identity leaves them in world space.
        Mat4 from = GetMatrix(true), to = root ? root->GetMatrix(true) : Mat4();
        for (Surface* surface : surfaces)
        {
            if (!surface) continue;
            // A static shape is merged into the list's first surface, and an empty list takes
            // nothing. A dynamic one gets a new surface per model surface, so the pieces stay
            // separate.
            if (!dynamic)
            {
                if (!list.empty()) surface->AppendTo(list.front(), from, to, false);
                continue;
            }
            Surface* piece = Surface::Create();
            if (!piece) continue;
            surface->AppendTo(piece, from, to, false);
            // The new piece's reference goes to the list, so whoever owns the list has to release
            // it.
            list.push_back(piece);
        }
        Entity::AddKidShape(list, root, dynamic, recursive);
    }
}
