// Hand-written pieces of the GUI package.
#include <lua.hpp>
#include <tolua++.h>

#include "binding/BindingSupport.h"
#include "binding/GUIBinding.h"
#include "binding/GraphicsBinding.h"

// Adapts two GUI calls for scripts: a colour setter that moves the trailing index to the front,
// and a draw call that refuses a missing context before the engine sees it.
void WidgetSetColor(Widget* widget, float r, float g, float b, float a, int index) { widget->SetColor(index, r, g, b, a); }

int tolua_binding_GUI_Draw00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    // Looks at argument 2 only once argument 1 passes, so a wrong self is the error reported.
    bool missing = ScriptIsUsertype(tolua_S, 1, "GUI", 0, &tolua_err) && ScriptValueMissing(tolua_S, 2, &tolua_err);
    if (missing) tolua_err.type = "Context";
    // When missing is set, the short circuit keeps the error already filled in for argument 2.
    if (missing || !ScriptIsUsertype(tolua_S, 1, "GUI", 0, &tolua_err) || !ScriptIsUsertype(tolua_S, 2, "Context", 0, &tolua_err) ||
        !tolua_isnoobj(tolua_S, 3, &tolua_err))
    {
        tolua_error(tolua_S, "#ferror in function 'Draw'.", &tolua_err);
        return 0;
    }
    GUI* self = static_cast<GUI*>(tolua_tousertype(tolua_S, 1, 0));
    Context* context = static_cast<Context*>(ScriptArgument(tolua_S, 2));
    // A nil self passes the type check above and is stopped here.
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'Draw'", nullptr);
    self->Draw(context);
    return 0;
}
