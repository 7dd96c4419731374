# Runs tolua++ on binding.pkg and mends what it generated. Every change to the generated wrappers
# is a rule below, counted: a rule that changes fewer places than it must (a tolua++ update, a
# changed row in a package) fails the build instead of leaving wrappers unmended. The other way
# the binding differs from tolua++'s output, hand-written wrappers behind TOLUA_DISABLE_ switches,
# is checked here too, and each replaced entry's row in the packages names the file that replaces it.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${GENERATOR} -n binding -o ${OUTPUT}.tmp binding.pkg
                RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output)
# The generator exits 0 even when it fails, so its output decides.
if(NOT status EQUAL 0 OR errors MATCHES "error" OR output MATCHES "error" OR NOT EXISTS ${OUTPUT}.tmp)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "tolua++ failed on binding.pkg:\n${output}${errors}")
endif()
if(errors OR output)
  message(WARNING "tolua++: ${output}${errors}")
endif()
file(READ ${OUTPUT}.tmp code)
file(REMOVE ${OUTPUT}.tmp)

# A byte the generated code never holds, to count a pattern's matches with.
string(ASCII 1 marker)
# The number of markers in text, into the variable named by result (a marker holds no ';', so the
# list of matches counts them exactly).
function(count_markers text result)
  string(REGEX MATCHALL "${marker}" found "${text}")
  list(LENGTH found count)
  set(${result} ${count} PARENT_SCOPE)
endfunction()
# The places in the code that the pattern matches, into the variable named by result.
function(count_matches pattern result)
  string(REGEX REPLACE "${pattern}" "${marker}" marked "${code}")
  count_markers("${marked}" found)
  set(${result} ${found} PARENT_SCOPE)
endfunction()
# Replaces every match of the pattern; fails unless it matches at least least places (and one).
# One pass marks each replacement, counts the marks and takes them out again.
function(rewrite what least pattern replacement)
  string(REGEX REPLACE "${pattern}" "${marker}${replacement}" changed "${code}")
  count_markers("${changed}" found)
  if(found EQUAL 0 OR found LESS least)
    message(FATAL_ERROR "binding: the rule that ${what} matches ${found} places of the generated wrappers, "
                        "where it must match ${least}; tolua++ or a package row changed the code it mends")
  endif()
  string(REPLACE "${marker}" "" changed "${changed}")
  set(code "${changed}" PARENT_SCOPE)
endfunction()
# The overloads tolua++ generated of a function (TOLUA_DISABLE_ name without the number): their
# switches are numbered 00, 01, ... in order, plain and _local, so plain look-ups count them.
function(count_overloads function result)
  set(count 0)
  foreach(tens 0 1 2 3 4 5 6 7 8 9)
    foreach(ones 0 1 2 3 4 5 6 7 8 9)
      set(found FALSE)
      foreach(suffix "" "_local")
        string(FIND "${code}" "#ifndef ${function}${tens}${ones}${suffix}\n" at)
        if(NOT at EQUAL -1)
          math(EXPR count "${count} + 1")
          set(found TRUE)
        endif()
      endforeach()
      if(NOT found)
        set(${result} ${count} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${result} ${count} PARENT_SCOPE)
endfunction()

# The wrappers that take an instance: each raises "invalid 'self'" when it has none.
count_matches("invalid 'self' in function '" methods)
count_matches("invalid 'self' in accessing variable '" accessors)
math(EXPR instanced "${methods} + ${accessors}")
count_matches("Mtolua_delete\\(self\\);" collectors)

# The generated wrappers trust their arguments more than a hostile script allows; every class,
# whichever package binds it, gets the same mending (the helpers are in BindingSupport):
# - methods and accessors take their instance only when it is of their class or derived from it;
rewrite("takes each instance through ScriptSelf" ${instanced}
        "self = \\(([A-Za-z_0-9: ]+)\\*\\)  tolua_tousertype\\(tolua_S,1,0\\)"
        "self = (\\1*)  ScriptSelf(tolua_S,\"\\1\")")
rewrite("checks each method's instance with ScriptIsSelf" ${methods}
        "!tolua_isusertype\\(tolua_S,1,(\"[A-Za-z_0-9: ]+\"),0,&tolua_err\\)"
        "!ScriptIsSelf(tolua_S,\\1,&tolua_err)")
