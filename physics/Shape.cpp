// Shapes: the factories that scripts call, loading with the driver's cache, and the shape file's
// reader and writer.
#include "physics/Shape.h"

#include "core/FileSystem.h"
#include "core/Held.h"
#include "core/Stream.h"
#include "core/System.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "physics/PhysicsDriver.h"

#include <cmath>
#include <utility>

namespace Morvantis
{
    namespace
    {
        // Between two points of a position array, as Vec3::Length measures it.
        float Distance(const float* a, const float* b)
        {
            float x = b[0] - a[0], y = b[1] - a[1], z = b[2] - a[2];
            return std::sqrt(x * x + y * y + z * z);
        }
    }

    Shape::Shape() {}

    Shape::~Shape()
    {
        // GetDebugModel leaves one reference in each filled slot, and it is given back here. A
        // caller that wants a debug surface to outlive the shape needs a reference of its own.
        for (Surface*& surface : debugsurfaces)
        {
            if (surface) surface->Release();
            surface = nullptr;
        }
    }

    // The debug surfaces are drawn from the polygons, so they go with the old contents and
    // GetDebugModel builds new ones on demand. This base part leaves position, rotation, size and
    // bounds as they were.
    void Shape::Reset()
    {
        kind = Empty;
        for (Surface*& surface : debugsurfaces)
        {
            if (surface) surface->Release();
            surface = nullptr;
        }
    }

    bool Shape::Reload(int)
    {
        // A shape with no path, such as one not made by Load, is refused before Reset, so its
        // contents survive the call. A file that cannot be opened is noticed only after Reset, and
        // the shape is then left empty.
        if (path.empty()) return false;
        Reset();
        Held<Stream> stream(FileSystem::OpenAsset(path, sourceid));
        if (!stream)
        {
            System::Print("Error: Failed to read file \"" + path + "\".");
            return false;
        }
        bool ok = Read(stream);
        return ok;
    }

