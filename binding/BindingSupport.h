// Included first by the generated binding (and by the hand-written binding's files): the engine
// names that the wrappers use, and the hand-written pieces that replace generated ones through
// TOLUA_DISABLE_ (each switch below; binding/Generate.cmake checks that each still has a generated
// wrapper to replace, and the package row of each names the file that replaces it).
#pragma once

#include "app/Component.h"
#include "app/Interpreter.h"
#include "app/ScriptBoundary.h"
#include "binding/Key.h"
#include "core/Asset.h"
#include "core/Debug.h"
#include "core/Event.h"
#include "core/EventQueue.h"
#include "core/FileSystem.h"
#include "core/Object.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "graphics/Font.h"
#include "math/AABB.h"
#include "math/Mat3.h"
#include "math/Mat4.h"
#include "math/Math.h"
#include "math/Plane.h"
#include "math/Quat.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "math/dMat4.h"
#include "math/dVec3.h"
#include "math/dVec4.h"
#include "math/iVec2.h"
#include "entities/Camera.h"
#include "entities/Decal.h"
#include "entities/Listener.h"
#include "physics/Vehicle.h"
#include "entities/DirectionalLight.h"
#include "entities/Bone.h"
#include "entities/Face.h"
#include "entities/Model.h"
#include "entities/Pivot.h"
#include "entities/PointLight.h"
#include "entities/SpotLight.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "entities/Joint.h"
#include "physics/Collision.h"
#include "physics/Shape.h"
#include "scene/Entity.h"
#include "scene/PickInfo.h"
#include "scene/Transform.h"
#include "scene/World.h"
#include "binding/EffectsBinding.h"

#include <type_traits>

struct lua_State;

// The wrappers name classes and modules without the namespace, as scripts do. Each name is
// brought in on its own (no using-directive), so that a binding-side module can stand in for one.
using Morvantis::AABB;
using Morvantis::Collision;
using Morvantis::Joint;
using Morvantis::Shape;
using Morvantis::Vehicle;
using Morvantis::Surface;
using Morvantis::Asset;
using Morvantis::Bone;
using Morvantis::Camera;
using Morvantis::Component;
using Morvantis::Entity;
using Morvantis::dMat4;
using Morvantis::dVec3;
using Morvantis::DirectionalLight;
using Morvantis::Decal;
using Morvantis::dVec4;
using Morvantis::Event;
using Morvantis::Face;
using Morvantis::PickInfo;
using Morvantis::Font;
using Morvantis::iVec2;
using Morvantis::Key;
using Morvantis::Listener;
using Morvantis::Light;
using Morvantis::Mat3;
using Morvantis::Mat4;
using Morvantis::Material;
using Morvantis::Model;
using Morvantis::Object;
using Morvantis::Pivot;
using Morvantis::Plane;
using Morvantis::PointLight;
using Morvantis::Quat;
using Morvantis::ScriptFunction;
using Morvantis::SpotLight;
using Morvantis::Stream;
using Morvantis::Surface;
using Morvantis::Transform;
using Morvantis::Vec2;
using Morvantis::Vec3;
using Morvantis::Vec4;
using Morvantis::World;
namespace Debug = Morvantis::Debug;
namespace FileSystem = Morvantis::FileSystem;
namespace Math = Morvantis::Math;
namespace String = Morvantis::String;
namespace Time = Morvantis::Time;

// The event queue; Wait on an empty queue is a script error, as it never blocks (binding/ScriptChecks.cpp).
namespace EventQueue
{
    using namespace Morvantis::EventQueue;
    Event Wait(lua_State* L);
}

// A script resumes only the collection it suspended itself: the engine's own suspensions (a
// collision dispatch, a script attachment) stay in force whatever a script calls (binding/ScriptChecks.cpp).
namespace System
{
    using namespace Morvantis::System;
    void GCSuspend(lua_State* L);
    void GCResume(lua_State* L);
}

