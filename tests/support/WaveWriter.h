// Writes WAV files for the sound tests: silence as 8-bit mono PCM at 8000 Hz.
#pragma once

#include <cstdint>
#include <string>

namespace MorvantisTest
{
    // A file of the given number of samples (8000 a second).
    inline std::string SilentWave(int samples)
    {
        auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        auto le16 = [](int v) { return std::string{char(v), char(v >> 8)}; };
        std::string fmt = le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8);
        std::string data(size_t(samples), char(128));
        std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(uint32_t(data.size())) + data;
        return "RIFF" + le32(uint32_t(body.size())) + body;
    }
}
