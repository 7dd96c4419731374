// Overload order and pushed-back values: which form serves a call, and what comes back after the
// result (string arguments taken by reference, number references of a few functions).
#include "ScriptState.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

// J joins what a call returns with bars: the result first, then the arguments handed back.
// String:Find('hello', 'l') gives 2|hello|l, the zero-based position followed by both strings. N
// only counts, for rows where the number of values tells the forms apart: System:Print(5) returns
// none, while System:Print('five') returns its string.
TEST(Overloads, ResultsAndHandedBackArguments)
{
    ScriptState s;
    // Both helpers are globals of this one state, so they must exist before a row runs; a failed
    // chunk ends the test here. The loop runs to select('#', ...) and not to #t, which is
    // unreliable once a nil is among the values, and tostring is needed because table.concat
    // raises an error on nil, booleans and objects.
    ASSERT_EQ(s.Run("function N(...) return select('#', ...) end "
                    "function J(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end return table.concat(t, '|') end"),
              "");
    struct
    {
        // Where a constructor is called, select(2, ...) drops the new object and leaves what was
        // handed back, so dVec3(1, 2, 3) yields 1|2|3.
        const char* expression;
        // A leading bar means that the first value is an empty string. An entirely empty text is
        // ambiguous, since J gives it for no values and for one empty string alike; N settles such
        // a case.
        const char* value;
    } cases[] = {
        {"J(System:GetProperty('missing'))", "|missing"},
        {"J(System:GetProperty('missing', 'x'))", "x|missing"},
        {"J(System:GetProperty('missing', nil))", "|missing"},
        {"J(System:SetProperty('k', 'v'))", "k|v"},
        {"J(System:Print('five'))", "five"},
        {"N(System:Print(5))", "0"},
        {"N(System:Print(nil))", "0"},
        {"N(System:Print(Vec3()))", "0"},
        {"J(Debug:Stop('x'))", "x"},
        {"N(Debug:Stop())", "0"},
        {"J(Debug:Assert(true, 'm'))", "m"},
        {"N(Debug:Assert(true))", "0"},
        {"J(String:Find('hello', 'l'))", "2|hello|l"},
        {"J(String:Find('hello', ''))", "0|hello|"},
        {"J(String:Find('hello', 'z'))", "-1|hello|z"},
        {"J(String:Left('abc', -1))", "abc|abc"},
        {"J(String:Mid('abc', 5, 1))", "|abc"},
        {"J(String:Chr(0))", ""},
        {"J(String:Left(12, 1))", "1|12"},
        {"J(String:Int('0X1F'))", "0|0X1F"},
        {"J(String:XOR('ab', 'ab'))", "|ab|ab"},
        {"J(Math:Sin(90))", "1|90"},
        {"J(Math:Cos(0))", "1|0"},
        {"N(Math:Random())", "1"},
        {"J(FileSystem:StripExt('a/b.c'))", "a/b|a/b.c"},
        {"J(FileSystem:ExtractExt('a/b.c'))", "c|a/b.c"},
        {"N(FileSystem:GetAppDataPath())", "1"},
        {"J(FileSystem:GetFileType('/', nil == nil and 0))", "2|/"},
        {"J(Vec3:new_local(5):GetClassName(), select(2, Vec3:new_local(5)))", "Vec3|5"},
        {"J(select(2, Vec3(nil)))", ""},
        {"N(Vec3(1, 2))", "1"},
        {"J(select(2, dVec3(1, 2, 3)))", "1|2|3"},
        {"J(select(2, Vec4('1,2')))", "1,2"},
        {"N(Mat4('2'))", "1"},
        {"J(select(2, Quat(0.5)))", "0.5"},
        {"J(select(2, dMat4('1,2')))", "1,2"},
        {"J(Time:UPS(30))", "30"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed expression tells which
    // row it was.
    for (auto& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.value) << c.expression;
}

// The rows share one state and run in order, and some rely on that. The queue row flushes, emits
// event 7 and takes it out again with Wait, so the Peek after it finds nothing.
TEST(Overloads, DefaultsNilsAndConversions)
{
    ScriptState s;
    struct
    {
        // Eval takes an expression, so a row that needs statements wraps them in a function called
        // on the spot. In the counting row new starts at one reference and AddRef makes two, hence
        // 1,1,0.
        const char* expression;
        // The address length of 18 is 0x plus sixteen digits.
        const char* value;
    } cases[] = {
        // A defaulted boolean given nil is false; a defaulted string given nil is "".
        {"Vec3(1, 2, 3):GetClassName()", "Vec3"},
        {"Event(1, nil, 2, 3.9).id", "1"},
        {"Event:new_local().source", "nil"},
        {"(function() local e = Event() e.source = Vec3() return e.source:GetClassName() end)()", "Vec3"},
        {"(function() local e = Event() e.source = nil return tostring(e.source) end)()", "nil"},
        {"Event.KeyDown", "9"},
        {"(function() local q = EventQueue:Flush() EventQueue:Emit(Event(7)) return EventQueue:Wait().id end)()", "7"},
        {"EventQueue:Peek()", "false"},
        {"Object:GetAddress(nil)", "0x0000000000000000"},
        {"#Object:GetAddress(Vec3())", "18"},
        {"Vec3():GetUserData()", "nil"},
        {"(function() local v, w = Vec3(), Vec3() v:SetUserData(w) return type(v:GetUserData()) end)()", "userdata"},
        {"(function() local v = Vec3:new() v:AddRef() return v:Release() .. ',' .. v:GetRefCount() .. ',' .. v:Release() end)()", "1,1,0"},
        {"System.IgnoreOpenGLErrors", "false"},
        {"(function() System.IgnoreOpenGLErrors = nil return System.IgnoreOpenGLErrors end)()", "false"},
        {"(function() local a = Vec3(1,2,3) local b = a:Normalize() b.x = 9 return a.x end)()", "1"},
        {"(function() local v = Vec3() v.x = '2' return v.x end)()", "2"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.value) << c.expression;
}

// A cast succeeds to the object's own class or a base and otherwise gives nil without raising an
// error. takeownership is true only when Lua newly becomes the owner: for Vec3:new(), but not for
// Vec3(), which Lua already collects.
TEST(Overloads, ToluaCastAndOwnershipStayWithinTheObject)
{
    ScriptState s;
    struct
    {
        // newproxy(false) makes a userdata without a metatable, so it carries no type to check.
        const char* expression;
        const char* value;
    } cases[] = {
        {"tolua.type(tolua.cast(Vec3(), 'Object'))", "Vec3"},
        {"tolua.type(tolua.cast(AABB(), 'const AABB'))", "AABB"},
        {"tolua.cast(Vec3(1, 2, 3), 'Mat4')", "nil"},
        // The event's source is a plain pointer: a local keeps the value it points at from the collector.
        {"(function() local e, p = Event(), Vec2(1, 2) e.source = p return tolua.cast(e.source, 'Mat4') end)()", "nil"},
        {"(function() local e, p = Event(), Vec2(1, 2) e.source = p return tolua.cast(e.source, 'Vec2').y end)()", "2"},
        {"(function() local v, w = Vec3(), Vec3(1, 2, 3) v:SetUserData(w) return tolua.cast(v:GetUserData(), 'Vec3').z end)()", "3"},
        {"tolua.cast(newproxy(false), 'Vec3')", "nil"},
        {"tolua.cast(Vec3(), 'NoSuchType')", "nil"},
        {"tolua.takeownership(Mat4().t)", "false"},
        {"tolua.takeownership(Vec3:new())", "true"},
        {"tolua.takeownership(Vec3())", "false"},
        {"tolua.takeownership(newproxy(false))", "false"},
        // Lua does not own the stream: the script hands it back.
        {"(function() local f = FileSystem:OpenFile('/dev/null') local t = tolua.takeownership(f) f:Release() return t end)()",
         "false"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.value) << c.expression;
}