    bool Shape::Read(Stream* stream)
    {
        // Reset runs here too because Read can be handed a stream directly, without passing
        // through Reload.
        Reset();
        // Load sets the owner before it calls Reload, so a cached shape is built by the driver
        // that caches it. A shape without an owner falls back to the current driver.
        PhysicsDriver* driver = owner ? static_cast<PhysicsDriver*>(owner) : PhysicsDriver::GetCurrent();
        if (stream->ReadString() != "PHY")
        {
            System::Print("Error: Shape file header not found.");
            return false;
        }
        if (stream->ReadInt() != 2)
        {
            System::Print("Error: Unsupported shape file version.");
            return false;
        }
        // Every count is checked against the bytes left before anything is allocated.
        auto left = [stream]() { return stream->GetSize() - stream->GetPos(); };
        // Entries read before the bad one may already have added collisions, so the shape is reset
        // rather than left half built. It returns false so that a check can end with "return
        // fail()".
        auto fail = [this]() {
            System::Print("Error: Shape file is truncated or corrupt.");
            Reset();
            return false;
        };
        int count = stream->ReadInt();
        // Each entry has at least its four-byte code, which bounds the count: 1000 entries with
        // 100 bytes left ask for 4000 and fail. The product is taken in 64 bits because a large
        // count times four would overflow an int.
        if (count < 0 || int64_t(count) * 4 > left()) return fail();
        for (int e = 0; e < count; ++e)
        {
            if (left() < 4) return fail();
            int code = stream->ReadInt();
            // Each entry overwrites the kind, so a file of several entries ends with the kind of
            // its last one.
            kind = code;
            if (code >= BoxKind && code <= SphereKind)
            {
                // Nine floats of four bytes make the 36: position, rotation and size, in the order
                // Write stores them.
                if (left() < 36) return fail();
                float f[9];
                for (float& value : f) value = stream->ReadFloat();
                driver->AddPrimitiveCollision(this, code, Vec3(f[0], f[1], f[2]), Vec3(f[3], f[4], f[5]), Vec3(f[6], f[7], f[8]));
            }
            else if (code == ConvexHullKind)
            {
                int n = stream->ReadInt();
                // A point is three floats, 12 bytes, so 10 points need 120 bytes to be left. This
                // check must come before the vector is sized from n.
                if (n < 0 || int64_t(n) * 12 > left()) return fail();
                std::vector<float> points(size_t(n) * 3);
                for (float& value : points) value = stream->ReadFloat();
                driver->CreateConvexHullFromPoints(points, this);
                // Set again after the driver has worked on the shape, so that the kind is the
                // hull's whatever the call did to it.
                kind = ConvexHullKind;
            }
            else if (code == PolyMeshKind)
            {
                int vertexcount = stream->ReadInt();
                int trianglecount = stream->ReadInt();
                // A vertex is three floats and a triangle three ints, 12 bytes each: 8 vertices
                // and 12 triangles need 96 + 144 = 240 bytes. Both counts are tested for a
                // negative value first, since one could otherwise offset the other in the sum.
                if (vertexcount < 0 || trianglecount < 0 || int64_t(vertexcount) * 12 + int64_t(trianglecount) * 12 > left())
                    return fail();
                // Both arrays come in one read each; the triangles are then filtered in place.
                std::vector<float> positions(size_t(vertexcount) * 3);
                if (!positions.empty()) stream->Read(positions.data(), int(positions.size() * sizeof(float)));
                std::vector<int> triangles(size_t(trianglecount) * 3);
                if (!triangles.empty()) stream->Read(triangles.data(), int(triangles.size() * sizeof(int)));
                // Counts ints, not triangles, and marks where the next good triangle goes. It
                // never passes t, so only entries already read are overwritten: if the second of
                // three triangles is dropped, the third moves from 6..8 to 3..5.
                size_t kept = 0;
                for (size_t t = 0; t < triangles.size(); t += 3)
                {
                    int a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
                    if (a == b || b == c || c == a) continue;
                    // Corners past the vertices read are skipped, as degenerate ones are.
                    if (a < 0 || b < 0 || c < 0 || a >= vertexcount || b >= vertexcount || c >= vertexcount) continue;
                    const float* p0 = &positions[size_t(a) * 3];
                    const float* p1 = &positions[size_t(b) * 3];
                    const float* p2 = &positions[size_t(c) * 3];
                    float d01 = Distance(p0, p1), d12 = Distance(p1, p2), d20 = Distance(p2, p0);
                    // Heron's formula: s is half the perimeter, and the area is the root of s
                    // times its difference from each side. Sides 3, 4 and 5 give s = 6 and a root
                    // of 6 * 3 * 2 * 1 = 36, so the area is 6.
                    float s = (d01 + d12 + d20) * 0.5f;
                    double area = std::sqrt(double(s * (s - d01) * (s - d12) * (s - d20)));
                    // Written as a negated "greater than" so that NaN is dropped too: for a
                    // sliver, rounding can make the product negative and its root NaN. Legs of 0.1
                    // at a right angle give 0.005 and are skipped; legs of 0.2 give 0.02 and stay.
                    if (!(area > 0.01)) continue;
                    triangles[kept] = a;
                    triangles[kept + 1] = b;
                    triangles[kept + 2] = c;
                    kept += 3;
                }
                // Cuts off the stale tail behind the kept triangles. The positions are not
                // compacted, so the kept indices still fit them without renumbering.
                triangles.resize(kept);
                // Both arrays are moved from and must not be used after this call. When no
                // triangle is left the driver is not called, yet the shape still becomes a mesh.
                if (!triangles.empty()) driver->CreatePolyMeshFromArrays(std::move(positions), std::move(triangles), this);
                kind = PolyMeshKind;
            }
        }
        // Runs once, after the last entry is in; a failed read returns earlier and does not reach
        // it.
        Update();
        return true;
    }

