// Writes model files for the tests: a tree of chunks (id, child count, data size, payload, then the
// children), with helpers for the payloads of every chunk kind. A chunk's fields may be forged.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace MorvantisTest
{
    typedef std::array<float, 16> ModelMatrix;

    // Rows i, j, k, t; the w column holds 1 - colour for i, j, k and the alpha for t.
    inline ModelMatrix TranslationMatrix(float x, float y, float z)
    {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    }

    // A rotation of angle degrees about the z axis, placed at (x, y, z).
    inline ModelMatrix RollMatrix(float degrees, float x, float y, float z)
    {
        float a = degrees * 3.14159265358979f / 180.0f, c = std::cos(a), s = std::sin(a);
        return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    }

    struct ModelChunk
    {
        int id = 0;
        std::string payload;
        std::vector<ModelChunk> kids;
        // Forged header fields; -1 writes the true value.
        int64_t countoverride = -1;
        int64_t sizeoverride = -1;

        ModelChunk() {}
        ModelChunk(int id, std::string payload, std::vector<ModelChunk> kids = {})
            : id(id), payload(std::move(payload)), kids(std::move(kids))
        {
        }

        std::string Bytes() const
        {
            std::string out = Int(id) + Int(int(countoverride >= 0 ? countoverride : int64_t(kids.size()))) +
                              Int(int(sizeoverride >= 0 ? sizeoverride : int64_t(payload.size()))) + payload;
            for (const ModelChunk& kid : kids) out += kid.Bytes();
            return out;
        }

        static std::string Int(int value)
        {
            char b[4];
            std::memcpy(b, &value, 4);
            return std::string(b, 4);
        }
        static std::string Float(float value)
        {
            char b[4];
            std::memcpy(b, &value, 4);
            return std::string(b, 4);
        }
        static std::string Floats(const std::vector<float>& values)
        {
            std::string out;
            for (float f : values) out += Float(f);
            return out;
        }
        static std::string Matrix(const ModelMatrix& m) { return Floats(std::vector<float>(m.begin(), m.end())); }
    };

    namespace ModelFile
    {
        inline ModelChunk VersionChunk(int version, std::vector<ModelChunk> kids)
        {
            return ModelChunk(1, ModelChunk::Int(version), std::move(kids));
        }
        inline ModelChunk NodeChunk(const ModelMatrix& m, std::vector<ModelChunk> kids = {})
        {
            return ModelChunk(2, ModelChunk::Matrix(m), std::move(kids));
        }
        inline ModelChunk BoneChunk(const ModelMatrix& m, int index, std::vector<ModelChunk> kids = {})
        {
            return ModelChunk(4, ModelChunk::Matrix(m) + ModelChunk::Int(index), std::move(kids));
        }
        inline ModelChunk SurfaceChunk(std::vector<ModelChunk> kids) { return ModelChunk(10, "", std::move(kids)); }
        // A vertex array of the kind with the header's count, type code and elements, and raw bytes.
        inline ModelChunk ArrayChunk(int kind, int count, int code, int elements, const std::string& bytes)
        {
            return ModelChunk(5, ModelChunk::Int(count) + ModelChunk::Int(kind) + ModelChunk::Int(code) +
                                     ModelChunk::Int(elements) + bytes);
        }
        // Float arrays (positions 1, normals 2, texture coordinates 3, tangents 5, binormals 6).
        inline ModelChunk FloatArray(int kind, int elements, const std::vector<float>& values)
        {
            return ArrayChunk(kind, int(values.size()) / elements, 8, elements, ModelChunk::Floats(values));
        }
        // Byte arrays of 4 a vertex (colours 4 as stored, bone indices 7, bone weights 8).
        inline ModelChunk ByteArray(int kind, const std::vector<unsigned char>& bytes)
        {
            return ArrayChunk(kind, int(bytes.size()) / 4, 2, 4, std::string(bytes.begin(), bytes.end()));
        }
        // Indices of 1 (code 2), 2 (code 4) or 4 (code 7) bytes; size is the bytes written per index.
        inline ModelChunk IndiceChunk(int code, int size, const std::vector<int>& indices)
        {
            std::string out = ModelChunk::Int(int(indices.size())) + ModelChunk::Int(0) + ModelChunk::Int(code);
            for (int v : indices)
            {
                char b[4];
                std::memcpy(b, &v, 4);
                out += std::string(b, size_t(size));
            }
            return ModelChunk(6, out);
        }
        inline ModelChunk PropertiesChunk(const std::vector<std::pair<std::string, std::string>>& pairs)
        {
            std::string out = ModelChunk::Int(int(pairs.size()));
            for (const auto& pair : pairs) out += pair.first + "\n" + pair.second + "\n";
            return ModelChunk(7, out);
        }
        // Keys as matrices; the name is written when not null (files of version 2).
        inline ModelChunk AnimationChunk(const std::vector<ModelMatrix>& keys, const char* name = nullptr)
        {
            std::string out = ModelChunk::Int(int(keys.size()));
            for (const ModelMatrix& key : keys) out += ModelChunk::Matrix(key);
            if (name) out += std::string(name) + std::string(1, '\0');
            return ModelChunk(8, out);
        }

        // A quad of two triangles in the xy plane from (x0, y0) to (x1, y1) at z, facing -z.
        inline ModelChunk QuadChunk(float x0, float y0, float x1, float y1, float z, std::vector<ModelChunk> extra = {})
        {
            std::vector<ModelChunk> kids = {
                FloatArray(1, 3, {x0, y0, z, x0, y1, z, x1, y1, z, x1, y0, z}),
                FloatArray(2, 3, {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1}),
                IndiceChunk(4, 2, {0, 1, 2, 0, 2, 3}),
            };
            for (ModelChunk& chunk : extra) kids.push_back(std::move(chunk));
            return SurfaceChunk(std::move(kids));
        }
    }
}
