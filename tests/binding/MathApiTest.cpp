// Scripts computing with the math value types: constructors and their overload order, operators,
// fields, handles into matrices, and the Math module.
#include "ScriptState.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

namespace
{
    // One row of a test table: a Lua expression and the text it has to give. Results are compared
    // as text, so the form a number is printed in is part of what a row pins.
    struct Case
    {
        // A single expression, since Eval is handed it as it stands. Rows that need statements
        // wrap them in a function called on the spot, and rows about later results of a call reach
        // them with select or S.
        const char* expression;
        // A number that is the result itself is expected with up to 17 digits, as
        // 0.10000000149011612 for the float 0.1. One joined or turned into text inside Lua has at
        // most 14, as 0.60000002384186 from V.
        const char* value;
    };

    // Evaluates the rows in order in the one state, so a global set by a row would still be there
    // for the next; the rows keep to locals for that reason. Helpers must have run in the same
    // state before, as V, M and S are globals there.
    void Check(ScriptState& s, const Case* begin, const Case* end)
    {
        // The end pointer is one past the last row. A mismatch is reported with its expression and
        // the loop goes on, so one run shows every row that differs.
        for (const Case* c = begin; c != end; ++c)
            EXPECT_EQ(s.Eval(c->expression), c->value) << c->expression;
    }

    // Components of a vector or the rows of a matrix, as one text.
    const char* const Helpers = R"(
        function V(v) if v.w then return v.x..","..v.y..","..v.z..","..v.w elseif v.z then return v.x..","..v.y..","..v.z end return v.x..","..v.y end
        function M(m) return V(m.i)..'|'..V(m.j)..'|'..V(m.k)..'|'..V(m.t) end
        function S(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end return table.concat(t, " ") end
    )";
}

// Components left out repeat the last one given, so Vec4(1, 2) is 1,2,2,2, and numbers beyond the
// last component of a text are dropped. Some constructors return more than the object, which is
// why rows count results with select('#', ...).
TEST(MathApi, VectorConstructorsFollowTheOverloadOrder)
{
    ScriptState s;
    // An assertion, because without V, M and S most rows below would fail for the wrong reason. V
    // picks the number of components by testing w, then z; zero counts as true in Lua, so a Vec4
    // whose w is 0 still shows four.
    ASSERT_EQ(s.Run(Helpers), "");
    // The doubled parentheses in Vec3((dVec3(1, 2, 3))) cut the inner call to its first result;
    // otherwise the numbers it hands back would become further arguments of Vec3. A lone 1/3 given
    // to dVec3 passes through text and keeps 14 digits, while three of them keep full double
    // precision.
    const Case cases[] = {
        // One number goes through the text form and comes back as text.
        {"V(Vec3(5))", "5,5,5"}, {"select(2, Vec2(7))", "7"}, {"V(Vec4(2))", "2,2,2,2"},
        {"select('#', Vec3(5))", "2"}, {"select(2, Vec3(nil))", ""}, {"V(Vec3(nil))", "0,0,0"},
        {"V(Vec3(1, 2))", "1,2,2"}, {"select('#', Vec3(1, 2))", "1"}, {"V(Vec4(1, 2))", "1,2,2,2"},
        {"V(Vec4(1, 2, 3))", "1,2,3,3"}, {"V(Vec3())", "0,0,0"}, {"V(Vec3('1','2','3'))", "1,2,3"},
        {"V(Vec3('1,2'))", "1,2,2"}, {"select(2, Vec3('1,2'))", "1,2"}, {"V(Vec4('1,2,3,4,5'))", "1,2,3,4"},
        {"V(Vec4(Vec3(1, 2, 3), 4))", "1,2,3,4"}, {"Vec3(0.1).x", "0.10000000149011612"},
        {"V(iVec2(2.9, -2.9))", "2,-2"}, {"V(Vec3((dVec3(1, 2, 3))))", "1,2,3"},
        // Double vectors hand their numbers back.
        {"S(select(2, dVec3(1, 2)))", "1 2"}, {"S(select(2, dVec3(1, 2, 3)))", "1 2 3"}, {"V(dVec3(1, 2))", "1,2,2"},
        {"dVec3(1/3).x == 0.33333333333333", "true"}, {"dVec3(1/3, 1/3, 1/3).z", "0.33333333333333331"},
        {"select(2, dVec3(5))", "5"}, {"V(dVec3('1,2'))", "1,2,2"}, {"select('#', dVec4(1, 2, 3))", "1"},
        {"V(dVec4(1, 2, 3))", "1,2,3,3"}, {"V(dVec4('7'))", "7,7,7,7"},
        {"Vec3():GetClassName()", "Vec3"}, {"iVec2():GetClassName()", "iVec2"}, {"dVec4():GetClassName()", "dVec4"},
    };
    Check(s, std::begin(cases), std::end(cases));
}