    // The header declares this pure virtual, so a derived class must override it, and its override
    // can call Shape::Write for this shared body.
    bool Shape::Write(Stream* stream)
    {
        // Placements come from their owner at run time: nothing a file can carry.
        if (kind == InstancedKind) return false;
        // The tag and the version must match what Read compares them with, in this order.
        stream->WriteString("PHY");
        stream->WriteInt(2);
        switch (kind)
        {
        case BoxKind:
        case CylinderKind:
        case ConeKind:
        case SphereKind:
            stream->WriteInt(1);
            stream->WriteInt(kind);
            for (const Vec3* v : {&position, &rotation, &size})
            {
                stream->WriteFloat(v->x);
                stream->WriteFloat(v->y);
                stream->WriteFloat(v->z);
            }
            break;
        case ConvexHullKind:
        {
            std::vector<std::vector<float>> hulls = GetHullPoints();
            // One entry per hull, so a shape of three hulls writes the count 3 and then three
            // blocks, each with its own code and point count.
            stream->WriteInt(int(hulls.size()));
            for (const std::vector<float>& points : hulls)
            {
                stream->WriteInt(ConvexHullKind);
                // The points are a flat list of x, y, z: 24 floats are 8 points.
                stream->WriteInt(int(points.size() / 3));
                for (float f : points) stream->WriteFloat(f);
            }
            break;
        }
        case PolyMeshKind:
        {
            // Every triangle is written with its own three corners.
            std::vector<float> corners = GetMeshTriangles();
            // Three floats make a vertex and three vertices a triangle, so 36 floats give 12
            // vertices and 4 triangles. Shared corners are repeated: a box mesh of 12 triangles is
            // written with 36 vertices, not 8.
            int vertexcount = int(corners.size() / 3);
            int count = vertexcount / 3;
            stream->WriteInt(1);
            stream->WriteInt(PolyMeshKind);
            stream->WriteInt(vertexcount);
            stream->WriteInt(count);
            for (float f : corners) stream->WriteFloat(f);
            // With no corner shared, the indices simply count up: 0, 1, 2 for the first triangle,
            // 3, 4, 5 for the next.
            for (int i = 0; i < count * 3; ++i) stream->WriteInt(i);
            break;
        }
        default:
            break;
        }
        return true;
    }

    bool Shape::Save(const std::string& filepath)
    {
        Held<Stream> stream(FileSystem::WriteFile(filepath));
        if (!stream)
        {
            System::Print("Error: Failed to write file \"" + filepath + "\"");
            return false;
        }
        bool written = Write(stream);
        return written;
    }

