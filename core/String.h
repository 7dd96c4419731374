// Text helpers over byte strings, and number-to-text conversions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvantis
{
    namespace String
    {
        // Treats a std::string as plain bytes, so lengths and positions count bytes and not
        // characters. Arguments are taken by value or const reference and results are new values,
        // so no call changes its input. Positions start at 0, and a range that reaches past the
        // text is cut to what is there.
        int Length(const std::string& s);
        int Asc(const std::string& s);
        std::string Chr(int code);
        std::string Upper(const std::string& s);
        std::string Lower(const std::string& s);
        std::string Left(const std::string& s, int count);
        std::string Right(const std::string& s, int count);
        // The default count takes everything from start to the end.
        std::string Mid(const std::string& s, int start, int count = -1);
        int Find(const std::string& s, const std::string& part);
        std::string Replace(const std::string& s, const std::string& search, const std::string& replacement);
        // An empty separator splits at spaces and tabs.
        std::vector<std::string> Split(const std::string& s, const std::string& separator);
        std::string LTrim(const std::string& s);
        std::string RTrim(const std::string& s);
        std::string Trim(const std::string& s);
        int Int(const std::string& s);
        uint64_t UInt64(const std::string& s);
        float Float(const std::string& s);
        std::string XOR(const std::string& s, const std::string& pattern);
        // The text in double quotes, as messages name paths and titles.
        std::string Quote(const std::string& s);

        std::string FromInt(int32_t i);
        std::string FromUInt(uint32_t i);
        std::string FromLong(int64_t i);
        std::string FromULong(uint64_t i);
        std::string FromUInt64(uint64_t i);
        std::string FromDouble(double d);
    }
}