// An index is cut to a whole number, so [1.9] reads component 1. Outside the range the
// three-component vectors fall back to the first component and the four-component ones to the
// last. Vec3 and dVec3 compare by components, while two equal Vec2 or iVec2 objects differ and
// only the same object equals itself.
TEST(MathApi, VectorOperatorsFieldsAndMembers)
{
    ScriptState s;
    ASSERT_EQ(s.Run(Helpers), "");
    // Several rows pin where a value passes through a float: 2^24 + 1 written to an iVec2 reads
    // back as 16777216, and dVec3 times 0.1 gives the rounded 0.10000000149011612, while dVec4
    // times 0.1 keeps the double. In the division by zero, 1 / 0 is infinite and 0 / 0 is the one
    // value unequal to itself, hence v.y ~= v.y.
    const Case cases[] = {
        {"V(Vec3(1, 2, 3) + 1)", "2,3,4"}, {"V(Vec3(1, 2, 3) + '1')", "2,3,4"}, {"V(Vec3(1, 2, 3) - Vec3(1))", "0,1,2"},
        {"V(Vec3(1, 2, 3) * 2)", "2,4,6"}, {"V(Vec3(1, 2, 3) * Vec3(2, 3, 4))", "2,6,12"}, {"V(Vec3(1, 2, 4) / 2)", "0.5,1,2"},
        {"(Vec3(1, 2, 3) + dVec3(1, 1, 1)):GetClassName()", "dVec3"}, {"V(Vec3(1, 2, 3) + dVec3(1, 1, 1))", "2,3,4"},
        {"Vec3(1, 2, 3) == Vec3(1, 2, 3)", "true"}, {"Vec3(1, 2, 3) == Vec3(1, 2, 4)", "false"},
        {"Vec2(1, 2) == Vec2(1, 2)", "false"}, {"iVec2(1, 2) == iVec2(1, 2)", "false"},
        {"(function() local v = Vec2(1, 2) return v == v end)()", "true"},
        {"Vec3(1, 2, 3)[0]", "1"}, {"Vec3(1, 2, 3)[2]", "3"}, {"Vec3(1, 2, 3)[3]", "1"}, {"Vec3(1, 2, 3)[-1]", "1"},
        {"Vec3(1, 2, 3)[1.9]", "2"}, {"Vec4(1, 2, 3, 4)[7]", "4"}, {"Vec4(1, 2, 3, 4)[-1]", "4"},
        {"(function() local v = Vec3() v[1] = 2.5 return v.y end)()", "2.5"},
        {"(function() local v = Vec3(1, 2, 3) v.r = 9 return v.x end)()", "9"},
        {"(function() local v = iVec2() v.x = 2^24 + 1 v.g = 2.9 return V(v) end)()", "16777216,2"},
        {"V(Vec4(1, 2, 3, 4) * 2)", "2,4,6,8"}, {"V(Vec4(1, 2, 3, 4) + Vec4(1))", "2,3,4,5"},
        {"Vec2(3, 4):Length()", "5"}, {"V(Vec3(1, 0, 0):Cross(Vec3(0, 1, 0)))", "0,0,1"}, {"V(Vec3(1, 2, 3):Inverse())", "-1,-2,-3"},
        {"V(Vec3(1, 2, 3):zy())", "3,2"}, {"Vec2(1, 2):ToString()", "1.000000, 2.000000"},
        {"Vec4(1, 2, 3, 4):ToString()", "1.000000, 2.000000, 3.000000, 4.000000"}, {"V(Vec4(1, 2, 3, 4):xyz())", "1,2,3"},
        {"Vec3(1, 2, 3):Dot(Vec3(1, 1, 1))", "6"}, {"V(Vec3(0, 3, 4):Normalize())", "0,0.60000002384186,0.80000001192093"},
        {"(function() local v = Vec3(1, 0, 0) / 0 return v.x == math.huge and v.y ~= v.y end)()", "true"},
        {"V(dVec3(1, 2, 3) + Vec3(1, 1, 1))", "2,3,4"}, {"V(dVec3(1, 2, 3) - Vec3(1, 1, 1))", "0,1,2"},
        {"dVec3(1, 1, 1) * 0.1 == dVec3(0.10000000149011612, 0.10000000149011612, 0.10000000149011612)", "true"},
        {"(dVec4(1, 1, 1, 1) * 0.1).x", "0.10000000000000001"}, {"dVec3(1, 2, 3)[3]", "1"}, {"dVec4(1, 2, 3, 4)[5]", "4"},
        {"dVec4(0.1, 0.2, 0.3, 1):xyz().x", "0.10000000149011612"}, {"dVec3(0, 0, 0):DistanceToPoint(Vec3(3, 4, 0))", "5"},
        {"dVec3(0, 0, 0):DistanceToPoint((dVec3(3, 4, 0)))", "5"},
    };
    Check(s, std::begin(cases), std::end(cases));
}