// The Interpreter module as scripts reach it. Its operations work on the engine's state; those
// that touch the stack refuse any other calling state (a coroutine) and check every index against
// the stack first (1 to the size, or -1 down to minus the size), so a bad one is a script error.
namespace Interpreter
{
    using namespace Morvantis::Interpreter;
    // Called from a script's call, where the boundary takes what they throw. The script they run
    // runs with the call's hold on deletion lifted.
    bool ExecuteFile(const std::string& path, unsigned long source = 0);
    bool ExecuteString(const std::string& source);
    void Pop(lua_State* L, int n);
    void PushValue(lua_State* L, int index);
    void Remove(lua_State* L, int index);
    void PushFloat(lua_State* L, float number);
    void PushInt(lua_State* L, int number);
    void SetStackSize(lua_State* L, int size);
    bool Invoke(lua_State* L, int nargs, int nresults, int errfunc);
    std::string GetField(lua_State* L, const char* name, int index);
    std::string SetField(lua_State* L, const char* name, int index);
    void SetTable(lua_State* L, int index);
    void GetTable(lua_State* L, int index);
    std::string GetGlobal(lua_State* L, const char* name);
    std::string PushString(lua_State* L, const char* text);
    bool IsString(lua_State* L, int index);
    std::string ToString(lua_State* L, int index);
    bool IsNumber(lua_State* L, int index);
    float ToNumber(lua_State* L, int index);
    void PushObject(lua_State* L, Object* object, bool gc);
    void PushCObject(lua_State* L, Object* object);
    bool IsObject(lua_State* L, int index);
    Object* ToObject(lua_State* L, int index);
    std::string SetGlobal(lua_State* L, const char* name);
    bool IsFunction(lua_State* L, int index);
    bool IsTable(lua_State* L, int index);
    bool IsBool(lua_State* L, int index);
    bool ToBool(lua_State* L, int index);
    void NewTable(lua_State* L);
    void PushVec2(lua_State* L, const Vec2& v);
    void PushVec3(lua_State* L, const Vec3& v);
    void PushVec4(lua_State* L, const Vec4& v);
    void PushMat3(lua_State* L, const Mat3& m);
    void PushMat4(lua_State* L, const Mat4& m);
    void PushAABB(lua_State* L, const AABB& box);
    void PushBool(lua_State* L, bool value);
    void PushNull(lua_State* L);
    // The bottom of the calling function's stack must be a function, or "Assert failed." is raised.
    void CheckError(lua_State* L);
}

// Stream:Read and Stream:Write: the size may not exceed the block of the userdata given as buffer.
void Read(Stream* stream, lua_State* L, void* buffer, int size);
void Write(Stream* stream, lua_State* L, void* buffer, int size);

// Class ids live beside Object in the engine, not in it: their getters are hand-written
// (binding/ScriptConstants.cpp).
#define MORVANTIS_CLASS_IDS(X) \
    X(PivotClass) X(ModelClass) X(CameraClass) X(DirectionalLightClass) X(SpotLightClass) \
    X(PointLightClass) X(ListenerClass) X(Vec2Class) X(Vec3Class) X(Vec4Class) X(Mat4Class) \
    X(SurfaceClass) X(BrushClass) X(EmitterClass) X(AttractorClass) X(JointClass) X(LensFlareClass) \
    X(BoneClass) X(TerrainClass) X(TerrainPatchClass) X(BufferClass) X(ContextClass) X(ShaderClass) \
    X(ComponentClass) X(TextureClass) X(MaterialClass) X(SpriteClass) X(DecalClass) X(VegetationLayerClass)
#define MORVANTIS_DECLARE_CLASS_ID_GETTER(name) int tolua_get_Object_##name(lua_State* L);
MORVANTIS_CLASS_IDS(MORVANTIS_DECLARE_CLASS_ID_GETTER)
#define TOLUA_DISABLE_tolua_get_Object_PivotClass
#define TOLUA_DISABLE_tolua_get_Object_ModelClass
#define TOLUA_DISABLE_tolua_get_Object_CameraClass
#define TOLUA_DISABLE_tolua_get_Object_DirectionalLightClass
#define TOLUA_DISABLE_tolua_get_Object_SpotLightClass
#define TOLUA_DISABLE_tolua_get_Object_PointLightClass
#define TOLUA_DISABLE_tolua_get_Object_ListenerClass
#define TOLUA_DISABLE_tolua_get_Object_Vec2Class
#define TOLUA_DISABLE_tolua_get_Object_Vec3Class
#define TOLUA_DISABLE_tolua_get_Object_Vec4Class
#define TOLUA_DISABLE_tolua_get_Object_Mat4Class
#define TOLUA_DISABLE_tolua_get_Object_SurfaceClass
#define TOLUA_DISABLE_tolua_get_Object_BrushClass
#define TOLUA_DISABLE_tolua_get_Object_EmitterClass
#define TOLUA_DISABLE_tolua_get_Object_AttractorClass
#define TOLUA_DISABLE_tolua_get_Object_JointClass
#define TOLUA_DISABLE_tolua_get_Object_LensFlareClass
#define TOLUA_DISABLE_tolua_get_Object_BoneClass
#define TOLUA_DISABLE_tolua_get_Object_TerrainClass
#define TOLUA_DISABLE_tolua_get_Object_TerrainPatchClass
#define TOLUA_DISABLE_tolua_get_Object_BufferClass
#define TOLUA_DISABLE_tolua_get_Object_ContextClass
#define TOLUA_DISABLE_tolua_get_Object_ShaderClass
#define TOLUA_DISABLE_tolua_get_Object_ComponentClass
#define TOLUA_DISABLE_tolua_get_Object_TextureClass
#define TOLUA_DISABLE_tolua_get_Object_MaterialClass
#define TOLUA_DISABLE_tolua_get_Object_SpriteClass
#define TOLUA_DISABLE_tolua_get_Object_DecalClass
#define TOLUA_DISABLE_tolua_get_Object_VegetationLayerClass

