# Runs tolua++ on binding.pkg; the generator exits 0 even when it fails, so its output decides.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${GENERATOR} -n binding -o ${OUTPUT}.tmp binding.pkg
                RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR errors MATCHES "error" OR output MATCHES "error" OR NOT EXISTS ${OUTPUT}.tmp)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "tolua++ failed on binding.pkg:\n${output}${errors}")
endif()
if(errors OR output)
  message(WARNING "tolua++: ${output}${errors}")
endif()

# The generated wrappers trust their arguments more than a hostile script allows; every class,
# whichever package binds it, gets the same mending here (the helpers are in BindingSupport):
file(READ ${OUTPUT}.tmp code)
# - methods and accessors take their instance only when it is of their class or derived from it;
string(REGEX REPLACE "self = \\(([A-Za-z_0-9: ]+)\\*\\)  tolua_tousertype\\(tolua_S,1,0\\)"
       "self = (\\1*)  ScriptSelf(tolua_S,\"\\1\")" code "${code}")
string(REGEX REPLACE "!tolua_isusertype\\(tolua_S,1,(\"[A-Za-z_0-9: ]+\"),0,&tolua_err\\)"
       "!ScriptIsSelf(tolua_S,\\1,&tolua_err)" code "${code}")
#   and a method raises its "invalid 'self'" error before it converts its arguments: a text
#   argument converted first would be a C++ string that the error's longjmp never frees.
string(REGEX REPLACE "(  [^\n]* self = [^\n]*ScriptSelf[^\n]*\n)((  [^#\n][^\n]*\n)*)(#ifndef TOLUA_RELEASE\n  if \\(!self\\) tolua_error\\([^\n]*\n#endif\n)"
       "\\1\\4\\2" code "${code}")
# - collectors act only for the collection event, and release engine objects;
string(REGEX REPLACE "\\(([A-Za-z_0-9: ]+)\\*\\) tolua_tousertype\\(tolua_S,1,0\\);\n\tMtolua_delete\\(self\\);"
       "(\\1*) ScriptCollected(tolua_S,\"\\1\");\n\tScriptDelete(self);" code "${code}")
# - numbers reach integer parameters (enumerations go through int) without undefined conversions.
string(REGEX REPLACE "\\(((unsigned |signed )?(char|short|int|long long|long|size_t|u?int(8|16|32|64)_t))\\)  tolua_tonumber\\("
       "(\\1)  ScriptInteger<\\1>(" code "${code}")
string(REPLACE "(int)tolua_tonumber(" "ScriptInteger<int>(" code "${code}")
# - results that hand the caller a reference of its own count it as the script's (see
#   ScriptPushReference): the entries marked tolua_newref in the packages, and every constructor
#   named new (new_local gives its value to Lua's collector instead). Each mark must reach a
#   wrapper that pushes an object: a mark that tolua++ dropped or put on another kind of result,
#   or one whose wrapper changed shape, fails the build.
set(marks 0)
file(STRINGS binding.pkg included REGEX "^\\$pfile ")
foreach(line binding.pkg ${included})
  string(REGEX REPLACE "^\\$pfile \"([^\"]+)\".*" "\\1" package "${line}")
  file(READ ${package} text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "tolua_newref" found "${text}")
  list(LENGTH found count)
  math(EXPR marks "${marks} + ${count}")
endforeach()
string(REGEX REPLACE "   tolua_newref ([A-Za-z_0-9:]+)\\* tolua_ret = \\(tolua_newref [A-Za-z_0-9:]+\\*\\)([^\n]*)\n    tolua_pushusertype\\(tolua_S,\\(void\\*\\)tolua_ret,(\"[A-Za-z_0-9:]+\")\\);"
       "   \\1* tolua_ret = (\\1*)\\2\n    ScriptPushReference(tolua_S,tolua_ret,\\3);" code "${code}")
string(REGEX MATCHALL "ScriptPushReference" found "${code}")
list(LENGTH found pushed)
string(FIND "${code}" "tolua_newref" left)
if(NOT pushed EQUAL marks OR NOT left EQUAL -1)
  message(FATAL_ERROR "binding: ${marks} entries are marked tolua_newref, but ${pushed} wrappers hand their object to the script; "
                      "a mark belongs before the object result of a function")
endif()
string(REGEX REPLACE "(\\* tolua_ret = \\([A-Za-z_0-9:]+\\*\\)  Mtolua_new\\([^\n]*\n    )tolua_pushusertype\\(tolua_S,\\(void\\*\\)tolua_ret,"
       "\\1ScriptPushReference(tolua_S,tolua_ret," code "${code}")
string(REGEX REPLACE "ScriptPushReference\\(tolua_S,tolua_ret,(\"[^\"\n]+\")\\);\n    tolua_register_gc\\(tolua_S,lua_gettop\\(tolua_S\\)\\);"
       "tolua_pushusertype(tolua_S,(void*)tolua_ret,\\1);\n    tolua_register_gc(tolua_S,lua_gettop(tolua_S));" code "${code}")
string(REGEX MATCHALL "ScriptPushReference" found "${code}")
list(LENGTH found constructed)
if(NOT constructed GREATER pushed)
  message(FATAL_ERROR "binding: no constructor named new hands its object to the script; the wrappers changed shape")
endif()
# - every class table reads the constants of its bases, once the whole tree is registered.
string(FIND "${code}" "  tolua_function(tolua_S,\"import\",tolua_binding_import00);\n" import)
if(import EQUAL -1)
  message(FATAL_ERROR "binding.pkg: the registration of import, after which the constants are inherited, is missing")
endif()
string(REPLACE "  tolua_function(tolua_S,\"import\",tolua_binding_import00);\n"
       "  tolua_function(tolua_S,\"import\",tolua_binding_import00);\n  ScriptInheritConstants(tolua_S);\n" code "${code}")
file(WRITE ${OUTPUT}.tmp "${code}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
