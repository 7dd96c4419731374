// Wrong calls fail with the wrapper rule's texts: argument errors, null self, assignments, operators.
#include "ScriptState.h"

#include <gtest/gtest.h>

using namespace MorvantisTest;

TEST(WrapperErrors, TextsOfFailedChecks)
{
    struct Case
    {
        const char* script;
        const char* error;
    } cases[] = {
        // A dot instead of a colon leaves argument 1 empty, or fills it with the first argument.
        {"Time.GetCurrent()", "error in function 'GetCurrent'.\n     argument #1 is '[no object]'; 'Time' expected.\n"},
        {"Time.Delay(10)", "error in function 'Delay'.\n     argument #1 is 'number'; 'Time' expected.\n"},
        {"FileSystem.ReadFile('x')", "error in function 'ReadFile'.\n     argument #1 is 'string'; 'FileSystem' expected.\n"},
        // Anything after the last declared argument, even nil.
        {"Vec3(1,2,3):GetClass(1)", "error in function 'GetClass'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"Vec3(1,2,3):Length(nil)", "error in function 'Length'.\n     argument #2 is 'nil'; '[no object]' expected.\n"},
        // A defaulted number refuses an explicit nil.
        {"Time:Update(nil)", "error in function 'Update'.\n     argument #2 is 'nil'; 'number' expected.\n"},
        {"String:Mid('abc', 1)", "error in function 'Mid'.\n     argument #4 is '[no object]'; 'number' expected.\n"},
        {"String:Left({}, 1)", "error in function 'Left'.\n     argument #2 is 'table'; 'string' expected.\n"},
        // A class table where an instance is expected, and an instance of another class.
        {"Vec3.Length(Vec3)", "error in function 'Length'.\n     argument #1 is 'class Vec3'; 'Vec3' expected.\n"},
        {"Vec3.Length(Vec2(1,2))", "invalid 'self' in function 'Length'"},
        // Const values refuse nil; the chain ends in the error of the first registered overload.
        {"Vec3(1,2,3):Cross(nil)", "error in function 'Cross'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"Vec3(1,2,3,4)", "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"Vec4(Vec3(1,2,3))", "error in function 'new'.\n     argument #2 is 'Vec3'; '[no object]' expected.\n"},
        {"Math:Random(1,2,3)", "error in function 'Random'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
        // The left operand is checked as the instance.
        {"local m = Mat4() * Vec4()", "error in function '.mul'.\n     argument #2 is 'Vec4'; 'const Vec3' expected.\n"},
        {"local m = Mat3() * Vec3()", "error in function '.mul'.\n     argument #2 is 'Vec3'; 'const Mat3' expected.\n"},
        {"Mat3()[0] = nil", "error in function '.seti'.\n     argument #3 is 'nil'; 'value' expected.\n"},
        // Variables.
        {"local v = Vec3() v.x = 'a'", "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n"},
        {"local m = Mat4() m.i = Vec3()", "invalid type in variable assignment.\n     value is 'Vec3'; 'Vec4' expected.\n"},
        {"local m = Mat4() m.t = nil", "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n"},
        {"local a = Asset.path", "invalid 'self' in accessing variable 'path'"},
        // Null instances.
        {"Vec3.Length(nil)", "invalid 'self' in function 'Length'"},
        {"Object.GetClass(nil)", "invalid 'self' in function 'GetClass'"},
        {"Stream.ReadInt(nil)", "invalid 'self' in function 'ReadInt'"},
        {"Vec2.ToString(nil)", "invalid 'self' in function 'ToString'"},
        // Operators the script runtime cannot route: a number on the left, or none registered.
        {"local v = 2 * Vec3(1,2,3)", "Attempt to perform operation on an invalid operand"},
        {"local v = 1 + Vec3(1,2,3)", "Attempt to perform operation on an invalid operand"},
        {"local v = Vec4() - Vec4()", "Attempt to perform operation on an invalid operand"},
        {"local v = Vec2() + Vec2()", "Attempt to perform operation on an invalid operand"},
        {"local v = dVec4() / 2", "Attempt to perform operation on an invalid operand"},
        {"local b = Vec3() < Vec3()", "Attempt to perform operation on an invalid operand"},
        {"local b = Mat4() + Mat4()", "Attempt to perform operation on an invalid operand"},
    };
    ScriptState s;
    for (const Case& c : cases)
        EXPECT_EQ(WithoutPosition(s.Run(c.script)), c.error) << c.script;
}
