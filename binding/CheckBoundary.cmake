# Fails the build when engine code hands Lua a C function or a hook past the script boundary
# (app/ScriptBoundary.h), where a C++ exception thrown inside it would unwind through Lua's C
# frames and end the player by std::terminate. Lua's and tolua++'s calls that take a C function or a
# hook are refused everywhere but in app/ScriptBoundary.cpp, their one place: by name, so that a
# call in parentheses, which passes by binding/BindingSupport.h's macros, is refused as well (the
# macros' own definitions aside). The check reads a line at a time, without texts and comments.
# Run with -DSOURCES=<files> and, by the build, -DSTAMP=<file written when all pass>.
set(registrations "(lua_pushcfunction|lua_pushcclosure|lua_register|luaL_register|luaL_openlib|lua_cpcall|lua_sethook|tolua_function|tolua_variable|tolua_array|tolua_cclass)")
set(fault "a C function handed to Lua past the script boundary, where a C++ exception would end the player: hand it over as ScriptFunction::Of<function>() through the calls of app/ScriptBoundary.h")

include(${CMAKE_CURRENT_LIST_DIR}/CodeLines.cmake)

set(faults "")
foreach(source ${SOURCES})
  file(READ ${source} text)
  # Most files never name these calls.
  if(source MATCHES "(^|/)app/ScriptBoundary\\.cpp$" OR NOT text MATCHES "${registrations}")
    continue()
  endif()
  code_lines("${text}" lines codes)
  set(number 0)
  foreach(pair IN ZIP_LISTS lines codes)
    math(EXPR number "${number} + 1")
    set(code "${pair_1}")
    # The name that a macro defines is no call.
    string(REGEX REPLACE "^ *# *define +${registrations}" "#define" code "${code}")
    if(code MATCHES "(^|[^A-Za-z_0-9])${registrations}([^A-Za-z_0-9]|$)")
      report_fault(faults ${source} ${number} "${pair_0}" "${fault}")
    endif()
  endforeach()
endforeach()

finish_check("${faults}" "binding: engine code hands Lua a C function past the script boundary")