// The named rows are handles: m.t.x = 5 changes the matrix. m[3] reads a copy, so m[3].x = 5
// leaves it alone, though assigning a whole Vec4 to m[3] does store it.
TEST(MathApi, MatricesAndQuaternions)
{
    ScriptState s;
    ASSERT_EQ(s.Run(Helpers), "");
    // One number sets only the first element and leaves the rest as identity, while a text of
    // several numbers fills from the start and pads with zeros. Translation sits in row t, so t =
    // 10,0,0,1 moves 1,2,3 to 11,2,3. An index of 4 falls back to row 0.
    const Case cases[] = {
        {"M(Mat4(2))", "2,0,0,0|0,1,0,0|0,0,1,0|0,0,0,1"}, {"select('#', Mat4(2))", "1"}, {"M(Mat4('2'))", "2,0,0,0|0,1,0,0|0,0,1,0|0,0,0,1"},
        {"M(Mat4(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16))", "1,2,3,4|5,6,7,8|9,10,11,12|13,14,15,16"},
        {"M(Mat4('1,2'))", "1,2,0,0|0,0,0,0|0,0,0,0|0,0,0,0"}, {"select(2, Mat4('1,2'))", "1,2"},
        {"M(Mat4(nil))", "0,0,0,0|0,0,0,0|0,0,0,0|0,0,0,0"}, {"select(2, Mat4(nil))", ""},
        {"(function() local m = Mat4() m.t.x = 5 return m.t.x end)()", "5"},
        {"(function() local m = Mat4() m[3].x = 5 return m.t.x end)()", "0"},
        {"(function() local m = Mat4() m[3] = Vec4(1, 2, 3, 1) return V(m.t) end)()", "1,2,3,1"},
        {"(function() local m = Mat4() m.i = Vec4(7) return V(m.i) end)()", "7,7,7,7"},
        {"V(Mat4(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)[4])", "1,2,3,4"},
        {"V(Mat4(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)[2.7])", "9,10,11,12"},
        {"V(Mat4() * Vec3(1, 2, 3))", "1,2,3"},
        {"(function() local m = Mat4() m.t = Vec4(10, 0, 0, 1) return V(m * Vec3(1, 2, 3)) end)()", "11,2,3"},
        {"Mat4() == Mat4()", "true"}, {"Mat3() == Mat3()", "false"},
        {"V(Mat4(Vec4(2,0,0,0), Vec4(0,3,0,0), Vec4(0,0,4,0), Vec4(0,0,0,1)):GetScale())", "2,3,4"},
        {"V(Mat3(Mat4())[1])", "0,1,0"}, {"V(Mat3(Vec3(1,2,3), Vec3(4,5,6), Vec3(7,8,9)):Transpose()[0])", "1,4,7"},
        {"(function() local m = dMat4() m.t.x = 0.1 return m:GetTranslation().x end)()", "0.10000000149011612"},
        {"(function() local m = dMat4() m.t.x = 0.1 return m.t.x end)()", "0.10000000000000001"},
        {"dMat4():GetQuaternion():GetClassName()", "Quat"}, {"V(dMat4() * dVec3(1, 2, 3))", "1,2,3"},
        {"Quat():ToString()", "0.000000,0.000000,0.000000,1.000000"},
        {"Quat(0.5):ToString()", "0.500000,0.500000,0.500000,0.500000"}, {"select(2, Quat(0.5))", "0.5"},
        {"(function() local q = Quat(1, 2, 3, 4) q:Normalize() return q:ToString() end)()", "1.000000,2.000000,3.000000,4.000000"},
        {"Quat(1, 2, 3, 4):Inverse():ToString()", "-1.000000,-2.000000,-3.000000,4.000000"},
    };
    Check(s, std::begin(cases), std::end(cases));
}

