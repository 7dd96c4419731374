// One per-vertex attribute of a surface, kept in a bank; drivers add the GPU copy.
#pragma once

namespace Morvantis
{
    class Bank;
    class GraphicsDriver;
    class Stream;

    class VertexArray
    {
    public:
        // Element types.
        static const int UnsignedByte = 2;
        static const int Float = 8;

        // Attribute locations, shared by surfaces and shader programs.
        static const int Position = 0;
        static const int Normal = 1;
        static const int TexCoords0 = 2;
        static const int TexCoords1 = 3;
        static const int Color = 5;
        static const int Binormal = 6;
        static const int Tangent = 7;
        static const int BoneWeights = 8;
        static const int BoneIndices = 9;

        // Owned by the array: every array kind keeps its data here.
        Bank* data;
        int index = 0;
        int type = 0;
        int components = 0;
        bool modified = true;
        int accountedbytes = 0;
        GraphicsDriver* driver = nullptr;

        VertexArray();
        VertexArray(int index, int type, int components);
        VertexArray(const VertexArray&) = delete;
        VertexArray& operator=(const VertexArray&) = delete;
        virtual ~VertexArray();

        // A new array of the same driver with the same description and a copy of the data.
        virtual VertexArray* Copy();
        // Record: int index, components, type, then the data as a bank (int size, bytes).
        virtual void Write(Stream* stream);
        virtual void Read(Stream* stream);
        virtual void Clear();
        // The GPU side; the engine-side array has none.
        virtual void Upload();
        virtual void SetModified();
        virtual void Enable();
        virtual void Disable();

        // Bytes of one element type; 0 for a type no array may have.
        static int GetElementSize(int type);
    };
}
