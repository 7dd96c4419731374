// Shapes over Bullet collision shapes: primitives with their offset, hulls, triangle meshes and the
// per-scale rebuild for bodies. The shape file's writer is Shape's, from the points and triangles
// given here.
#include "physics/NewtonDynamicsShape.h"

#include "core/Held.h"
#include "core/Room.h"
#include "graphics/Surface.h"
#include "physics/InstanceSource.h"
#include "physics/LibraryMath.h"
#include "scene/PickInfo.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

namespace Morvantis
{
    namespace
    {
        // Margins lie outside a hull's points in Bullet; keep them thin so that shapes keep their size.
        const float HullMargin = 0.005f;

        // Meshes made while this thread defers their search trees, waiting for BuildDeferredMeshTrees.
        thread_local bool defermeshtrees = false;
        thread_local std::vector<btBvhTriangleMeshShape*> deferredmeshes;

        Mat4 OffsetMatrix(const Vec3& position, const Vec3& rotation)
        {
            Mat4 m;
            m.SetEuler(rotation);
            m.t = Vec4(position.x, position.y, position.z, 1);
            return m;
        }

        bool NearOne(const Vec3& scale)
        {
            return std::fabs(double(scale.x) - 1.0) <= 0.01 && std::fabs(double(scale.y) - 1.0) <= 0.01 &&
                   std::fabs(double(scale.z) - 1.0) <= 0.01;
        }

        // A triangle mesh over a position array and a triangle array that it keeps: the library
        // reads them in place, with no copy of its own.
        class MeshArrays : public btTriangleIndexVertexArray
        {
        public:
            std::vector<float> positions;
            std::vector<int> indices;
            btVector3 lo, hi;   // the bounds of the triangles' corners
            MeshArrays(std::vector<float> p, std::vector<int> i) : positions(std::move(p)), indices(std::move(i))
            {
                btIndexedMesh part;
                part.m_numTriangles = int(indices.size() / 3);
                part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
                part.m_triangleIndexStride = 3 * sizeof(int);
                part.m_numVertices = int(positions.size() / 3);
                part.m_vertexBase = reinterpret_cast<const unsigned char*>(positions.data());
                part.m_vertexStride = 3 * sizeof(float);
                part.m_vertexType = PHY_FLOAT;
                addIndexedMesh(part, PHY_INTEGER);
                // Given up front, the bounds spare the mesh shape six passes over every triangle.
                FindBounds();
                setPremadeAabb(lo, hi);
            }

        private:
            // The bounds the library's own pass finds: per axis direction, the corner of greatest
            // dot product (a corner whose product is not a number never wins), (0, 0, 0) if none.
            void FindBounds()
            {
                btScalar best[6];
                btScalar found[6] = {0, 0, 0, 0, 0, 0};
                for (btScalar& b : best) b = -BT_LARGE_FLOAT;
                for (int index : indices)
                {
                    const float* p = &positions[size_t(index) * 3];
                    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
                    {
                        // A finite corner's product along an axis is its coordinate, signed.
                        for (int axis = 0; axis < 3; ++axis)
                        {
                            if (p[axis] > best[axis]) best[axis] = found[axis] = p[axis];
                            if (-p[axis] > best[axis + 3])
                            {
                                best[axis + 3] = -p[axis];
                                found[axis + 3] = p[axis];
                            }
                        }
                        continue;
                    }
                    for (int axis = 0; axis < 6; ++axis)
                    {
                        btScalar d[3] = {0, 0, 0};
                        d[axis % 3] = axis < 3 ? 1 : -1;
                        btScalar dot = p[0] * d[0] + p[1] * d[1] + p[2] * d[2];
                        if (dot > best[axis])
                        {
                            best[axis] = dot;
                            found[axis] = p[axis % 3];
                        }
                    }
                }
                hi = btVector3(found[0], found[1], found[2]);
                lo = btVector3(found[3], found[4], found[5]);
            }
        };