#   and every other object or value argument is checked without tolua++'s own test, which leaves
#   its ancestry tables on the stack while it allocates (ScriptIsUsertype);
rewrite("checks object arguments with ScriptIsUsertype" 1 "tolua_isusertype\\(" "ScriptIsUsertype(")
#   and a method raises its "invalid 'self'" error before it converts its arguments: a text
#   argument converted first would be a C++ string that the error's longjmp never frees.
rewrite("raises the 'self' error before the arguments are converted" ${methods}
        "(  [^\n]* self = [^\n]*ScriptSelf[^\n]*\n)((  [^#\n][^\n]*\n)*)(#ifndef TOLUA_RELEASE\n  if \\(!self\\) tolua_error\\([^\n]*\n#endif\n)"
        "\\1\\4\\2")
# - a setter checks the value it is given before it takes its instance: the value's check may run a
#   finalizer, and the instance's own check (ScriptSelf's) must come after every such point;
count_matches("static int tolua_set_[A-Za-z_0-9]+\\(lua_State\\* tolua_S\\)\n\\{\n  [A-Za-z_0-9: ]+\\* self = " setters)
rewrite("checks a setter's value before its instance" ${setters}
        "(  [A-Za-z_0-9: ]+\\* self = \\([A-Za-z_0-9: ]+\\*\\)  ScriptSelf\\([^\n]*\n)#ifndef TOLUA_RELEASE\n  tolua_Error tolua_err;\n(  if \\(!self\\) tolua_error\\([^\n]*\n)(  if \\([^\n]*\n   tolua_error\\([^\n]*\n)#endif\n"
        "#ifndef TOLUA_RELEASE\n  tolua_Error tolua_err;\n\\3#endif\n\\1\\2")
# - a function without an instance checks that its arguments still stand once its checks are over
#   (a method's ScriptSelf does it for its own);
count_matches("  goto tolua_lerror;\n else\n(#endif\n)? \\{\n" bodies)
rewrite("checks that a function's arguments still stand after its checks" ${bodies}
        "(  goto tolua_lerror;\n else\n(#endif\n)? \\{\n)" "\\1  ScriptArgumentsStand(tolua_S);\n")
rewrite("leaves that check to the methods' ScriptSelf" ${methods}
        "  ScriptArgumentsStand\\(tolua_S\\);\n(  [A-Za-z_0-9: ]+\\* self = \\([A-Za-z_0-9: ]+\\*\\)  ScriptSelf\\()" "\\1")
# - texts are read without Lua's own conversion of a number, which allocates and so may run a
#   finalizer after the checks (ScriptText); a wrapper that keeps a pointer into its text argument
#   has a number turned into a string among its checks instead (ScriptIsString);
rewrite("reads texts without an allocation" 1 "tolua_tocppstring\\(" "ScriptText(")
rewrite("turns a number into a kept text among the checks" 1 "tolua_isstring\\(" "ScriptIsString(")
# - an array variable's accessors take their instance from the engine's own record of it, not from
#   the raw address that tolua++ keeps in the array's table, which may outlive the object or be
#   written by a script (ScriptArraySelf);
count_matches("tolua_array\\(tolua_S," arrays)
math(EXPR arrayaccessors "${arrays} * 2")
rewrite("takes each array's instance through ScriptArraySelf" ${arrayaccessors}
        " lua_pushstring\\(tolua_S,\"\\.self\"\\);\n lua_rawget\\(tolua_S,1\\);\n self = \\(([A-Za-z_0-9: ]+)\\*\\)  lua_touserdata\\(tolua_S,-1\\);\n"
        " self = (\\1*)  ScriptArraySelf(tolua_S,\"\\1\");\n if (!self) tolua_error(tolua_S,\"invalid 'self' in accessing an array\",NULL);\n")
# - collectors act only for the collection event, and release engine objects;
rewrite("makes collectors act only for the collection event" ${collectors}
        "\\(([A-Za-z_0-9: ]+)\\*\\) tolua_tousertype\\(tolua_S,1,0\\);\n\tMtolua_delete\\(self\\);"
        "(\\1*) ScriptCollected(tolua_S,\"\\1\");\n\tScriptDelete(self);")
