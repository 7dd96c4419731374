// The map reader's brush part: vertices, faces with their mapping and material, read into a new
// brush or past it.
#include "scene/Map.h"

#include "core/Held.h"
#include "core/Stream.h"
#include "entities/Brush.h"
#include "entities/ConvexHull.h"
#include "entities/Face.h"
#include "graphics/Material.h"

#include <cstring>
#include <vector>

namespace Morvantis
{
    namespace
    {
        // Fixed-size fields served from one read of all their bytes when those remain, else straight
        // from the stream, where a field past the end reads 0 as the typed reads have it. A map
        // holds hundreds of values per brush: one call for them all rather than one each.
        class Fields
        {
        public:
            Fields(Stream* stream, std::vector<char>& buffer, int64_t bytes) : stream(stream)
            {
                whole = bytes >= 0 && bytes <= stream->GetSize() - stream->GetPos();
                if (!whole || bytes == 0) return;
                buffer.resize(size_t(bytes));
                stream->Read(buffer.data(), int(bytes));
                at = buffer.data();
            }
            int Int() { return whole ? Take<int>() : stream->ReadInt(); }
            float Float() { return whole ? Take<float>() : stream->ReadFloat(); }
            int64_t Long() { return whole ? Take<int64_t>() : stream->ReadLong(); }

        private:
            Stream* stream;
            bool whole = false;
            const char* at = nullptr;

            template <typename T> T Take()
            {
                T value;
                std::memcpy(&value, at, sizeof(T));
                at += sizeof(T);
                return value;
            }
        };
    }

    Brush* Map::ReadBrush(bool create)
    {
        int vertexcount = stream->ReadInt();
        if (!Fits(vertexcount, 12, "brush vertices")) return nullptr;
        std::vector<Vec3>& vertices = brushvertices;
        vertices.resize(static_cast<size_t>(vertexcount));
        {
            Fields points(stream, fieldbytes, int64_t(vertexcount) * 12);
            for (Vec3& v : vertices)
            {
                v.x = points.Float();
                v.y = points.Float();
                v.z = points.Float();
            }
        }
        int facecount = stream->ReadInt();
        int facesize = 4 + 4 + 24 + 4 + (version >= Since::MappingPlanes ? 32 : 0) + 4 + (version >= Since::SourceIds ? 8 : 0) + 4;
        if (!Fits(facecount, facesize, "brush faces")) return nullptr;
        // Held while its faces are read: a throw takes it out of the world again.
        Held<Brush> brush(create ? Brush::Create(nullptr, !withoutbody) : nullptr);
        if (brush)
        {
            // A merged brush never needs its edges: they are made when first needed.
            brush->hull->oweedges = true;
            brush->hull->vertices.reserve(vertices.size());
            brush->hull->faces.reserve(size_t(facecount));
            for (const Vec3& v : vertices) brush->AddVertex(v);
        }
        // Reused from face to face and brush to brush: a map reads tens of thousands.
        std::vector<int>& corners = facecorners;
        std::vector<Vec2>& texcoords = facetexcoords;
        const std::string* lastpath = nullptr;
        Material* lastmaterial = nullptr;
        for (int f = 0; f < facecount; ++f)
        {
            int n = stream->ReadInt();
            if (!Fits(n, 12, "face vertices")) return nullptr;
            corners.resize(static_cast<size_t>(n));
            texcoords.resize(static_cast<size_t>(n));
            // The corners and every fixed field up to the material reference.
            Fields fields(stream, fieldbytes, int64_t(n) * 12 + facesize - 8);
            bool inside = true;
            for (int i = 0; i < n; ++i)
            {
                corners[i] = fields.Int();
                texcoords[i].x = fields.Float();
                texcoords[i].y = fields.Float();
                if (corners[i] < 0 || corners[i] >= vertexcount) inside = false;
            }
            int exclude = fields.Int();
            float settings[6];
            for (float& s : settings) s = fields.Float();
            int groups = fields.Int();
            Plane axes[2];
            if (version >= Since::MappingPlanes)
            {
                for (Plane& p : axes)
                {
                    p.a = fields.Float();
                    p.b = fields.Float();
                    p.c = fields.Float();
                    p.d = fields.Float();
                }
            }
            fields.Int();
            uint64_t source = version >= Since::SourceIds ? uint64_t(fields.Long()) : 0;
            (void)source;
            const std::string& materialpath = ReadStringReference();
            // A corner the brush does not have drops the face rather than reaching past the hull.
            if (!brush || !inside) continue;
            Face* face = brush->AddFace();
            face->indices.reserve(size_t(n));
            face->texcoords1.reserve(size_t(n));
            for (int i = 0; i < n; ++i)
            {
                face->AddVertex(corners[i]);
                face->texcoords1.push_back(texcoords[i]);
            }
            // The file's exclude flag 0 marks a face that is not drawn.
            if (exclude == 0) face->Hide();
            face->SetTextureOffset(settings[0], settings[1]);
            face->SetTextureRotation(settings[2], settings[3]);
            face->SetTextureScale(settings[4], settings[5]);
            face->SetSmoothGroups(groups);
            if (version >= Since::MappingPlanes)
            {
                face->SetTextureAxis(axes[0], 0, 0);
                face->SetTextureAxis(axes[1], 1, 0);
            }
            if (!materialpath.empty())
            {
                // A brush's faces mostly share one material: the path is looked up once for them.
                if (!lastpath || *lastpath != materialpath) lastmaterial = LoadMaterial(materialpath, 0);
                lastpath = &materialpath;
                Material* material = lastmaterial;
                if (material) face->SetMaterial(material);
                if (material && version < Since::MappingPlanes)
                {
                    // Older maps scaled by texels: the scale is relative to a 1024-texel texture.
                    float w = float(material->GetWidth()), h = float(material->GetHeight());
                    if (w > 0 && h > 0) face->SetTextureScale(face->texturescale.x / (w / 1024), face->texturescale.y / (h / 1024));
                }
            }
        }
        return brush.Give();
    }
}
