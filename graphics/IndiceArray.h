// The vertex indices of a surface, 2 or 4 bytes each as the surface says; drivers add the GPU copy.
#pragma once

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
}