        const MeshArrays* MeshOf(const NewtonDynamicsShape::LibraryCollision& collision)
        {
            // Only meshes carry arrays, and CreateMesh makes all of them.
            return static_cast<const MeshArrays*>(collision.mesh);
        }

        // The bounds of the corners of every mesh triangle; false when there are none.
        bool MeshBounds(const std::vector<NewtonDynamicsShape::LibraryCollision>& collisions, AABB& bounds)
        {
            bool found = false;
            for (const NewtonDynamicsShape::LibraryCollision& collision : collisions)
            {
                const MeshArrays* mesh = MeshOf(collision);
                if (!mesh) continue;
                AABB box(FromLibrary(mesh->lo), FromLibrary(mesh->hi));
                if (found) bounds.Merge(box);
                else bounds = box;
                found = true;
            }
            return found;
        }

        AABB PointBounds(const std::vector<float>& points)
        {
            Vec3 lo(points[0], points[1], points[2]), hi = lo;
            for (size_t i = 0; i + 2 < points.size(); i += 3)
            {
                lo = Vec3(std::min(lo.x, points[i]), std::min(lo.y, points[i + 1]), std::min(lo.z, points[i + 2]));
                hi = Vec3(std::max(hi.x, points[i]), std::max(hi.y, points[i + 1]), std::max(hi.z, points[i + 2]));
            }
            return AABB(lo, hi);
        }
    }

    NewtonDynamicsShape::NewtonDynamicsShape() {}

    NewtonDynamicsShape::~NewtonDynamicsShape() { Reset(); }

