// Text helpers over byte strings, and number-to-text conversions.
#include "core/String.h"

#include <cctype>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace Morvantis
{
    namespace String
    {
        namespace
        {
            // The standard stream format in the classic locale, whatever the process locale is.
            template <typename T> std::string Format(T value)
            {
                std::ostringstream stream;
                // Without this a global locale could add digit grouping or a decimal comma;
                // 1234567 must come out as just its digits.
                stream.imbue(std::locale::classic());
                stream << value;
                return stream.str();
            }

            // The cast keeps bytes above 127 from reaching isspace as negative numbers, for which
            // it is undefined.
            bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
        }

        int Length(const std::string& s) { return int(s.size()); }

        // Gives 0 to 255; an empty text gives 0, the same as a text that starts with a zero byte.
        int Asc(const std::string& s)
        {
            if (s.empty()) return 0;
            return static_cast<unsigned char>(s[0]);
        }

        // Only the low eight bits count: 321 gives "A", as 65 does. Code 0 gives a text of one
        // zero byte, not an empty one.
        std::string Chr(int code) { return std::string(1, char(code & 255)); }

        std::string Upper(const std::string& s)
        {
            std::string result(s);
            // Works byte by byte in the process's C locale, so a multi-byte character is not
            // converted as a whole.
            for (char& c : result) c = char(std::toupper(static_cast<unsigned char>(c)));
            return result;
        }

        std::string Quote(const std::string& s) { return "\"" + s + "\""; }

        std::string Lower(const std::string& s)
        {
            std::string result(s);
            for (char& c : result) c = char(std::tolower(static_cast<unsigned char>(c)));
            return result;
        }

        std::string Left(const std::string& s, int count)
        {
            // The count is taken as unsigned: a negative count means the whole text.
            uint32_t n = uint32_t(count);
            // -1 turns into 4294967295, which is past the size of ordinary texts.
            if (n >= s.size()) return s;
            return s.substr(0, n);
        }

        std::string Right(const std::string& s, int count)
        {
            int length = int(s.size());
            if (s.empty() || count >= length) return s;
            // Unlike Left, a negative count gives an empty text here.
            if (count <= 0) return std::string();
            return s.substr(size_t(length - count));
        }

        std::string Mid(const std::string& s, int start, int count)
        {
            int length = int(s.size());
            // A negative start moves to 0 without shortening the count: Mid("abc", -2, 2) gives
            // "ab".
            if (start < 0) start = 0;
            if (start >= length) return std::string();
            // Comparing with length - start avoids the overflow that start + count could have for
            // a huge count.
            if (count < 0 || count > length - start) return s.substr(size_t(start));
            return s.substr(size_t(start), size_t(count));
        }

        int Find(const std::string& s, const std::string& part)
        {
            size_t p = s.find(part);
            // Positions count from 0, and an empty part is found at 0.
            return p == std::string::npos ? -1 : int(p);
        }

        std::string Replace(const std::string& s, const std::string& search, const std::string& replacement)
        {
            // An empty search text would match everywhere: the text comes back unchanged.
            if (s.empty() || search.empty()) return s;
            std::string result;
            result.reserve(s.size());
            size_t i = 0;
            while (i < s.size())
            {
                // Near the end compare takes only the bytes left, so a partial match fails.
                // Inserted text is not searched again: replacing "aa" with "a" in "aaa" gives
                // "aa".
                if (s.compare(i, search.size(), search) == 0)
                {
                    result += replacement;
                    i += search.size();
                }
                else
                {
                    result += s[i];
                    ++i;
                }
            }
            return result;
        }

        std::vector<std::string> Split(const std::string& s, const std::string& separator)
        {
            std::string text(s);
            std::string sep(separator);
            // No separator means splitting at blanks: tabs become spaces, so one search text
            // covers both.
            if (sep.empty())
            {
                text = Replace(text, "\t", " ");
                sep = " ";
            }
            // The rest is text from start on; moving start instead of erasing keeps the walk linear.
            std::vector<std::string> pieces;
            size_t start = 0;
            size_t seplength = sep.size();
            for (;;)
            {
                size_t p = text.find(sep, start);
                if (p == std::string::npos)
                {
                    // Text that ends in a separator adds no empty last piece: "a," gives just "a".
                    if (start < text.size()) pieces.push_back(text.substr(start));
                    break;
                }
                if (p > start)
                {
                    pieces.push_back(text.substr(start, p - start));
                    start = p + seplength;
                }
                else
                {
                    // A separator right at start stands for an empty piece: "a,,b" gives "a", ""
                    // and "b".
                    pieces.push_back(std::string());
                    if (seplength + 1 < text.size()) start += seplength;
                    else break;
                }
            }
            return pieces;
        }

        std::string LTrim(const std::string& s)
        {
            size_t i = 0;
            while (i < s.size() && IsSpace(s[i])) ++i;
            // For a text of blanks i equals the size, where substr is still allowed and gives an
            // empty text.
            return s.substr(i);
        }

        std::string RTrim(const std::string& s)
        {
            // n counts the bytes kept and the loop looks at n - 1, so the unsigned value cannot
            // drop below 0.
            size_t n = s.size();
            while (n > 0 && IsSpace(s[n - 1])) --n;
            return s.substr(0, n);
        }

        std::string Trim(const std::string& s) { return LTrim(RTrim(s)); }

        // Reads as far as the digits go: "12px" gives 12 and text without a number gives 0. Only a
        // lower-case "0x" at the very start selects hexadecimal. The casts keep the low 32 bits,
        // so where long has 64 bits "0xFFFFFFFF" gives -1.
        int Int(const std::string& s)
        {
            if (s.compare(0, 2, "0x") == 0) return int(int32_t(uint32_t(std::strtol(s.c_str() + 2, nullptr, 16))));
            return int(int32_t(uint32_t(std::strtol(s.c_str(), nullptr, 10))));
        }

        // strtoull stops at the largest 64-bit value when the number is too big, and a minus sign
        // wraps around: "-1" gives that same largest value.
        uint64_t UInt64(const std::string& s)
        {
            if (s.compare(0, 2, "0x") == 0) return std::strtoull(s.c_str() + 2, nullptr, 16);
            return std::strtoull(s.c_str(), nullptr, 10);
        }

        // Trailing text is ignored: "1.5m" gives 1.5, and no number gives 0.
        float Float(const std::string& s) { return float(std::strtod(s.c_str(), nullptr)); }

        std::string XOR(const std::string& s, const std::string& pattern)
        {
            // An empty pattern leaves the text as it is.
            if (pattern.empty()) return s;
            std::string result(s);
            // The pattern repeats over the text: with a pattern of 2 bytes, byte 5 meets pattern
            // byte 1. Applying the same pattern again restores the text. The result can hold zero
            // bytes, so its size must be kept with it.
            for (size_t i = 0; i < result.size(); ++i) result[i] = char(result[i] ^ pattern[i % pattern.size()]);
            return result;
        }

        std::string FromInt(int32_t i) { return Format(i); }
        std::string FromUInt(uint32_t i) { return Format(i); }
        std::string FromLong(int64_t i) { return Format(i); }
        std::string FromULong(uint64_t i) { return Format(i); }
        std::string FromUInt64(uint64_t i) { return Format(i); }
        // The stream's default of six significant digits applies: 1234567.0 becomes "1.23457e+06",
        // so reading the text back need not give the same number.
        std::string FromDouble(double d) { return Format(d); }
    }
}
