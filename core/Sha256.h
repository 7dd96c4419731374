// SHA-256 digests: the shader check names programs and knows the engine's own shader files by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Morvantis
{
    class Sha256
    {
    public:
        Sha256();

        void Update(const void* bytes, size_t size);
        void Update(const std::string& text) { Update(text.data(), text.size()); }
        // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
        std::string HexDigest();

        static std::string Hex(const void* bytes, size_t size);
        static std::string Hex(const std::string& text) { return Hex(text.data(), text.size()); }

    private:
        uint32_t state[8];
        unsigned char block[64];
        size_t filled = 0;
        uint64_t length = 0;

        void Compress(const unsigned char* data);
    };
}