    // A physics driver must be current before this or the factories below are called, as they pass
    // their arguments straight to it.
    Shape* Shape::Box(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth)
    {
        return PhysicsDriver::GetCurrent()->CreateBoxShape(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::Cylinder(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth)
    {
        return PhysicsDriver::GetCurrent()->CreateCylinderShape(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::Cone(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth)
    {
        return PhysicsDriver::GetCurrent()->CreateConeShape(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::Sphere(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth)
    {
        return PhysicsDriver::GetCurrent()->CreateSphereShape(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::Capsule(float x, float y, float z, float pitch, float yaw, float roll, float width, float height, float depth)
    {
        return PhysicsDriver::GetCurrent()->CreateCapsuleShape(x, y, z, pitch, yaw, roll, width, height, depth);
    }

    Shape* Shape::ConvexHull(Surface* surface) { return PhysicsDriver::GetCurrent()->CreateConvexHullShape(surface); }

    Shape* Shape::PolyMesh(Surface* surface) { return PhysicsDriver::GetCurrent()->CreatePolyMeshShape(surface); }

    Shape* Shape::ConvexDecomposition(Surface* surface)
    {
        return PhysicsDriver::GetCurrent()->CreateConvexDecompositionShape(surface);
    }

    // The caller gets a reference to release whether the shape comes from the cache or is new. The
    // steps are to settle the key, look it up, then create, fill and list the shape.
    Shape* Shape::Load(const std::string& given, int flags, uint64_t source)
    {
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        std::string key = given;
        // An empty path (a script's nil) names no file, not the working folder RealPath makes of it.
        if (source == 0 && !given.empty())
        {
            // The full path becomes the key, so different relative spellings of one file can meet
            // in the cache. With a nonzero source the path is used as given, and the source is
            // part of the lookup.
            key = FileSystem::RealPath(given);
            if (FileSystem::GetFileType(key) == 0) key = FileSystem::CasedPath(key);
        }
        if (key.empty())
        {
            if (!(flags & LoadQuiet)) System::Print("Error: Failed to load shape \"" + given + "\"");
            return nullptr;
        }
        // Unmanaged skips both this lookup and the listing at the end, so the caller gets a shape
        // of its own that later loads will not find.
        if (!(flags & Unmanaged))
        {
            if (Asset* cached = driver->FindAsset(key, source))
            {
                cached->AddRef();
                return static_cast<Shape*>(cached);
            }
        }
        if (!(flags & LoadQuiet))
        {
            if (source == 0) System::Print("Loading shape \"" + key + "\"...");
            else System::Print("Loading shape \"" + key + "\" [" + std::to_string(source) + "]...");
        }
        Shape* shape = driver->CreateShape();
        if (!shape) return nullptr;
        // These must be set before Reload, which opens the file by path and sourceid and whose
        // Read picks the driver from owner.
        shape->path = key;
        shape->sourceid = source;
        shape->owner = driver;
        // With CreateNew a failed read is accepted: the caller gets the empty shape, and it is
        // cached under the key unless Unmanaged is set too.
        if (!shape->Reload(flags) && !(flags & CreateNew))
        {
            if (!(flags & LoadQuiet)) System::Print("Error: Failed to load shape \"" + key + "\"");
            shape->path.clear();
            shape->Release();
            return nullptr;
        }
        if (!(flags & Unmanaged)) driver->AddAsset(shape, key, source);
        return shape;
    }

    namespace
    {
        // What AddPolygon needs besides the corners, passed through the callback's untyped data
        // pointer. It lives on GetDebugModel's stack, which is enough because the walk ends before
        // that method returns.
        struct DebugBuild
        {
            Surface* surface;
            bool lines;
        };

        void AddPolygon(const std::vector<Vec3>& corners, void* data)
        {
            auto* build = static_cast<DebugBuild*>(data);
            Surface* surface = build->surface;
            int count = int(corners.size());
            if (count == 0) return;
            Vec3 normal;
            // One flat normal for the whole polygon, from its first three corners; with fewer than
            // three it stays a default Vec3.
            if (count > 2) normal = (corners[1] - corners[0]).Cross(corners[2] - corners[0]).Normalize();
            // Polygons share no vertices, so each keeps its own normal, and its indices start from
            // the count before its corners were added.
            int first = surface->CountVertices();
            for (const Vec3& p : corners) surface->AddVertex(p.x, p.y, p.z, normal.x, normal.y, normal.z);
            if (!build->lines)
            {
                // A fan around the first corner, which suits convex polygons: a quad starting at
                // vertex 10 gives 10, 11, 12 and 10, 12, 13.
                for (int k = first + 2; k < first + count; ++k) surface->AddTriangle(first, k - 1, k);
                return;
            }
            for (int k = first + 1; k < first + count; ++k)
            {
                surface->AddIndice(k);
                surface->AddIndice(k - 1);
            }
            // Closes the outline from the last corner to the first. A quad at vertex 0 gives the
            // pairs 1-0, 2-1, 3-2 and then 3-0.
            surface->AddIndice(first + count - 1);
            surface->AddIndice(first);
        }
    }

    // Built on the first request and then returned from its slot until Reset clears it. No
    // reference is added for the caller.
    Surface* Shape::GetDebugModel(int index)
    {
        if (index < 0 || index > 1 || kind == HeightfieldKind) return nullptr;
        if (debugsurfaces[index]) return debugsurfaces[index];
        // Held until it is listed: a walk that runs out of memory lets it go.
        Held<Surface> held(Surface::Create());
        Surface* surface = held.Get();
        if (!surface) return nullptr;
        if (PhysicsDriver* driver = PhysicsDriver::GetCurrent())
        {
            // One material serves the debug surfaces of all shapes under this driver and is made
            // on first use. If it cannot be made, the surface goes without one.
            if (!driver->debugmaterial)
            {
                driver->debugmaterial = Material::Create();
                if (driver->debugmaterial) driver->debugmaterial->SetShader("Shaders/Model/Flat/Default.shader");
            }
            if (driver->debugmaterial) surface->SetMaterial(driver->debugmaterial);
        }
        if (index == 1) surface->drawmode = Surface::Lines;
        DebugBuild build = {surface, index == 1};
        // The base ForEachPolygon calls nothing back, so a shape class that does not override it
        // gets an empty surface here.
        ForEachPolygon(AddPolygon, &build);
        surface->UpdateAABB();
        debugsurfaces[index] = held.Give();
        return surface;
    }
}
