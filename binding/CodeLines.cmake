# What the binding's source checks (binding/CheckReaders.cmake, binding/CheckBoundary.cmake) read:
# a file's lines, each beside its code with texts and comments taken out, since they say nothing
# about the code. The checks read a line at a time.

# Stand-ins for the characters that CMake's lists treat specially; a check's patterns use them.
string(ASCII 2 semicolon)
string(ASCII 3 open)
string(ASCII 4 close)
string(ASCII 5 backslash)

# Sets lines_out to the lines of text and codes_out to their code, one item each, for a loop over
# both (foreach IN ZIP_LISTS). Every code item begins with a space: an empty item at a list's start
# would be lost, and the line numbers with it.
function(code_lines text lines_out codes_out)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "\\" "${backslash}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(codes "")
  set(commented FALSE)
  foreach(line IN LISTS lines)
    set(code " ${line}")
    string(REGEX REPLACE "\"([^\"${backslash}]|${backslash}.)*\"" "\"\"" code "${code}")
    string(REGEX REPLACE "'([^'${backslash}]|${backslash}.)'" "''" code "${code}")
    if(commented)
      if(code MATCHES "\\*/")
        string(REGEX REPLACE "^.*\\*/" "" code "${code}")
        set(commented FALSE)
      else()
        set(code "")
      endif()
    endif()
    if(NOT commented)
      string(REGEX REPLACE "/\\*([^*]|\\*[^/])*\\*/" "" code "${code}")
      string(REGEX REPLACE "//.*$" "" code "${code}")
      if(code MATCHES "/\\*")
        string(REGEX REPLACE "/\\*.*$" "" code "${code}")
        set(commented TRUE)
      endif()
    endif()
    list(APPEND codes " ${code}")
  endforeach()
  set(${lines_out} "${lines}" PARENT_SCOPE)
  set(${codes_out} "${codes}" PARENT_SCOPE)
endfunction()

# Appends to faults_var the report of a fault on line (number) of source.
function(report_fault faults_var source number line fault)
  string(STRIP "${line}" shown)
  string(REPLACE "${semicolon}" ";" shown "${shown}")
  string(REPLACE "${open}" "[" shown "${shown}")
  string(REPLACE "${close}" "]" shown "${shown}")
  string(REPLACE "${backslash}" "\\" shown "${shown}")
  set(${faults_var} "${${faults_var}}${source}:${number}: ${fault}:\n    ${shown}\n" PARENT_SCOPE)
endfunction()

# Ends a check: with faults the build stops on them (headline first) and the check's stamp goes, so
# the next build checks again; without, the stamp is touched.
function(finish_check faults headline)
  if(faults)
    if(STAMP)
      file(REMOVE ${STAMP})
    endif()
    message(FATAL_ERROR "${headline}\n${faults}")
  endif()
  if(STAMP)
    file(TOUCH ${STAMP})
  endif()
endfunction()
