// Shared helpers of the hull tests: an owning pointer and the checks every closed hull must pass.
#pragma once

#include "entities/ConvexHull.h"
#include "entities/Edge.h"
#include "entities/Face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace HullTest
{
    struct Releaser
    {
        void operator()(Morvantis::Object* o) const
        {
            if (o) o->Release();
        }
    };
    using HullPtr = std::unique_ptr<Morvantis::ConvexHull, Releaser>;

    // Every face's loop and vertex map agree, and the map has one entry per hull vertex.
    inline ::testing::AssertionResult MapsAgree(Morvantis::ConvexHull* hull)
    {
        for (int f = 0; f < hull->CountFaces(); ++f)
        {
            Morvantis::Face* face = hull->faces[f];
            if (int(face->vertexmap.size()) != hull->CountVertices())
                return ::testing::AssertionFailure() << "face " << f << " map has " << face->vertexmap.size() << " entries";
            int onface = 0;
            for (int entry : face->vertexmap) onface += entry >= 0;
            if (onface != face->CountVertices()) return ::testing::AssertionFailure() << "face " << f << " map counts " << onface;
            for (int i = 0; i < face->CountVertices(); ++i)
            {
                if (face->FindVertex(face->GetVertex(i)) != i)
                    return ::testing::AssertionFailure() << "face " << f << " corner " << i << " maps elsewhere";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Every plane has a unit normal, every vertex lies on or behind it and the vertices' mean (inside
    // any solid hull) strictly behind it; the loop runs counter-clockwise about the normal (its plane
    // is rebuilt the same).
    inline ::testing::AssertionResult FacesPointOutward(Morvantis::ConvexHull* hull, float tolerance = 1e-4f)
    {
        Morvantis::Vec3 mean;
        for (const Morvantis::Vec3& v : hull->vertices) mean = mean + v;
        mean = mean * (1.0f / float(hull->vertices.size()));
        for (int f = 0; f < hull->CountFaces(); ++f)
        {
            Morvantis::Face* face = hull->faces[f];
            Morvantis::Plane p = face->plane;
            float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
            if (std::fabs(length - 1) > 1e-5f) return ::testing::AssertionFailure() << "face " << f << " normal length " << length;
            if (p.DistanceToPoint(mean) >= -tolerance)
                return ::testing::AssertionFailure() << "face " << f << " faces the centre: " << p.ToString();
            for (int v = 0; v < hull->CountVertices(); ++v)
            {
                float d = p.DistanceToPoint(hull->vertices[v]);
                if (d > tolerance) return ::testing::AssertionFailure() << "vertex " << v << " is " << d << " in front of face " << f;
            }
            face->UpdatePlane();
            Morvantis::Plane rebuilt = face->plane;
            face->plane = p;
            if (std::fabs(rebuilt.a - p.a) > 1e-5f || std::fabs(rebuilt.b - p.b) > 1e-5f || std::fabs(rebuilt.c - p.c) > 1e-5f)
                return ::testing::AssertionFailure() << "face " << f << " loop winds inward: " << rebuilt.ToString();
        }
        return ::testing::AssertionSuccess();
    }

    // A closed hull: every edge joins two different faces, both of which hold both its ends.
    inline ::testing::AssertionResult EdgesClosed(Morvantis::ConvexHull* hull)
    {
        for (size_t e = 0; e < hull->edges.size(); ++e)
        {
            Morvantis::Edge* edge = hull->edges[e];
            if (!edge->face0 || !edge->face1 || edge->face0 == edge->face1)
                return ::testing::AssertionFailure() << "edge " << e << " lacks a second face";
            for (Morvantis::Face* face : {edge->face0, edge->face1})
            {
                if (face->FindVertex(edge->vertex0) < 0 || face->FindVertex(edge->vertex1) < 0)
                    return ::testing::AssertionFailure() << "edge " << e << " is not on its face";
            }
            if (edge->face0->GetIndex() >= edge->face1->GetIndex())
                return ::testing::AssertionFailure() << "edge " << e << " has the later face first";
        }
        return ::testing::AssertionSuccess();
    }
}
