// The Transform module through Lua: overload choice by argument kinds, nil as world space, entity
// and matrix spaces, the class-less plane and box values, and the errors of calls that fit no row.
#include "ScriptState.h"
#include "binding/ObjectCache.h"
#include "support/PlainDriver.h"

#include "math/Mat4.h"
#include "scene/Entity.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

using namespace MorvantisTest;

namespace
{
    // Results as text: the type name, then the components rounded to 4 decimals.
    const char* const showResult = R"(
        local function num(x)
            local s = string.format('%.4f', x + 0):gsub('0+$', ''):gsub('%.$', '')
            return s == '-0' and '0' or s
        end
        function show(r)
            local t, n = tolua.type(r), {}
            if t == 'Vec3' or t == 'dVec3' then n = {r.x, r.y, r.z}
            elseif t == 'Quat' then local a = Vec3(r) n = {a.x, a.y, a.z}
            elseif t == 'Morvantis::Plane' then
                local p = tolua.cast(r, 'Plane')
                local d = p:DistanceToPoint(0, 0, 0)
                n = {p:DistanceToPoint(1, 0, 0) - d, p:DistanceToPoint(0, 1, 0) - d, p:DistanceToPoint(0, 0, 1) - d, d}
            elseif t == 'Morvantis::AABB' then
                local b = tolua.cast(r, 'AABB')
                n = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}
            end
            for i, x in ipairs(n) do n[i] = num(x) end
            return t .. ' ' .. table.concat(n, ' ')
        end
        -- A box that Transform takes: scripts retype their own boxes to pass them in.
        function box() return tolua.cast(AABB(-1, -1, -1, 1, 1, 1), 'const Morvantis::AABB') end
        -- The matrix of the entity e: at (10, 0, 0), scale 2.
        m = Mat4(Vec3(2, 0, 0), Vec3(0, 2, 0), Vec3(0, 0, 2), Vec3(10, 0, 0))
        up = Mat4(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 5, 0))
        world = Mat4()
    )";

    struct Spaces
    {
        bool driver = (UsePlainGraphicsDriver(), true);
        Morvantis::Entity* moved = new Morvantis::Entity;
        Morvantis::Entity* lifted = new Morvantis::Entity;
        Morvantis::Entity* yawed = new Morvantis::Entity;
        Morvantis::Mat4* turn = nullptr;

        Spaces()
        {
            moved->mat.SetTransform(Morvantis::Vec3(10, 0, 0), Morvantis::Quat(), Morvantis::Vec3(2));
            lifted->mat.SetTranslation(0, 5, 0);
            yawed->mat.SetTransform(Morvantis::Vec3(0), Morvantis::Quat(Morvantis::Vec3(0, 45, 0)), Morvantis::Vec3(1));
            turn = new Morvantis::Mat4(yawed->mat);
        }
        ~Spaces()
        {
            moved->Release();
            lifted->Release();
            yawed->Release();
            turn->Release();
        }
    };

    // Entities reach scripts as "Entity" or as a kind bound on top of it ("Pivot").
    void Expose(lua_State* L, const Spaces& spaces)
    {
        Morvantis::ObjectCache::Push(L, spaces.moved, "Entity");
        lua_setglobal(L, "e");
        Morvantis::ObjectCache::Push(L, spaces.lifted, "Pivot");
        lua_setglobal(L, "lifted");
        Morvantis::ObjectCache::Push(L, spaces.yawed, "Entity");
        lua_setglobal(L, "yawed");
        Morvantis::ObjectCache::Push(L, spaces.turn, "Mat4");
        lua_setglobal(L, "turn");
    }
}

// A script state with the spaces as globals and the helpers above (the state closes before the
// entities go).
class TransformApi : public testing::Test
{
protected:
    Spaces spaces;
    ScriptState s;

    void SetUp() override
    {
        Expose(s.L(), spaces);
        ASSERT_EQ(s.Run(showResult), "");
    }
};