    void NewtonDynamicsShape::DeleteCollision(btCollisionShape* shape)
    {
        // Offset primitives are compounds marked as owning their one child.
        if (shape && shape->isCompound() && shape->getUserIndex() == 1)
        {
            auto* compound = static_cast<btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i) delete compound->getChildShape(i);
        }
        delete shape;
    }

    void NewtonDynamicsShape::Destroy(LibraryCollision& collision)
    {
        // A mesh whose tree waits leaves the list by the place it keeps there: the last one takes it.
        if (collision.mesh && !deferredmeshes.empty())
        {
            size_t slot = size_t(collision.shape->getUserIndex2());
            if (slot < deferredmeshes.size() && deferredmeshes[slot] == collision.shape)
            {
                deferredmeshes[slot] = deferredmeshes.back();
                deferredmeshes[slot]->setUserIndex2(int(slot));
                deferredmeshes.pop_back();
            }
        }
        DeleteCollision(collision.shape);
        delete collision.mesh;
        collision = LibraryCollision();
    }

    void NewtonDynamicsShape::Reset()
    {
        for (auto& scaled : scaledcollisions)
        {
            for (auto& entry : scaled.second) Destroy(entry.second);
        }
        scaledcollisions.clear();
        for (LibraryCollision& collision : collisions) Destroy(collision);
        collisions.clear();
        hullpoints.clear();
        trianglecount = 0;
        Shape::Reset();
    }

    Asset* NewtonDynamicsShape::Copy()
    {
        NewtonDynamicsShape* copy = new NewtonDynamicsShape;
        copy->owner = owner;
        copy->kind = kind;
        return copy;
    }

    void NewtonDynamicsShape::Update() { UpdateAABB(); }

    std::vector<float> NewtonDynamicsShape::GetMeshTriangles()
    {
        std::vector<float> corners;
        corners.reserve(size_t(trianglecount) * 9);
        for (const LibraryCollision& collision : collisions)
        {
            const MeshArrays* mesh = MeshOf(collision);
            if (!mesh) continue;
            for (int index : mesh->indices)
            {
                const float* p = &mesh->positions[size_t(index) * 3];
                corners.insert(corners.end(), {p[0], p[1], p[2]});
            }
        }
        return corners;
    }

    void NewtonDynamicsShape::UpdateAABB()
    {
        // Bounds of what the shape holds, without the library's margins.
        AABB meshbounds;
        bool hasmesh = kind == PolyMeshKind && MeshBounds(collisions, meshbounds);
        bool first = true;
        for (size_t i = 0; i < collisions.size(); ++i)
        {
            AABB box;
            if (kind == ConvexHullKind && i < hullpoints.size() && !hullpoints[i].empty())
                box = PointBounds(hullpoints[i]);
            else if (hasmesh)
                box = meshbounds;
            else if (collisions[i].shape)
            {
                btVector3 lo, hi;
                btTransform identity;
                identity.setIdentity();
                collisions[i].shape->getAabb(identity, lo, hi);
                box = AABB(FromLibrary(lo), FromLibrary(hi));
            }
            else
                continue;
            if (first) bounds = box;
            else bounds.Merge(box);
            first = false;
        }
        bounds.Update();
    }

    btCollisionShape* NewtonDynamicsShape::CreatePrimitive(int kind, const Vec3& position, const Vec3& rotation, const Vec3& size)
    {
        btCollisionShape* primitive = nullptr;
        float radius = size.x * 0.5f;
        switch (kind)
        {
        case BoxKind:
            primitive = new btBoxShape(btVector3(std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)) * 0.5f);
            break;
        case CylinderKind:
            primitive = new btCylinderShape(btVector3(std::fabs(radius), std::fabs(size.y) * 0.5f, std::fabs(radius)));
            break;
        case ConeKind:
            primitive = new btConeShape(std::fabs(radius), std::fabs(size.y));
            break;
        case SphereKind:
            primitive = new btSphereShape(std::fabs(radius));
            break;
        case CapsuleKind:
            // The height is the whole length, caps included.
            primitive = new btCapsuleShape(std::fabs(radius), std::max(0.0f, std::fabs(size.y) - 2 * std::fabs(radius)));
            break;
        default:
            return new btEmptyShape;
        }
        if (position == Vec3() && rotation == Vec3()) return primitive;
        // An offset primitive is the one child of a compound.
        btCompoundShape* compound = new btCompoundShape(false, 1);
        compound->addChildShape(ToLibrary(OffsetMatrix(position, rotation)), primitive);
        compound->setUserIndex(1);
        return compound;
    }

    btCollisionShape* NewtonDynamicsShape::CreateHull(const std::vector<float>& points)
    {
        if (points.size() < 12) return nullptr;
        btConvexHullShape* hull = new btConvexHullShape;
        for (size_t i = 0; i + 2 < points.size(); i += 3)
            hull->addPoint(btVector3(points[i], points[i + 1], points[i + 2]), false);
        hull->recalcLocalAabb();
        hull->setMargin(HullMargin);
        // Points on one plane or line hold no volume: no hull.
        btVector3 lo, hi;
        btTransform identity;
        identity.setIdentity();
        hull->getAabb(identity, lo, hi);
        btVector3 extent = hi - lo - btVector3(2, 2, 2) * HullMargin;
        if (extent.x() <= 1e-6f || extent.y() <= 1e-6f || extent.z() <= 1e-6f)
        {
            delete hull;
            return nullptr;
        }
        return hull;
    }

    NewtonDynamicsShape::LibraryCollision NewtonDynamicsShape::CreateMesh(std::vector<float> positions, std::vector<int> indices)
    {
        LibraryCollision collision;
        if (indices.size() < 3) return collision;
        // Each triangle keeps its number as its index in the mesh, which ray hits report.
        // The mesh is held until its shape is listed: a failed allocation on the way loses neither.
        std::unique_ptr<MeshArrays> mesh(new MeshArrays(std::move(positions), std::move(indices)));
        if (defermeshtrees) MakeRoom(deferredmeshes);
        btBvhTriangleMeshShape* shape = new btBvhTriangleMeshShape(mesh.get(), true, !defermeshtrees);
        if (defermeshtrees)
        {
            shape->setUserIndex2(int(deferredmeshes.size()));
            deferredmeshes.push_back(shape);
        }
        collision.mesh = mesh.release();
        collision.shape = shape;
        return collision;
    }

    void NewtonDynamicsShape::DeferMeshTrees() { defermeshtrees = true; }

    void NewtonDynamicsShape::BuildDeferredMeshTrees()
    {
        defermeshtrees = false;
        std::vector<btBvhTriangleMeshShape*> meshes;
        meshes.swap(deferredmeshes);
        if (meshes.empty()) return;
        // Each tree reads only its own mesh, so the trees build side by side. A tree that runs out
        // of memory stops the rest; the failure reaches the caller once every helper has ended.
        std::atomic<size_t> next(0);
        std::atomic<bool> failed(false);
        auto work = [&meshes, &next, &failed]() noexcept {
            try
            {
                for (size_t i = next++; i < meshes.size() && !failed; i = next++) meshes[i]->buildOptimizedBvh();
            }
            catch (...)
            {
                failed = true;
            }
        };
        size_t threads = std::min<size_t>({size_t(std::max(1u, std::thread::hardware_concurrency())), meshes.size(), 8});
        std::vector<std::thread> helpers;
        // Room for every helper first: a thread started is always one the list joins.
        try
        {
            helpers.reserve(threads - 1);
        }
        catch (...)
        {
            threads = 1;
        }
        for (size_t t = 1; t < threads; ++t)
        {
            // Without another thread (none to start) the calling one builds the rest.
            try
            {
                helpers.emplace_back(work);
            }
            catch (...)
            {
                break;
            }
        }
        work();
        for (std::thread& helper : helpers) helper.join();
        if (failed) throw std::bad_alloc();
    }

    void NewtonDynamicsShape::DropDeferredMeshTrees() noexcept
    {
        defermeshtrees = false;
        deferredmeshes.clear();
    }

    btCollisionShape* NewtonDynamicsShape::Build(const Vec3& scale, int index, bool& owned)
    {
        owned = true;
        if (index < 0 || index >= int(collisions.size()) || !collisions[index].shape) return new btEmptyShape;
        switch (kind)
        {
        case BoxKind:
        case CylinderKind:
        case ConeKind:
        case SphereKind:
            // Unscaled bodies share the shape's primitive, as the library's own scenes do: the
            // narrow phase then reads one collision, not one per body. Scaled ones get their own.
            if (NearOne(scale))
            {
                owned = false;
                return collisions[index].shape;
            }
            if (kind == SphereKind) return CreatePrimitive(kind, position * scale, rotation, Vec3(size.x * scale.x, 0, 0));
            return CreatePrimitive(kind, position * scale, rotation, size * scale);
        case CapsuleKind:
            return CreatePrimitive(kind, position, rotation, size);
        case ConvexHullKind:
        case PolyMeshKind:
        {
            owned = false;
            if (NearOne(scale)) return collisions[index].shape;
            LibraryCollision& cached = scaledcollisions[scale][index];
            if (!cached.shape)
            {
                if (kind == ConvexHullKind)
                {
                    std::vector<float> points = index < int(hullpoints.size()) ? hullpoints[index] : std::vector<float>();
                    for (size_t i = 0; i + 2 < points.size(); i += 3)
                    {
                        points[i] *= scale.x;
                        points[i + 1] *= scale.y;
                        points[i + 2] *= scale.z;
                    }
                    cached.shape = CreateHull(points);
                }
                else
                {
                    cached.shape = new btScaledBvhTriangleMeshShape(static_cast<btBvhTriangleMeshShape*>(collisions[index].shape),
                                                                    ToLibrary(scale));
                }
                if (!cached.shape) cached.shape = new btEmptyShape;
            }
            return cached.shape;
        }
        default:
            owned = false;
            return collisions[index].shape;
        }
    }

    namespace
    {
        // The nearest hit of a ray, with the triangle a mesh reports.
        struct RayResult : btCollisionWorld::RayResultCallback
        {
            btVector3 normal;
            int triangle = -1;
            btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
            {
                (void)normalInWorldSpace;
                m_closestHitFraction = result.m_hitFraction;
                m_collisionObject = result.m_collisionObject;
                normal = result.m_hitNormalLocal;
                triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
                return result.m_hitFraction;
            }
        };

        struct SweepResult : btCollisionWorld::ConvexResultCallback
        {
            btVector3 normal, point;
            btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool) override
            {
                if (result.m_hitFraction < m_closestHitFraction)
                {
                    m_closestHitFraction = result.m_hitFraction;
                    normal = result.m_hitNormalLocal;
                    point = result.m_hitPointLocal;
                }
                return m_closestHitFraction;
            }
        };

        // Sweeps a convex collision from p0 to p1 against the target at the identity.
        bool Sweep(const btConvexShape* moving, btCollisionShape* target, const Vec3& p0, const Vec3& p1, PickInfo* pick)
        {
            btCollisionObject object;
            object.setCollisionShape(target);
            btTransform identity, from, to;
            identity.setIdentity();
            from.setIdentity();
            to.setIdentity();
            from.setOrigin(ToLibrary(p0));
            to.setOrigin(ToLibrary(p1));
            SweepResult result;
            btCollisionWorld::objectQuerySingle(moving, from, to, &object, target, identity, result, 0);
            if (!result.hasHit()) return false;
            if (pick)
            {
                pick->position = FromLibrary(result.point);
                pick->normal = FromLibrary(result.normal);
            }
            return true;
        }
    }

    bool NewtonDynamicsShape::RayCast(const Vec3& p0, const Vec3& p1, PickInfo* pick, const Vec3& radius, bool)
    {
        if (collisions.empty() || !collisions[0].shape || kind == InstancedKind) return false;
        const Vec3& a = p0;
        const Vec3& b = p1;
        btCollisionShape* target = collisions[0].shape;
        if (radius == Vec3())
        {
            btCollisionObject object;
            object.setCollisionShape(target);
            btTransform identity, from, to;
            identity.setIdentity();
            from.setIdentity();
            to.setIdentity();
            from.setOrigin(ToLibrary(a));
            to.setOrigin(ToLibrary(b));
            RayResult result;
            btCollisionWorld::rayTestSingle(from, to, &object, target, identity, result);
            if (!result.hasHit()) return false;
            if (pick)
            {
                float t = result.m_closestHitFraction;
                pick->position = p0 * (1 - t) + p1 * t;
                pick->normal = FromLibrary(result.normal.normalized());
                pick->triangle = result.triangle;
            }
            return true;
        }
        btSphereShape sphere(1);
        sphere.setLocalScaling(ToLibrary(radius));
        return Sweep(&sphere, target, a, b, pick);
    }

    bool NewtonDynamicsShape::SweptCollide(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo* pick, bool closest)
    {
        auto* moving = static_cast<NewtonDynamicsShape*>(other);
        if (kind == Empty || kind == InstancedKind || !moving || moving->kind == Empty || moving->kind == PolyMeshKind)
            return false;
        if (collisions.empty() || !collisions[0].shape || moving->collisions.empty()) return false;
        btCollisionShape* shape = moving->collisions[0].shape;
        // Offset primitives sweep as their one child, moved by its offset.
        Vec3 offset;
        if (shape->isCompound())
        {
            auto* compound = static_cast<btCompoundShape*>(shape);
            if (compound->getNumChildShapes() == 0) return false;
            offset = FromLibrary(compound->getChildTransform(0).getOrigin());
            shape = compound->getChildShape(0);
        }
        if (!shape->isConvex()) return false;
        PickInfo found;
        if (!Sweep(static_cast<btConvexShape*>(shape), collisions[0].shape, p0 + offset, p1 + offset, &found)) return false;
        if (closest && pick)
        {
            pick->position = found.position;
            pick->normal = found.normal;
        }
        return true;
    }

    namespace
    {
        struct PolygonWalk
        {
            Shape::PolygonCallback callback;
            void* data;
        };

        struct TriangleWalk : btTriangleCallback
        {
            PolygonWalk* walk;
            btTransform transform;
            void processTriangle(btVector3* corners, int, int) override
            {
                std::vector<Vec3> polygon = {FromLibrary(transform * corners[0]), FromLibrary(transform * corners[1]),
                                             FromLibrary(transform * corners[2])};
                walk->callback(polygon, walk->data);
            }
        };

        // A convex shape's faces: the hull of its surface points in many directions.
        void ConvexPolygons(const btConvexShape* shape, const btTransform& transform, PolygonWalk& walk)
        {
            std::vector<btScalar> points;
            const int rings = 12, segments = 24;
            auto add = [&](const btVector3& direction) {
                btVector3 p = shape->localGetSupportingVertex(direction);
                points.insert(points.end(), {p.x(), p.y(), p.z()});
            };
            for (int axis = 0; axis < 3; ++axis)
            {
                btVector3 d(0, 0, 0);
                d[axis] = 1;
                add(d);
                add(-d);
            }
            for (int r = 1; r < rings; ++r)
            {
                float polar = SIMD_PI * float(r) / float(rings);
                for (int k = 0; k < segments; ++k)
                {
                    float azimuth = SIMD_2_PI * float(k) / float(segments);
                    add(btVector3(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)));
                }
            }
            btConvexHullComputer hull;
            // Without shrinking, compute answers 0: the faces tell whether a hull came out.
            hull.compute(points.data(), sizeof(btScalar) * 3, int(points.size() / 3), 0, 0);
            std::vector<Vec3> polygon;
            for (int f = 0; f < hull.faces.size(); ++f)
            {
                polygon.clear();
                const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
                const btConvexHullComputer::Edge* edge = first;
                do
                {
                    polygon.push_back(FromLibrary(transform * hull.vertices[edge->getTargetVertex()]));
                    edge = edge->getNextEdgeOfFace();
                } while (edge != first && polygon.size() < 1024);
                walk.callback(polygon, walk.data);
            }
        }

        void WalkPolygons(const btCollisionShape* shape, const btTransform& transform, PolygonWalk& walk)
        {
            if (shape->isCompound())
            {
                auto* compound = static_cast<const btCompoundShape*>(shape);
                for (int i = 0; i < compound->getNumChildShapes(); ++i)
                    WalkPolygons(compound->getChildShape(i), transform * compound->getChildTransform(i), walk);
            }
            else if (shape->isConcave())
            {
                TriangleWalk triangles;
                triangles.walk = &walk;
                triangles.transform = transform;
                btVector3 far(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
                static_cast<const btConcaveShape*>(shape)->processAllTriangles(&triangles, -far, far);
            }
            else if (shape->isConvex() && shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE)
            {
                ConvexPolygons(static_cast<const btConvexShape*>(shape), transform, walk);
            }
        }

        struct BoxTriangles : btTriangleCallback
        {
            Surface* surface = nullptr;
            void processTriangle(btVector3* corners, int, int) override
            {
                int first = surface->CountVertices();
                for (int i = 0; i < 3; ++i) surface->AddVertex(corners[i].x(), corners[i].y(), corners[i].z());
                surface->AddTriangle(first, first + 1, first + 2);
            }
        };
    }

    void NewtonDynamicsShape::ForEachPolygon(PolygonCallback callback, void* data)
    {
        if (kind == InstancedKind)
        {
            // One instance's template: listing every placement would walk the whole terrain.
            std::vector<Vec3> polygon(3);
            for (size_t t = 0; t + 2 < templatetriangles.size(); t += 3)
            {
                for (int c = 0; c < 3; ++c)
                {
                    const float* p = &templatepositions[size_t(templatetriangles[t + c]) * 3];
                    polygon[c] = Vec3(p[0], p[1], p[2]);
                }
                callback(polygon, data);
            }
            return;
        }
        PolygonWalk walk = {callback, data};
        btTransform identity;
        identity.setIdentity();
        for (const LibraryCollision& collision : collisions)
        {
            if (collision.shape) WalkPolygons(collision.shape, identity, walk);
        }
    }

    Surface* NewtonDynamicsShape::GetTriangles(const AABB& box)
    {
        if (kind != PolyMeshKind || collisions.empty() || !collisions[0].shape || !collisions[0].shape->isConcave()) return nullptr;
        BoxTriangles triangles;
        triangles.surface = Surface::Create();
        if (!triangles.surface) return nullptr;
        static_cast<btConcaveShape*>(collisions[0].shape)->processAllTriangles(&triangles, ToLibrary(box.min), ToLibrary(box.max));
        if (triangles.surface->CountVertices() == 0)
        {
            triangles.surface->Release();
            return nullptr;
        }
        triangles.surface->UpdateAABB();
        return triangles.surface;
    }

    namespace
    {
        // Bullet reads signed 16-bit samples; the terrain keeps unsigned ones. This reads them in
        // place, so that the terrain's edits reach the collision at once.
        class UnsignedHeightfield : public btHeightfieldTerrainShape
        {
        public:
            const uint16_t* samples;
            int resolution;
            UnsignedHeightfield(int size, const uint16_t* data, float height)
                : btHeightfieldTerrainShape(size, size, reinterpret_cast<const short*>(data), height / 65535.0f, 0, height, 1, true),
                  samples(data), resolution(size)
            {
            }
            btScalar getRawHeightFieldValue(int x, int y) const override { return btScalar(samples[x + y * resolution]) * m_heightScale; }
        };
    }

    void* NewtonDynamicsShape::GetInfo(int index)
    {
        if (index != 0 || kind != HeightfieldKind || heightsamples.empty()) return nullptr;
        return heightsamples.data();
    }

    Shape* NewtonDynamicsShape::CreateHeightfield(int resolution, const uint16_t* heights, void* data, const Vec3& scale)
    {
        if (resolution < 2 || resolution > 8192 || !(scale.x > 0) || !(scale.z > 0) || !std::isfinite(scale.y)) return nullptr;
        // Held, with the list's room made before the library shapes: memory running out lets it go
        // and loses none of them.
        Held<NewtonDynamicsShape> shape(new NewtonDynamicsShape);
        shape->collisions.reserve(1);
        shape->kind = HeightfieldKind;
        shape->heightfieldresolution = resolution;
        shape->heightfieldscale = scale;
        shape->heightfielddata = data;
        size_t count = size_t(resolution) * size_t(resolution);
        if (heights) shape->heightsamples.assign(heights, heights + count);
        else shape->heightsamples.assign(count, 0);
        // Sample (x, z) lies at ((x - resolution / 2) * scale x, height / 65535 * scale y,
        // (z - resolution / 2) * scale z) in the shape's space, where the terrain places it; Bullet
        // centres its grid on the middle of the samples and of the height range, hence the child's
        // offset. Each cell is cut along the diagonal from (x, z) to (x + 1, z + 1), as the terrain
        // draws it.
        auto* field = new UnsignedHeightfield(resolution, shape->heightsamples.data(), scale.y);
        field->setLocalScaling(btVector3(scale.x, 1, scale.z));
        auto* compound = new btCompoundShape(false, 1);
        compound->setUserIndex(1);
        btTransform offset;
        offset.setIdentity();
        float centre = (resolution - 1) * 0.5f - float(resolution / 2);
        offset.setOrigin(btVector3(centre * scale.x, scale.y * 0.5f, centre * scale.z));
        compound->addChildShape(offset, field);
        // The field always spans the whole height range: edits to the samples stay inside it.
        float low = -float(resolution / 2), high = float(resolution - 1 - resolution / 2);
        shape->bounds = AABB(low * scale.x, std::min(0.0f, scale.y), low * scale.z, high * scale.x, std::max(0.0f, scale.y),
                             high * scale.z);
        LibraryCollision collision;
        collision.shape = compound;
        shape->collisions.push_back(collision);
        return shape.Give();
    }

    namespace
    {
        // The collision of an instanced shape: whenever the library asks for the faces in a box, the
        // source lists the instances there and each gets the template's triangles moved by its
        // matrix (part = instance, index = triangle). Nothing is kept per instance.
        class InstancedCollision : public btConcaveShape
        {
        public:
            const NewtonDynamicsShape* owner;
            btVector3 lo, hi;
            btVector3 scaling = btVector3(1, 1, 1);

            InstancedCollision(const NewtonDynamicsShape* shape, const AABB& bounds) : owner(shape)
            {
                // Not the custom concave type: Bullet takes that one for a signed distance field.
                // Nothing in the library reads this one's shape as a class of its own.
                m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE;
                lo = ToLibrary(bounds.min);
                hi = ToLibrary(bounds.max);
            }

            void getAabb(const btTransform& transform, btVector3& aabbMin, btVector3& aabbMax) const override
            {
                btTransformAabb(lo, hi, getMargin(), transform, aabbMin, aabbMax);
            }

            void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin, const btVector3& aabbMax) const override
            {
                InstanceSource* source = owner->instances;
                const std::vector<float>& positions = owner->templatepositions;
                const std::vector<int>& triangles = owner->templatetriangles;
                if (!source || triangles.empty()) return;
                // The library may ask from inside a callback of another query: each call keeps its own list.
                std::vector<Mat4> matrices;
                int count = source->ListInstances(AABB(FromLibrary(aabbMin), FromLibrary(aabbMax)), matrices);
                size_t vertices = positions.size() / 3;
                std::vector<btVector3> moved(vertices);
                for (int k = 0; k < count && k < int(matrices.size()); ++k)
                {
                    const Mat4& m = matrices[size_t(k)];
                    for (size_t v = 0; v < vertices; ++v)
                    {
                        float x = positions[v * 3], y = positions[v * 3 + 1], z = positions[v * 3 + 2];
                        moved[v] = btVector3(x * m.i.x + y * m.j.x + z * m.k.x + m.t.x, x * m.i.y + y * m.j.y + z * m.k.y + m.t.y,
                                             x * m.i.z + y * m.j.z + z * m.k.z + m.t.z);
                    }
                    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
                    {
                        btVector3 corners[3] = {moved[size_t(triangles[t])], moved[size_t(triangles[t + 1])],
                                                moved[size_t(triangles[t + 2])]};
                        callback->processTriangle(corners, k, int(t / 3));
                    }
                }
            }

            // Static geometry: no mass, no inertia.
            void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
            void setLocalScaling(const btVector3& value) override { scaling = value; }
            const btVector3& getLocalScaling() const override { return scaling; }
            const char* getName() const override { return "Instanced"; }
        };
    }

    Shape* NewtonDynamicsShape::CreateInstanced(const AABB& bounds, std::vector<float> positions, std::vector<int> triangles,
                                                InstanceSource* source)
    {
        // Every index must reach a position: the callback reads them unchecked.
        size_t vertices = positions.size() / 3;
        if (triangles.size() % 3 != 0) return nullptr;
        for (int index : triangles)
        {
            if (index < 0 || size_t(index) >= vertices) return nullptr;
        }
        // Held, with the list's room made before the library collision: memory running out lets
        // both go.
        auto* shape = new NewtonDynamicsShape;
        Held<Shape> made(shape);
        shape->kind = InstancedKind;
        shape->instances = source;
        shape->templatepositions = std::move(positions);
        shape->templatetriangles = std::move(triangles);
        shape->collisions.reserve(1);
        LibraryCollision collision;
        collision.shape = new InstancedCollision(shape, bounds);
        shape->collisions.push_back(collision);
        shape->bounds = bounds;
        shape->bounds.Update();
        return made.Give();
    }

    bool NewtonDynamicsShape::IgnoresRays(const btCollisionObject* object)
    {
        const btCollisionShape* shape = object ? object->getCollisionShape() : nullptr;
        return shape && shape->getShapeType() == FAST_CONCAVE_MESH_PROXYTYPE;
    }
}
