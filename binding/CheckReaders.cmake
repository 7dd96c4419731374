# Fails the build when a hand-written file of the binding reads a script's argument past the
# checked readers that the generated wrappers use (binding/Generate.cmake):
# - a Lua number cast to an integer type: undefined for NaN, infinities and numbers beyond the
#   type; ScriptInteger<T> wraps instead (implicit conversions are the compiler's to refuse,
#   binding/Binding.cmake turns them into errors);
# - Lua's own integer readers on a value of the stack: they make the same cast inside Lua;
# - a text read from the stack anywhere but into a const char* variable or a Lua function that
#   takes a missing text: lua_tostring gives null for nil (which tolua_iscppstring lets through)
#   and a std::string of null aborts; ScriptText gives "" as the generated wrappers do;
# - tolua_tocppstring, which converts a number through Lua: its allocation may run a finalizer
#   after the call's checks, where ScriptText writes the number itself;
# - tolua_isusertype, whose ancestry tables lie on the stack while it allocates: ScriptIsUsertype;
# - tolua_tousertype past the instance (argument 1): ScriptArgument refuses a value whose object went.
# The check reads a line at a time, so a reader and what takes its text share a line.
# Run with -DSOURCES=<files> and, by the build, -DSTAMP=<file written when all pass>.
set(number_readers "(lua_tonumber|tolua_tonumber|luaL_checknumber|luaL_optnumber)")
set(integer_readers "(lua_tointeger|luaL_checkinteger|luaL_optinteger|luaL_checkint|luaL_optint|luaL_checklong|luaL_optlong)")
set(text_readers "(lua_tostring|tolua_tostring|lua_tolstring|luaL_checkstring|luaL_optstring|luaL_checklstring|luaL_optlstring)")
set(integer_types "(std::)?(unsigned long long|unsigned long|unsigned short|unsigned char|unsigned int|long long|long|short|char|int|unsigned|signed|size_t|ssize_t|ptrdiff_t|u?int(8|16|32|64)_t|u?intptr_t|lua_Integer)")
# The Lua functions that take a missing (null) text.
set(text_takers "(lua_pushstring|lua_pushfstring|luaL_error|luaL_argerror|tolua_error|tolua_pushstring)")
# An argument before the text: anything without parentheses, or with one level of them.
set(before "([^()]|\\([^()]*\\))*")

set(cast_fault "a Lua number cast to an integer type (undefined for NaN, infinities and numbers beyond the type): read it with ScriptInteger<T>(L, narg, def)")
set(integer_fault "Lua's own integer reader on a value of the stack (the same cast, inside Lua): read it as a number with ScriptInteger<T>(L, narg, def)")
set(conversion_fault "a text argument read through Lua's conversion of a number, whose allocation may run a finalizer after the call's checks: read it with ScriptText(L, narg, def), which gives \"\" for nil as the generated wrappers do")
set(argument_fault "an object or value argument read past ScriptArgument, which makes one whose object went the script error it is, where the wrapper would take null for it")
set(type_fault "tolua++'s own type check, which leaves its ancestry tables on the stack while it allocates (a finalizer's debug.getlocal hands them to a script): check with ScriptIsUsertype")
set(text_fault "a text read from the stack into neither a const char* variable nor a Lua function that takes a missing text (nil gives null): check it with tolua_iscppstring and read it with ScriptText, which gives \"\" for nil as the generated wrappers do")

include(${CMAKE_CURRENT_LIST_DIR}/CodeLines.cmake)

set(faults "")
foreach(source ${SOURCES})
  file(READ ${source} text)
  code_lines("${text}" lines codes)
  set(number 0)
  foreach(pair IN ZIP_LISTS lines codes)
    math(EXPR number "${number} + 1")
    set(code "${pair_1}")
    set(fault "")
    # Casts: functional (int(...)), C-style ((int)...) and static_cast.
    if(code MATCHES "[^A-Za-z_0-9:.>]${integer_types} *\\( *${number_readers}\\(")
      set(fault "${cast_fault}")
    endif()
    string(REGEX MATCHALL "[A-Za-z_0-9]* *\\( *[A-Za-z_][A-Za-z_0-9: ]*\\) *\\(* *${number_readers}\\(" casts "${code}")
    foreach(cast ${casts})
      string(REGEX MATCH "^([A-Za-z_0-9]*) *\\( *([A-Za-z_][A-Za-z_0-9: ]*[A-Za-z_0-9]) *\\)" parts "${cast}")
      # A word before the parentheses makes them a call or a condition, not a cast.
      if((CMAKE_MATCH_1 STREQUAL "" OR CMAKE_MATCH_1 STREQUAL "return") AND
         NOT CMAKE_MATCH_2 MATCHES "^(const )?(float|double|lua_Number)$")
        set(fault "${cast_fault}")
      endif()
    endforeach()
    string(REGEX MATCHALL "static_cast *< *[^<>]+> *\\( *${number_readers}\\(" casts "${code}")
    foreach(cast ${casts})
      if(NOT cast MATCHES "^static_cast *< *(const )?(float|double|lua_Number) *>")
        set(fault "${cast_fault}")
      endif()
    endforeach()
    # Lua's integer readers, except on the binding's own upvalues.
    string(REGEX REPLACE "${integer_readers}\\( *[A-Za-z_0-9]+ *, *lua_upvalueindex\\(" "upvalue(" rest "${code}")
    if(rest MATCHES "${integer_readers}\\(")
      set(fault "${integer_fault}")
    endif()
    # Texts: what is left after the allowed places are taken out.
    set(rest "${code}")
    set(previous "")
    while(NOT rest STREQUAL previous)
      set(previous "${rest}")
      string(REGEX REPLACE "${text_takers}\\((${before})${text_readers}\\(" "\\1(\\2text(" rest "${rest}")
    endwhile()
    string(REGEX REPLACE "const char *\\* *[A-Za-z_][A-Za-z_0-9]* *= *([^${semicolon}]*\\? *)?${text_readers}\\(" "text(" rest "${rest}")
    if(rest MATCHES "${text_readers}\\(")
      set(fault "${text_fault}")
    endif()
    if(code MATCHES "tolua_tocppstring\\(")
      set(fault "${conversion_fault}")
    endif()
    if(code MATCHES "tolua_isusertype\\(")
      set(fault "${type_fault}")
    endif()
    # An argument past the instance: ScriptArgument, which refuses one whose object went.
    string(REGEX REPLACE "tolua_tousertype\\( *[A-Za-z_]+ *, *1 *," "instance(" rest "${code}")
    if(rest MATCHES "tolua_tousertype\\(")
      set(fault "${argument_fault}")
    endif()

    if(fault)
      report_fault(faults ${source} ${number} "${pair_0}" "${fault}")
    endif()
  endforeach()
endforeach()

finish_check("${faults}" "binding: a hand-written wrapper reads its arguments past the checked readers")