# - numbers reach integer parameters, fields and array indices without undefined conversions. Every
#   read of a number is converted to float or double, or is one of these: the reads that are neither
#   are counted first, and the two rules must mend all of them. An enumeration is read through int
#   ("(Mode) (int)  tolua_tonumber("), so the first rule mends it too.
count_matches("tolua_tonumber\\(" numbers)
count_matches("\\((float|double)\\)  tolua_tonumber\\(" floats)
count_matches("\"array indexing out of range\\.\"" indices)
math(EXPR integers "${numbers} - ${floats} - ${indices}")
rewrite("converts numbers to integer parameters and fields" ${integers}
        "\\(((unsigned |signed )?(char|short|int|long long|long|size_t|u?int(8|16|32|64)_t))\\)  tolua_tonumber\\("
        "(\\1)  ScriptInteger<\\1>(")
rewrite("converts numbers to array indices" ${indices} "tolua_index = \\(int\\)tolua_tonumber\\(" "tolua_index = ScriptInteger<int>(")
#   iVec2's components are declared float, so that a number is rounded to single precision before
#   it is stored; the store into the int converts through ScriptInteger too.
count_matches("static int tolua_set_iVec2_[a-z]+\\(lua_State\\* tolua_S\\)" components)
rewrite("stores iVec2's components as integers" ${components}
        "(static int tolua_set_iVec2_[a-z]+\\(lua_State\\* tolua_S\\)\n([^}\n][^\n]*\n)*  self->[a-z]+ = )(\\(\\(float\\)  tolua_tonumber\\([^\n]*\\)\\))\n"
        "\\1ScriptInteger<int>\\3\n")
#   Whatever tolua_tonumber is left must be converted to a floating type: any other cast is a form
#   that the rules above do not know.
count_matches("tolua_tonumber\\(" numbers)
count_matches("\\((float|double)\\)  tolua_tonumber\\(" floats)
if(NOT numbers EQUAL floats)
  string(REGEX REPLACE "\\((float|double)\\)  tolua_tonumber\\(" "" unknown "${code}")
  string(REGEX MATCH "[^\n]*tolua_tonumber\\([^\n]*" unknown "${unknown}")
  message(FATAL_ERROR "binding: a number is converted to an integer type in a form the rules above do not know: "
                      "${unknown}")
endif()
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
rewrite("hands the entries marked tolua_newref to the script" ${marks}
        "   tolua_newref ([A-Za-z_0-9:]+)\\* tolua_ret = \\(tolua_newref [A-Za-z_0-9:]+\\*\\)([^\n]*)\n    tolua_pushusertype\\(tolua_S,\\(void\\*\\)tolua_ret,(\"[A-Za-z_0-9:]+\")\\);"
        "   \\1* tolua_ret = (\\1*)\\2\n    ScriptPushReference(tolua_S,tolua_ret,\\3);")
string(FIND "${code}" "tolua_newref" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "binding: an entry marked tolua_newref has no wrapper that hands its object to the script; "
                      "a mark belongs before the object result of a function")
endif()
#   Each constructor wrapper (new, new_local) makes one object; the new_local ones hand it to Lua's collector.
count_matches("static int tolua_binding_[A-Za-z_0-9]+_new[0-9][0-9](_local)?\\(lua_State\\* tolua_S\\)" constructors)
count_matches("static int tolua_binding_[A-Za-z_0-9]+_new[0-9][0-9]_local\\(lua_State\\* tolua_S\\)" locals)
rewrite("hands constructed objects to the script" ${constructors}
        "(\\* tolua_ret = \\([A-Za-z_0-9:]+\\*\\)  Mtolua_new\\([^\n]*\n    )tolua_pushusertype\\(tolua_S,\\(void\\*\\)tolua_ret,"
        "\\1ScriptPushReference(tolua_S,tolua_ret,")
