// String functions and number text.
#include "core/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>

using namespace Morvantis;

TEST(String, Substrings)
{
    struct Case
    {
        // The calls run while the table is built. For Left and Mid a count of -1 or one beyond the
        // text takes all that is left; a Mid start at or past the end gives an empty string.
        std::string got, expected;
    } cases[] = {
        {String::Left("hello", 2), "he"},
        {String::Left("hello", 0), ""},
        {String::Left("hello", 99), "hello"},
        {String::Left("hello", -1), "hello"},
        {String::Left("", 3), ""},
        {String::Right("hello", 2), "lo"},
        {String::Right("hello", 0), ""},
        {String::Right("hello", 99), "hello"},
        {String::Right("", 2), ""},
        {String::Mid("hello", 1, 3), "ell"},
        {String::Mid("hello", 1, -1), "ello"},
        {String::Mid("hello", 1, 99), "ello"},
        {String::Mid("hello", 5, 1), ""},
        {String::Mid("hello", 99, 1), ""},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(String, FindAndReplace)
{
    EXPECT_EQ(String::Find("hello", "l"), 2);
    EXPECT_EQ(String::Find("hello", "z"), -1);
    // An empty search text is found at position 0.
    EXPECT_EQ(String::Find("hello", ""), 0);
    EXPECT_EQ(String::Replace("a.b.c", ".", "/"), "a/b/c");
    EXPECT_EQ(String::Replace("a.b.c", ";", "/"), "a.b.c");
    // Matches are taken from left to right without overlap: the first two letters become "b" and
    // the third stays.
    EXPECT_EQ(String::Replace("aaa", "aa", "b"), "ba");
    // The text ends after the "b", so a match that has merely begun there must leave it unchanged.
    EXPECT_EQ(String::Replace("ab", "bc", "X"), "ab");
    EXPECT_EQ(String::Replace("", "a", "b"), "");
    // Replacing an empty text changes nothing.
    EXPECT_EQ(String::Replace("abc", "", "x"), "abc");
}

TEST(String, Split)
{
    struct Case
    {
        std::string text, separator;
        // One empty piece at the end is dropped: ",,," would give four empty pieces and gives
        // three, and "k==" keeps one of its two. Empty pieces at the start or in the middle stay.
        // An empty separator splits at spaces and tabs without merging neighbours, and an empty
        // text gives no pieces.
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {",ab", ",", {"", "ab"}},
        {"a,", ",", {"a"}},
        {",a", ",", {""}},
        {",", ",", {""}},
        {",,,", ",", {"", "", ""}},
        {"key=value=", "=", {"key", "value"}},
        {"key=", "=", {"key"}},
        {"a==b", "=", {"a", "", "b"}},
        {"k==", "=", {"k", ""}},
        {"a b  c", "", {"a", "b", "", "c"}},
        {"a\tb", "", {"a", "b"}},
        {"", ",", {}},
        {"one::two", "::", {"one", "two"}},
    };
    for (auto& c : cases) EXPECT_EQ(String::Split(c.text, c.separator), c.pieces) << c.text;
}

TEST(String, CaseTrimAndCharacters)
{
    // Case changes apply to ASCII letters; the byte E9 passes through as it is.
    EXPECT_EQ(String::Upper("aBc1\xe9"), "ABC1\xe9");
    EXPECT_EQ(String::Lower("AbC1\xc9"), "abc1\xc9");
    EXPECT_EQ(String::Trim("\tword\r\n"), "word");
    EXPECT_EQ(String::Trim(" \t\n\v\f\r"), "");
    EXPECT_EQ(String::LTrim("  a  "), "a  ");
    EXPECT_EQ(String::RTrim("  a  "), "  a");
    // The length counts bytes past an embedded NUL.
    EXPECT_EQ(String::Length(std::string("a\0b", 3)), 3);
    EXPECT_EQ(String::Asc(""), 0);
    // Bytes above 127 come back as positive numbers, 200 here rather than -56.
    EXPECT_EQ(String::Asc(String::Chr(200)), 200);
    EXPECT_EQ(String::Chr(0), std::string(1, '\0'));
    // The code wraps to one byte: 321 - 256 = 65, which is "A".
    EXPECT_EQ(String::Chr(321), "A");
}

TEST(String, NumbersFromText)
{
    struct Case
    {
        std::string text;
        // Parsing skips leading blanks and stops at the first character that does not fit, so
        // "0X1F" gives 0 because just a lower-case "0x" starts a hex number. Larger values wrap to
        // 32 bits: 4294967297 is 2^32 + 1 and becomes 1.
        int value;
    } cases[] = {
        {"-12", -12}, {"0x1F", 31}, {"0X1F", 0}, {" 42abc", 42}, {"", 0}, {"0x", 0}, {"abc", 0}, {"4294967297", 1},
    };
    for (auto& c : cases) EXPECT_EQ(String::Int(c.text), c.value) << c.text;
    EXPECT_EQ(String::UInt64("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(String::UInt64("0xff"), 255u);
    EXPECT_FLOAT_EQ(String::Float("2.5e1"), 25.0f);
    EXPECT_EQ(String::Float("none"), 0.0f);
}

TEST(String, XorIsItsOwnInverse)
{
    // The explicit length covers the eleven letters and blank plus two bytes outside printable
    // ASCII.
    std::string text("secret text\x01\xff", 13);
    std::string once = String::XOR(text, "key");
    EXPECT_NE(once, text);
    EXPECT_EQ(String::XOR(once, "key"), text);
    EXPECT_EQ(String::XOR("", "key"), "");
    // 0x41 XOR 0x20 is 0x61, so the letter changes case.
    EXPECT_EQ(String::XOR("A", " "), "a");
}

TEST(String, NumberText)
{
    struct Case
    {
        // Doubles are written with six significant digits: 1234567 becomes 1.23457e+06, and the
        // error left by widening 0.1f to double disappears.
        std::string got, expected;
    } cases[] = {
        {String::FromInt(-2147483647 - 1), "-2147483648"},
        {String::FromUInt(4294967295u), "4294967295"},
        {String::FromLong(-9000000000LL), "-9000000000"},
        {String::FromULong(18446744073709551615ULL), "18446744073709551615"},
        {String::FromUInt64(18446744073709551615ULL), "18446744073709551615"},
        {String::FromDouble(0.5), "0.5"},
        {String::FromDouble(100), "100"},
        {String::FromDouble(1234567), "1.23457e+06"},
        {String::FromDouble(0.00001), "1e-05"},
        {String::FromDouble(double(0.1f)), "0.1"},
        {String::FromDouble(std::numeric_limits<double>::infinity()), "inf"},
        {String::FromDouble(-std::numeric_limits<double>::infinity()), "-inf"},
        {String::FromDouble(std::nan("")), "nan"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(String, NumberTextIgnoresTheProcessLocale)
{
    // A global locale with a decimal comma and digit grouping must not reach the engine's texts.
    struct CommaPunct : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // The byte value 3 means groups of three digits, so text that followed this locale would
        // read "1.234.567" and "0,5".
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale object takes ownership of the facet, so there is no delete here.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ(String::FromDouble(0.5), "0.5");
    EXPECT_EQ(String::FromInt(1234567), "1234567");
    // The global locale belongs to the whole process; putting the old one back keeps later tests
    // unaffected.
    std::locale::global(previous);
}