// Value fields (rows of matrices, corners of boxes) are handed out as handles into their owner;
// these getters make each handle keep its owner alive. They and the other hand-written accessors
// below are in binding/ScriptAccessors.cpp.
#define MORVANTIS_VALUE_FIELDS(X) \
    X(Mat4, i, Vec4) X(Mat4, j, Vec4) X(Mat4, k, Vec4) X(Mat4, t, Vec4) \
    X(dMat4, i, dVec4) X(dMat4, j, dVec4) X(dMat4, k, dVec4) X(dMat4, t, dVec4) \
    X(AABB, min, Vec3) X(AABB, max, Vec3) X(AABB, center, Vec3) X(AABB, size, Vec3) \
    X(Entity, position, Vec3) X(Entity, scale, Vec3) X(Entity, mat, Mat4) \
    X(PickInfo, position, Vec3) X(PickInfo, normal, Vec3) X(PickInfo, mat, Mat4) X(PickInfo, index, iVec2)
#define MORVANTIS_DECLARE_FIELD_GETTER(owner, field, type) int tolua_get_##owner##_##field(lua_State* L);
MORVANTIS_VALUE_FIELDS(MORVANTIS_DECLARE_FIELD_GETTER)
#define TOLUA_DISABLE_tolua_get_Mat4_i
#define TOLUA_DISABLE_tolua_get_Mat4_j
#define TOLUA_DISABLE_tolua_get_Mat4_k
#define TOLUA_DISABLE_tolua_get_Mat4_t
#define TOLUA_DISABLE_tolua_get_dMat4_i
#define TOLUA_DISABLE_tolua_get_dMat4_j
#define TOLUA_DISABLE_tolua_get_dMat4_k
#define TOLUA_DISABLE_tolua_get_dMat4_t
#define TOLUA_DISABLE_tolua_get_AABB_min
#define TOLUA_DISABLE_tolua_get_AABB_max
#define TOLUA_DISABLE_tolua_get_AABB_center
#define TOLUA_DISABLE_tolua_get_AABB_size
#define TOLUA_DISABLE_tolua_get_Entity_position
#define TOLUA_DISABLE_tolua_get_Entity_rotation
#define TOLUA_DISABLE_tolua_get_Entity_scale
#define TOLUA_DISABLE_tolua_get_Entity_mat
#define TOLUA_DISABLE_tolua_get_PickInfo_position
#define TOLUA_DISABLE_tolua_get_PickInfo_normal
#define TOLUA_DISABLE_tolua_get_PickInfo_mat
#define TOLUA_DISABLE_tolua_get_PickInfo_index
// Entity.rotation is a field handle too, but the entity works its Euler angles out when they are
// read (see Entity::LendRotation); writing them keeps them as given.
int tolua_get_Entity_rotation(lua_State* L);
int tolua_set_Entity_rotation(lua_State* L);
#define TOLUA_DISABLE_tolua_set_Entity_rotation

// Entity:GetComponent hands back the name it was given; the engine's takes none.
Component* GetEntityComponent(Entity* entity, const std::string& name);

// An entity's parent and world are kept with the lists that hold it: writing e.parent re-parents the
// entity (its local placement kept), and e.world cannot move it to another world.
int tolua_set_Entity_parent_ptr(lua_State* L);
// Camera.gbuffer: the camera holds a reference on the buffer it keeps.
int tolua_set_Camera_gbuffer_ptr(lua_State* L);
#define TOLUA_DISABLE_tolua_set_Camera_gbuffer_ptr
int tolua_set_Entity_world_ptr(lua_State* L);
#define TOLUA_DISABLE_tolua_set_Entity_parent_ptr
#define TOLUA_DISABLE_tolua_set_Entity_world_ptr