TEST_F(TransformApi, OverloadsBySpacesAndValues)
{
    struct Case
    {
        const char* expression;
        const char* result;
    } cases[] = {
        // nil is world space; the result is a new value.
        {"show(Transform:Point(Vec3(1, 2, 3), nil, nil))", "Vec3 1 2 3"},
        {"(function() local v = Vec3(1, 2, 3) return rawequal(v, Transform:Point(v, nil, nil)) end)()", "false"},
        // Points: by vector, components or double vector, between entities or matrices.
        {"show(Transform:Point(Vec3(1, 0, 0), e, nil))", "Vec3 12 0 0"},
        {"show(Transform:Point(1, 0, 0, e, nil))", "Vec3 12 0 0"},
        {"show(Transform:Point(dVec3(1, 0, 0), e, nil))", "dVec3 12 0 0"},
        {"show(Transform:Point(Vec3(12, 0, 0), nil, e))", "Vec3 1 0 0"},
        {"show(Transform:Point(Vec3(1, 0, 0), m, world))", "Vec3 12 0 0"},
        {"show(Transform:Point(1, 0, 0, world, m))", "Vec3 -4.5 0 0"},
        {"show(Transform:Point(Vec3(0, 0, 0), lifted, nil))", "Vec3 0 5 0"},
        {"show(Transform:Point(0, 1, 0, e, lifted))", "Vec3 10 -3 0"},
        // Vectors keep scale and drop translation; normals come back at unit length.
        {"show(Transform:Vector(Vec3(1, 0, 0), e, nil))", "Vec3 2 0 0"},
        {"show(Transform:Vector(1, 0, 0, m, world))", "Vec3 2 0 0"},
        {"show(Transform:Vector(Vec3(1, 0, 0), world, m))", "Vec3 0.5 0 0"},
        {"show(Transform:Normal(Vec3(1, 0, 0), e, nil))", "Vec3 1 0 0"},
        {"show(Transform:Normal(3, 4, 0, nil, nil))", "Vec3 0.6 0.8 0"},
        {"show(Transform:Normal(Vec3(0, 0, 5), m, world))", "Vec3 0 0 1"},
        {"show(Transform:Normal(0, 0, 0, m, world))", "Vec3 0 0 0"},
        // A quaternion comes back as a quaternion, angles as angles.
        {"show(Transform:Rotation(Quat(Vec3(0, 30, 0)), nil, nil))", "Quat 0 30 0"},
        {"show(Transform:Rotation(Vec3(0, 30, 0), nil, nil))", "Vec3 0 30 0"},
        {"show(Transform:Rotation(0, 30, 0, yawed, nil))", "Vec3 0 75 0"},
        {"show(Transform:Rotation(Quat(Vec3(0, 30, 0)), yawed, nil))", "Quat 0 75 0"},
        {"show(Transform:Rotation(Vec3(0, 75, 0), world, turn))", "Vec3 0 30 0"},
        {"show(Transform:Rotation(Quat(Vec3(0, 30, 0)), turn, world))", "Quat 0 75 0"},
        {"show(Transform:Rotation(0, 75, 0, world, turn))", "Vec3 0 30 0"},
        // Planes: class-less values that go back in.
        {"show(Transform:Plane(0, 1, 0, -5, nil, nil))", "Morvantis::Plane 0 1 0 -5"},
        {"show(Transform:Plane(0, 1, 0, -5, nil, lifted))", "Morvantis::Plane 0 1 0 0"},
        {"show(Transform:Plane(0, 1, 0, 0, up, world))", "Morvantis::Plane 0 1 0 -5"},
        {"show(Transform:Plane(Transform:Plane(0, 1, 0, -5, nil, nil), nil, nil))", "Morvantis::Plane 0 1 0 -5"},
        {"show(Transform:Plane(Transform:Plane(0, 1, 0, 0, nil, nil), up, world))", "Morvantis::Plane 0 1 0 -5"},
        // Boxes: the corners flag is required, nil counting as false.
        {"show(Transform:AABB(box(), nil, nil, nil))", "Morvantis::AABB -1 -1 -1 1 1 1"},
        {"show(Transform:AABB(box(), e, nil, true))", "Morvantis::AABB 8 -2 -2 12 2 2"},
        {"show(Transform:AABB(box(), m, world, true))", "Morvantis::AABB 8 -2 -2 12 2 2"},
        {"show(Transform:AABB(box(), e, nil, false))", "Morvantis::AABB 6.5359 -3.4641 -3.4641 13.4641 3.4641 3.4641"},
        {"show(Transform:AABB(Transform:AABB(box(), nil, nil, false), nil, nil, true))", "Morvantis::AABB -1 -1 -1 1 1 1"},
        // Class-less values have no members, and their own collector.
        {"(function() local r = Transform:AABB(box(), nil, nil, false) return tolua.type(r), r.min, r.Update end)()",
         "Morvantis::AABB, nil, nil"},
        {"rawget(getmetatable(Transform:Plane(0, 1, 0, 0, nil, nil)), '.collector') ~= nil", "true"},
        // A value retyped across a class and its class-less name keeps the one Lua owns alive.
        {"(function() local b = box() collectgarbage() collectgarbage() return show(Transform:AABB(b, nil, nil, true)) end)()",
         "Morvantis::AABB -1 -1 -1 1 1 1"},
        {"(function() local p = tolua.cast(Transform:Plane(0, 1, 0, -5, nil, nil), 'Plane') collectgarbage() collectgarbage() "
         "return p:DistanceToPoint(0, 0, 0) end)()",
         "-5"},
        {"rawget(getmetatable(Transform:AABB(box(), nil, nil, true)), '.collector') ~= nil", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Eval(c.expression), c.result) << c.expression;
    // Lua's collector deletes the class-less values as what they are.
    EXPECT_EQ(s.Run("for i = 1, 200 do Transform:Plane(0, 1, 0, i, nil, nil) Transform:AABB(box(), e, nil, true) end "
                    "collectgarbage() collectgarbage()"),
              "");
}

TEST_F(TransformApi, CallsThatFitNoRow)
{
    struct Case
    {
        const char* script;
        const char* error;
    } cases[] = {
        // Both spaces must be there; nil fits an entity, never a matrix; entities and matrices do not mix.
        {"Transform:Point(Vec3(), e)", "error in function 'Point'.\n     argument #4 is '[no object]'; 'Entity' expected.\n"},
        {"Transform:Point(Vec3(), world, e)", "error in function 'Point'.\n     argument #3 is 'Mat4'; 'Entity' expected.\n"},
        {"Transform:Point(Vec3(), nil, world)", "error in function 'Point'.\n     argument #4 is 'Mat4'; 'Entity' expected.\n"},
        {"Transform:Point(1, 2, 3, nil)", "error in function 'Point'.\n     argument #2 is 'number'; 'const Vec3' expected.\n"},
        {"Transform.Point(Vec3(), nil, nil)", "error in function 'Point'.\n     argument #1 is 'Vec3'; 'Transform' expected.\n"},
        {"Transform:Vector(dVec3(), nil, nil)", "error in function 'Vector'.\n     argument #2 is 'dVec3'; 'const Vec3' expected.\n"},
        {"Transform:Normal({}, nil, nil)", "error in function 'Normal'.\n     argument #2 is 'table'; 'const Vec3' expected.\n"},
        {"Transform:Rotation(Vec3(), nil, nil, nil)", "error in function 'Rotation'.\n     argument #5 is 'nil'; '[no object]' expected.\n"},
        // Plane and box values of their own classes do not pass; only the class-less ones do.
        {"Transform:Plane(Plane(0, 1, 0, -5), nil, nil)",
         "error in function 'Plane'.\n     argument #2 is 'Plane'; 'const Morvantis::Plane' expected.\n"},
        {"Transform:AABB(AABB(), nil, nil, true)",
         "error in function 'AABB'.\n     argument #2 is 'AABB'; 'const Morvantis::AABB' expected.\n"},
        {"Transform:AABB(box(), nil, nil)", "error in function 'AABB'.\n     argument #5 is '[no object]'; 'boolean' expected.\n"},
        {"Transform:AABB(box(), world, nil, true)", "error in function 'AABB'.\n     argument #3 is 'Mat4'; 'Entity' expected.\n"},
        {"Transform:AABB(box(), nil, world, true)", "error in function 'AABB'.\n     argument #4 is 'Mat4'; 'Entity' expected.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithoutPosition(s.Run(c.script)), c.error) << c.script;
}
