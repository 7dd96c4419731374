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
# - every class table reads the constants of its bases, once the whole tree is registered.
string(FIND "${code}" "  tolua_function(tolua_S,\"import\",tolua_binding_import00);\n" import)
if(import EQUAL -1)
  message(FATAL_ERROR "binding.pkg: the registration of import, after which the constants are inherited, is missing")
endif()
string(REPLACE "  tolua_function(tolua_S,\"import\",tolua_binding_import00);\n"
       "  tolua_function(tolua_S,\"import\",tolua_binding_import00);\n  ScriptInheritConstants(tolua_S);\n" code "${code}")
file(WRITE ${OUTPUT}.tmp "${code}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
