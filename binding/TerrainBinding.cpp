// The terrain's hand-written wrappers.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/TerrainBinding.h"
#include "terrain/VegetationLayer.h"

// Checks the arguments of a Lua call, obtains a vegetation layer and leaves one result on the Lua
// stack. Adding works on a terrain object and gives nil when no layer comes back, while creating
// is called on the class table. Wrong arguments raise a Lua error before a layer is made.
int tolua_binding_Terrain_AddVegetationLayer00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!ScriptIsSelf(tolua_S, "Terrain", &tolua_err) || !tolua_isnoobj(tolua_S, 2, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'AddVegetationLayer'.", &tolua_err);
        return 0;
    }
    Terrain* self = static_cast<Terrain*>(ScriptSelf(tolua_S, "Terrain"));
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'AddVegetationLayer'", nullptr);
    VegetationLayer* layer = self->AddVegetationLayer();
    if (layer)
        ScriptPushLent(tolua_S, layer, static_cast<void*>(layer), "VegetationLayer");
    else
        lua_pushnil(tolua_S);
    return 1;
}

int tolua_binding_Terrain_AddVegetationLayer01(lua_State* tolua_S) { return tolua_binding_Terrain_AddVegetationLayer00(tolua_S); }

int tolua_binding_VegetationLayer_Create00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    // Slot 2 must be absent: even an explicit nil there is refused.
    if (!tolua_isusertable(tolua_S, 1, "VegetationLayer", 0, &tolua_err) || !tolua_isnoobj(tolua_S, 2, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'Create'.", &tolua_err);
        return 0;
    }
    VegetationLayer* layer = VegetationLayer::Create();
    try
    {
        ScriptPushReference(tolua_S, layer, "VegetationLayer");
    }
    catch (...)
    {
        // The push failed, so the reference is dropped here before the error travels on.
        if (layer) layer->Release();
        throw;
    }
    return 1;
}
