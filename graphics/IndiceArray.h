// The vertex indices of a surface, 2 or 4 bytes each as the surface says; drivers add the GPU copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Morvantis
{
    class Bank;
    class GraphicsDriver;
    class Stream;

    class IndiceArray
    {
    public:
        // Owned by the array.
        Bank* data;
        bool modified = true;
        int accountedbytes = 0;
        GraphicsDriver* driver = nullptr;

        IndiceArray();
        IndiceArray(const IndiceArray&) = delete;
        IndiceArray& operator=(const IndiceArray&) = delete;
        virtual ~IndiceArray();

        virtual IndiceArray* Copy();
        virtual void Clear();
        // Record: the data as a bank (int size, bytes), so that a stored surface keeps its indices.
        virtual void Write(Stream* stream);
        virtual void Read(Stream* stream);
        virtual void Upload();
        virtual void SetModified();
        virtual void Enable();
        virtual void Disable();
    };

    // The vertex number at a position of stored indices 2 or 4 bytes wide, read without checks: for
    // the loops that walk a whole array whose size they already know.
    inline int StoredIndice(const char* indices, int width, size_t position)
    {
        if (width == 2)
        {
            uint16_t v;
            std::memcpy(&v, indices + position * 2, 2);
            return v;
        }
        int32_t v;
        std::memcpy(&v, indices + position * 4, 4);
        return v;
    }
}