rewrite("gives new_local's objects to Lua's collector" ${locals}
        "ScriptPushReference\\(tolua_S,tolua_ret,(\"[^\"\n]+\")\\);\n    tolua_register_gc\\(tolua_S,lua_gettop\\(tolua_S\\)\\);"
        "tolua_pushusertype(tolua_S,(void*)tolua_ret,\\1);\n    tolua_register_gc(tolua_S,lua_gettop(tolua_S));")
# - every class table reads the constants of its bases, once the whole tree is registered; the
#   collector, stopped once the types are declared, runs again.
#   The handle caches that the registration made leave the class tables for the engine's own records.
rewrite("inherits the constants after import's registration" 1
        "(  tolua_function\\(tolua_S,\"import\",tolua_binding_import00\\);\n)"
        "\\1  ScriptInheritConstants(tolua_S);\n  ScriptPrepareHandles(tolua_S);\n  lua_gc(tolua_S, LUA_GCRESTART, 0);\n")
# - the class events that the types' declarations made and replaced are collected before the
#   functions register (BindingSupport.h says why).
rewrite("collects the types' garbage before the functions register" 1
        "( tolua_reg_types\\(tolua_S\\);\n)"
        "\\1 ScriptCollectTypeGarbage(tolua_S);\n")
# - the wrappers' own calls go through the binding's forms (BindingSupport.h says what each adds):
#   pushes check the object cache, and untyped pointers and value arguments are read safely. (The
#   registrations keep tolua++'s names, tolua_usertype, tolua_variable and tolua_function, which
#   BindingSupport.h's macros turn into the guarded forms: the tests read the registration as
#   tolua++ writes it.)
rewrite("pushes objects through the object cache" 1 "tolua_pushusertype\\(" "ScriptPushUsertype(")
# - an object that Lua's collector is to own (a value result, new_local's) is deleted again when Lua
#   cannot take it: the push and the collector's entry run protected (ScriptPushOwned).
rewrite("gives values to Lua's collector or back to delete" 1
        "ScriptPushUsertype\\(tolua_S,(tolua_obj|\\(void\\*\\)tolua_ret),\"([A-Za-z_0-9:]+)\"\\);\n    tolua_register_gc\\(tolua_S,lua_gettop\\(tolua_S\\)\\);"
        "ScriptPushOwned<\\2>(tolua_S,\\1,\"\\2\");")
# - a result or property value that points at an engine object is held through its push, which may
#   run a script's finalizer that releases it (ScriptPushResult); other types push as they did.
count_matches("ScriptPushUsertype\\(tolua_S,\\(void\\*\\)(tolua_ret|self->[A-Za-z_0-9]+),\"" pointers)
rewrite("holds pointed-at objects through their push" ${pointers}
        "ScriptPushUsertype\\(tolua_S,\\(void\\*\\)(tolua_ret|self->[A-Za-z_0-9]+),\""
        "ScriptPushResult(tolua_S,\\1,\"")
# - a text result is pushed protected: the wrapper's own strings (the result, its arguments) are
#   still alive there, and a memory error unwinds them as a C++ exception (ScriptPushText).
rewrite("pushes texts past the wrappers' strings" 1 "tolua_pushcppstring\\(tolua_S,\\(const char\\*\\)" "ScriptPushText(tolua_S,")
# - a maker's object, pushed and counted as the script's, is taken back when a text result after it
#   cannot be pushed: the script never receives it (ScriptPushTextAfterMade).
rewrite("takes a maker's object back when a text after it fails" 1
        "(ScriptPushReference\\(tolua_S,tolua_ret,\"[^\"\n]+\"\\);\n)   ScriptPushText\\(tolua_S,([A-Za-z_0-9]+)\\);"
        "\\1   ScriptPushTextAfterMade(tolua_S,\\2,tolua_ret);")
set(after "(ScriptPushTextAfterMade\\(tolua_S,[A-Za-z_0-9]+,tolua_ret\\);\n)   ScriptPushText\\(tolua_S,([A-Za-z_0-9]+)\\);")
count_matches("${after}" more)
while(more GREATER 0)
  rewrite("takes a maker's object back when a later text fails" 1 "${after}" "\\1   ScriptPushTextAfterMade(tolua_S,\\2,tolua_ret);")
  count_matches("${after}" more)