// Six numbers are sorted into min and max, but two Vec3 corners are kept as given, so swapped ones
// yield a negative size. The size is stored: after writing min it stays as it was until Update,
// which then gives 1 - (-1) = 2.
TEST(MathApi, BoxesAndPlanes)
{
    ScriptState s;
    ASSERT_EQ(s.Run(Helpers), "");
    // The expected 0,0,00,0,00 is min, size and radius joined with no separator. The planes at y =
    // 2 are hit by a line coming down from y = 4; one going up is refused and leaves the output
    // vector at 9,9,9 unless the last argument is true.
    const Case cases[] = {
        {"(function() local b = AABB(1, 1, 1, 0, 0, 0) return V(b.min)..'|'..V(b.max)..'|'..V(b.size)..'|'..V(b.center) end)()",
         "0,0,0|1,1,1|1,1,1|0.5,0.5,0.5"},
        {"(function() local b = AABB(Vec3(1, 1, 1), Vec3(0, 0, 0)) return V(b.min)..'|'..V(b.max)..'|'..V(b.size) end)()",
         "1,1,1|0,0,0|-1,-1,-1"},
        {"(function() local b = AABB() return V(b.min)..V(b.size)..b.radius end)()", "0,0,00,0,00"},
        {"(function() local b = AABB(0, 0, 0, 1, 1, 1) b.min = Vec3(-1) return V(b.size)..'|'..V(b.min) end)()", "1,1,1|-1,-1,-1"},
        {"(function() local b = AABB(0, 0, 0, 1, 1, 1) b.min.x = -1 b:Update() return V(b.size) end)()", "2,1,1"},
        {"AABB(0, 0, 0, 1, 1, 1):IntersectsPoint(Vec3(1, 0.5, 0.5))", "true"},
        {"AABB(0, 0, 0, 1, 1, 1):IntersectsAABB(AABB(1, 0, 0, 2, 1, 1))", "true"},
        {"AABB(0, 0, 0, 1, 1, 1):IntersectsPoint(Vec3(2, 0, 0), 1)", "true"},
        {"V(Plane(Vec3(0, 2, 0), Vec3(0, 1, 0)):Inverse():Inverse():Inverse():Inverse() and Vec3(1) or Vec3(0))", "1,1,1"},
        {"Plane(Vec3(0, 2, 0), Vec3(0, 1, 0)):DistanceToPoint(Vec3(0, 5, 0))", "3"},
        {"Plane(Vec3(0, 2, 0), Vec3(0, 1, 0)):DistanceToPoint(0, -1, 0)", "-3"},
        {"(function() local o = Vec3(9) local r = Plane(Vec3(0, 2, 0), Vec3(0, 1, 0)):IntersectsLine(Vec3(0, 4, 0), Vec3(0, 0, 0), o) return tostring(r)..V(o) end)()",
         "true0,2,0"},
        {"(function() local o = Vec3(9) local r = Plane(Vec3(0, 2, 0), Vec3(0, 1, 0)):IntersectsLine(Vec3(0, 0, 0), Vec3(0, 4, 0), o) return tostring(r)..V(o) end)()",
         "false9,9,9"},
        {"(function() local o = Vec3(9) local r = Plane(Vec3(0, 2, 0), Vec3(0, 1, 0)):IntersectsLine(Vec3(0, 0, 0), Vec3(0, 4, 0), o, true) return tostring(r)..V(o) end)()",
         "true0,2,0"},
        {"select(2, pcall(Plane.IntersectsLine, Plane(), Vec3(), Vec3(), nil)):match('error in function .-%.')", "error in function 'IntersectsLine'."},
        {"(function() local o = Vec3() local r = Plane(1, 0, 0, -1):IntersectsPlanes(Plane(0, 1, 0, -2), Plane(0, 0, 1, -3), o) return tostring(r)..V(o) end)()",
         "true1,2,3"},
        {"AABB(-1, -1, -1, 1, 1, 1):IntersectsPlane(Plane(0, 1, 0, 0)) == AABB(-1, -1, -1, 1, 1, 1):IntersectsPlane(Plane(0, 1, 0, 0))", "true"},
    };
    Check(s, std::begin(cases), std::end(cases));
}

// Angles are in degrees, and Sin and Cos return their argument as a second result. Halves round
// upwards, so 2.5 gives 3 and -2.5 gives -2; with swapped bounds Clamp(5, 3, 1) ends at the upper
// one, 1.
TEST(MathApi, MathModule)
{
    ScriptState s;
    ASSERT_EQ(s.Run(Helpers), "");
    // Random values can only be held to a range, and each is kept in a local so that both ends are
    // tested against the same draw. string.format ignores the extra 30 that Sin returns.
    const Case cases[] = {
        {"S(Math:Sin(30))", "0.49999999948186 30"}, {"string.format('%.16g', Math:Sin(30))", "0.4999999994818579"},
        {"S(Math:Cos(0))", "1 0"}, {"Math:Pow2(0)", "1"}, {"Math:Round(2.5)", "3"}, {"Math:Round(-2.5)", "-2"},
        {"Math:Sgn(0)", "1"}, {"Math:Log2(0)", "0"}, {"Math:Clamp(5, 3, 1)", "1"},
        {"Math:Hex(255)", "0x00000000000000ff"},
        {"(function() local r = Math:Random() return r >= 0 and r <= 1 end)()", "true"},
        {"(function() local r = Math:Random(10) return r >= 0 and r <= 10 end)()", "true"},
        {"(function() local r = Math:Random(5, 6) return r >= 5 and r <= 6 end)()", "true"},
    };
    Check(s, std::begin(cases), std::end(cases));
}