// While the sandbox is on, scripts cannot rename the application or move its folder: the writers
// that run with the sandbox lifted (screenshots, settings) build their paths from these.
int tolua_set_System_AppPath(lua_State* L);
int tolua_set_System_AppName(lua_State* L);
#define TOLUA_DISABLE_tolua_set_System_AppPath
#define TOLUA_DISABLE_tolua_set_System_AppName

// Font:Load: nil where the stream form's stream is raises its argument error (binding/FontBinding.cpp).
int tolua_binding_Font_Load00(lua_State* L);
int tolua_binding_Font_Load01(lua_State* L);
#define TOLUA_DISABLE_tolua_binding_Font_Load00
#define TOLUA_DISABLE_tolua_binding_Font_Load01

// True when the value at index is a userdata that tolua++ made for an engine object or value.
bool IsBoundValue(lua_State* L, int index);

// The forms of tolua++'s calls that binding/Generate.cmake puts into the generated wrappers.
// Untyped pointer arguments (tolua_touserdata): a light userdata hands its address, a bound object
// the object's, and any other full userdata its own block (tolua++ would read a pointer out of it).
void* ScriptUserdata(lua_State* L, int narg, void* def);

// Object and value arguments' type checks (tolua_isusertype): tolua++'s own test leaves its ancestry
// tables on the stack while it pushes a string, where a finalizer's debug.getlocal would hand them to
// a script (which could then pass one class's values as another's). This one reads them without
// an allocation (ObjectCache::IsOfType), and takes no light userdata for an instance.
int ScriptIsUsertype(lua_State* L, int narg, const char* type, int def, tolua_Error* error);

// Value arguments (tolua_isvaluenil; those the wrapper dereferences) refuse a value whose object is
// gone as they refuse nil: its pointer is null, and the wrapper would read through it.
int ScriptValueMissing(lua_State* L, int narg, tolua_Error* error);

// Type declarations (tolua_usertype, redirected here by the macro below): calling a class keeps all of the constructor's results, and
// the class-less types that Lua may own ("int64_t", and Transform's "Morvantis::Plane" and
// "Morvantis::AABB") get the collectors that tolua++ generated for them, which delete them as what
// they are (its default collector would free() them). With "Object", tolua.cast,
// tolua.takeownership and the tolua table's other helpers are replaced by forms that check their
// arguments and cannot retype or free memory wrongly. Every type's collection event and class
// events are replaced or guarded, since scripts can call them from the class tables.
void DeclareScriptType(lua_State* L, const char* name, ScriptFunction int64collector,
                       ScriptFunction planecollector, ScriptFunction aabbcollector);
#define tolua_usertype(L, name) \
    DeclareScriptType(L, name, Morvantis::ScriptFunction::Of<tolua_collect_int64_t>(), \
                      Morvantis::ScriptFunction::Of<tolua_collect_Morvantis__Plane>(), \
                      Morvantis::ScriptFunction::Of<tolua_collect_Morvantis__AABB>())

// A bound call converts and checks its arguments, then checks once that what they name still
// stands, then calls the engine. The argument checks are where script code can run (a finalizer
// at one of their allocations may release any argument); nothing after them lets it run before the
// engine is called: texts are read without an allocation (ScriptText), and the engine's deletion
// waits while the call runs (ScriptBoundary::Enter). So the one check stands until the engine runs.
// Generated methods and accessors take their instance through ScriptSelf (binding/Generate.cmake
// puts it in), which makes that check of every other argument first: a bound value among them
// whose object went is a script error naming it. A value of another class, from a function moved
// between class tables or a forged instance, or one whose object went, gives null, and the wrapper
// raises its own "invalid 'self'" error. ScriptIsSelf lets any bound value through a method's first
// check so that it meets that error, not a type mismatch. Functions without an instance make the
// check through ScriptArgumentsStand (from their first argument).
void* ScriptSelf(lua_State* L, const char* type);
void ScriptArgumentsStand(lua_State* L, int first = 1);
int ScriptIsSelf(lua_State* L, const char* type, tolua_Error* error);