endwhile()
rewrite("reads untyped pointers" 1 "tolua_touserdata\\(" "ScriptUserdata(")
rewrite("refuses value arguments whose object is gone" 1 "tolua_isvaluenil\\(" "ScriptValueMissing(")
foreach(call tolua_pushusertype tolua_touserdata tolua_isvaluenil tolua_tocppstring tolua_isstring tolua_isusertype)
  string(FIND "${code}" "${call}(" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "binding: a call of ${call} in the generated wrappers has a form the rules above do not know")
  endif()
endforeach()

# - every C function reaches Lua behind the script boundary (app/ScriptBoundary.h), where a C++
#   exception becomes a Lua error: tolua++'s registrations (tolua_function, tolua_variable,
#   tolua_array, tolua_cclass) go through BindingSupport.h's macros, which the code checks are in
#   force where it ends, and it hands Lua a C function in no other way.
string(REGEX MATCH "[^\n]*[^A-Za-z_0-9](lua_pushcfunction|lua_pushcclosure|lua_register|luaL_register|luaL_openlib|lua_cpcall|lua_sethook|\\((tolua_function|tolua_variable|tolua_array|tolua_cclass)\\))[^A-Za-z_0-9][^\n]*" raw "${code}")
if(raw)
  message(FATAL_ERROR "binding: the generated code hands Lua a C function past the script boundary: ${raw}")
endif()
string(APPEND code "
#if !defined(tolua_function) || !defined(tolua_variable) || !defined(tolua_array) || !defined(tolua_cclass)
#error \"a registration above is not behind the script boundary: binding/BindingSupport.h's macros are missing\"
#endif
")

# Every hand-written replacement must still have a generated wrapper to stand in for: a switch
# whose wrapper was renamed (a row renamed) would leave the generated one in place, unmended. And a
# function replaced in one of its overloads is replaced in all: an overload added or removed
# renumbers them, and a replacement would stand in for another overload than its own.
set(all)
file(GLOB headers ${CMAKE_CURRENT_LIST_DIR}/*.h)
foreach(header ${headers})
  file(STRINGS ${header} switches REGEX "^#define TOLUA_DISABLE_[A-Za-z_0-9]+$")
  foreach(switch ${switches})
    string(REPLACE "#define " "" switch "${switch}")
    list(APPEND all ${switch})
    string(FIND "${code}" "#ifndef ${switch}\n" at)
    if(at EQUAL -1)
      get_filename_component(name ${header} NAME)
      message(FATAL_ERROR "binding: binding/${name} replaces ${switch}, which tolua++ no longer generates; "
                          "the package row it replaced changed")
    endif()
  endforeach()
endforeach()
foreach(switch ${all})
  if(switch MATCHES "^(TOLUA_DISABLE_tolua_binding_[A-Za-z_0-9]*[A-Za-z_])[0-9][0-9](_local)?$")
    set(function ${CMAKE_MATCH_1})
    set(replaced ${all})
    list(FILTER replaced INCLUDE REGEX "^${function}[0-9][0-9](_local)?$")
    list(LENGTH replaced wanted)
    count_overloads(${function} generated)
    if(NOT generated EQUAL wanted)
      string(REPLACE "TOLUA_DISABLE_" "" function "${function}")
      message(FATAL_ERROR "binding: ${wanted} overloads of ${function} are hand-written, but tolua++ generates ${generated}; "
                          "an overload added or removed renumbers them")
    endif()
  endif()
endforeach()

# The package rows of replaced entries name the files that replace them: those files must exist.
file(GLOB packages ${CMAKE_CURRENT_LIST_DIR}/*.pkg)
foreach(package ${packages})
  file(STRINGS ${package} marked REGEX "replaced in binding/")
  foreach(row ${marked})
    string(REGEX MATCHALL "binding/[A-Za-z_0-9]+\\.cpp" named "${row}")
    foreach(file ${named})
      if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/../${file})
        get_filename_component(name ${package} NAME)
        message(FATAL_ERROR "binding: binding/${name} names ${file} as the replacement of a row, and there is no such file")
      endif()
    endforeach()
  endforeach()
endforeach()
file(WRITE ${OUTPUT}.tmp "${code}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