// An object or value argument of a hand-written wrapper (tolua_tousertype, past its instance): nil
// gives null, and a bound value whose object went is the script error "argument #N's object is gone",
// thrown, so that the wrapper's own strings unwind.
void* ScriptArgument(lua_State* L, int narg);

// The instance of a class's array variable (binding/Generate.cmake puts it in the generated
// accessors, which read a raw address that tolua++ keeps in the array's table): null where that
// object went or the address is not one of the type's (ObjectCache::ArrayOwner).
void* ScriptArraySelf(lua_State* L, const char* type);

// Text arguments (tolua_tocppstring, which binding/Generate.cmake replaces): a number is written as
// Lua writes it ("%.14g"), without the allocation of Lua's own conversion, which could run a
// finalizer after the call's checks. A wrapper that keeps a pointer into the argument (a const
// char* parameter) has its number turned into a string among the checks (ScriptIsString, for
// tolua_isstring), where script code may run.
std::string ScriptText(lua_State* L, int narg, const char* def);
int ScriptIsString(lua_State* L, int narg, int def, tolua_Error* error);
// The text that ScriptIsString checked, kept by Lua: "" for nil, as every text argument.
const char* ScriptKeptText(lua_State* L, int narg);

// Collectors act only when the collection event calls them for a value that Lua owns and that is
// of their class; called by a script, or moved to another class's table, they do nothing. Engine objects are released, not
// deleted, so a reference held elsewhere (an event's source) keeps them alive.
void* ScriptCollected(lua_State* L, const char* type);
template <typename T> void ScriptDelete(T* value)
{
    if constexpr (std::is_base_of<Morvantis::Object, T>::value)
    {
        if (value) value->Release();
    }
    else
        delete value;
}

// Numbers reaching integer parameters and fields: NaN and infinities give 0, others truncate and
// wrap to the width. Every wrapper, generated or hand-written, reads integers through these (the
// build refuses a cast of a Lua number to an integer type in binding/, see binding/CheckReaders.cmake).
template <typename T> T ScriptInteger(lua_Number number)
{
    return T(Math::WrapInteger(number, int(sizeof(T) * 8)));
}
template <typename T> T ScriptInteger(lua_State* L, int narg, lua_Number def)
{
    return ScriptInteger<T>(tolua_tonumber(L, narg, def));
}

// Every push (tolua_pushusertype) checks the cache entry of its address first (binding/ObjectCache).
void ScriptPushUsertype(lua_State* L, void* value, const char* type);
// A wrapper's result or a property's value of a pointer type (binding/Generate.cmake puts it in):
// an engine object is held through its push (ObjectCache::PushObject), since a finalizer that the
// push runs may release it; it comes to the script alive, or as nil.
void ScriptPushObjectResult(lua_State* L, Morvantis::Object* object, void* value, const char* type);
template <typename T> void ScriptPushResult(lua_State* L, T* value, const char* type)
{
    using Plain = typename std::remove_cv<T>::type;
    if constexpr (std::is_base_of<Morvantis::Object, Plain>::value)
        ScriptPushObjectResult(L, const_cast<Plain*>(value), const_cast<Plain*>(value), type);
    else
        ScriptPushUsertype(L, (void*)value, type);
}
// A text result, pushed protected as tolua_pushcppstring pushes it (up to its first NUL): a memory
// error is std::bad_alloc, and the wrapper's strings unwind. A text equal to a string on the call's
// stack (an argument handed back) is that string again, which cannot fail.
void ScriptPushText(lua_State* L, const std::string& text);
// A value for Lua's collector (tolua_pushusertype and tolua_register_gc): both run protected, and a
// value that Lua could not take leaves the caches and is deleted again before the error goes on.
void ScriptPushCollected(lua_State* L, void* value, const char* type);
void ScriptForgetValue(lua_State* L, void* value);
template <typename T> void ScriptPushOwned(lua_State* L, void* value, const char* type)
{
    try
    {
        ScriptPushCollected(L, value, type);
    }
    catch (...)
    {
        ScriptForgetValue(L, value);
        delete static_cast<T*>(value);
        throw;
    }
}

// The references scripts hold (Object::scriptreferences). A result that hands the caller a
// reference of its own (an entry marked tolua_newref in the packages, or a constructor named new)
// is pushed through ScriptPushReference, which counts it as the script's; Object:AddRef adds one,
// and Object:Release gives one back, never more than the script holds: past that it is the script
// error "Object released more often than it was acquired." and the count is left alone. Values
// lent to scripts (a material's texture, a hook's arguments) carry none. On a field handle, Release
// ends only the handle's hold on its owner, and AddRef changes nothing. These, the self checks and
// collectors above, the events' sources below and the type declarations are in
// binding/ScriptOwnership.cpp.
void ScriptHoldReference(Object* object);
// Pushes a maker's object and counts the reference as the script's; a push that fails releases the
// object again and throws.
void ScriptPushMade(lua_State* L, Object* object, void* value, const char* type);
// A text result pushed after a maker's object (ScriptPushReference): a push that fails takes the
// object back from the script, releasing it, and throws.
void ScriptPushTextAfterMade(lua_State* L, const std::string& text, Object* made);
// The same for an object that the call made and its owner holds (lent to the script): a failed push
// releases the owner's reference, which takes the object out of its owner.
void ScriptPushLent(lua_State* L, Object* made, void* value, const char* type);
template <typename T> void ScriptPushReference(lua_State* L, T* object, const char* type)
{
    static_assert(std::is_base_of<Morvantis::Object, T>::value, "only engine objects hand out references");
    if (object)
        ScriptPushMade(L, object, static_cast<void*>(object), type);
    else
        ScriptPushUsertype(L, object, type);
}
int tolua_binding_Object_Release00(lua_State* L);
int tolua_binding_Object_AddRef00(lua_State* L);
#define TOLUA_DISABLE_tolua_binding_Object_Release00
#define TOLUA_DISABLE_tolua_binding_Object_AddRef00


// Events count a reference on their source; a field handle cannot be one (its owner may go).
int tolua_set_Event_source_ptr(lua_State* L);
int tolua_binding_Event_new00(lua_State* L);
int tolua_binding_Event_new00_local(lua_State* L);
#define TOLUA_DISABLE_tolua_set_Event_source_ptr
#define TOLUA_DISABLE_tolua_binding_Event_new00
#define TOLUA_DISABLE_tolua_binding_Event_new00_local

// Every C function that tolua++ registers (tolua_function, tolua_variable, tolua_array and the
// collector of tolua_cclass, each redirected by a macro here) is put behind the script boundary
// (app/ScriptBoundary.h); binding/Generate.cmake checks that the generated code registers
// nothing past these macros.

// Variable registrations (tolua_variable, redirected by the macro below): a read-only variable or constant gets a setter that
// raises an error naming it, so an assignment can neither reach the engine nor hide the constant.
void DeclareScriptVariable(lua_State* L, const char* name, ScriptFunction get, ScriptFunction set);
#define tolua_variable(L, name, get, set) \
    DeclareScriptVariable(L, name, Morvantis::ScriptFunction::Of<get>(), Morvantis::ScriptFunction::Of<set>())
#define tolua_array(L, name, get, set) \
    Morvantis::ScriptBoundary::RegisterArray(L, name, Morvantis::ScriptFunction::Of<get>(), Morvantis::ScriptFunction::Of<set>())
#define tolua_cclass(L, lname, name, base, collector) \
    Morvantis::ScriptBoundary::RegisterClass(L, lname, name, base, Morvantis::ScriptFunction::Of<collector>())

// Run once all classes are registered (binding/Generate.cmake puts the call at the end of
// tolua_binding_open): tolua++ finds a base's constants through an instance but not through a
// derived class table, so the class tables' index and assignment events look up the bases'
// constants that the class does not hide (Prefab.LoadScripts, Model.ModelClass, Texture.Unmanaged),
// and refuse assignments to them.
void ScriptInheritConstants(lua_State* L);

// Run once all classes are registered (binding/Generate.cmake puts the call at the end of
// tolua_binding_open): tolua++'s handle caches leave the class tables (ObjectCache::Prepare).
void ScriptPrepareHandles(lua_State* L);

// Run once the types are declared (binding/Generate.cmake puts the call there): tolua++ made every
// class metatable's events and the guards replaced most of them, some 100 KB of garbage. Collected
// now, that memory takes the functions registered next instead of fresh pages, which each start
// pays for; the collector then stays stopped until the registration's end, since all that follows
// lives on.
void ScriptCollectTypeGarbage(lua_State* L);

// Function registrations (tolua_function, redirected by the macro below): a value type's arithmetic with its own type gets a
// quick form in front of the generated wrapper (binding/ValueOperators).
void DeclareScriptFunction(lua_State* L, const char* name, ScriptFunction function);
#define tolua_function(L, name, function) DeclareScriptFunction(L, name, Morvantis::ScriptFunction::Of<function>())
