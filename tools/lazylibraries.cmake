# Writes the player's stand-ins for the shared libraries it loads at their first use: every library a
# link of the player against them all (PLAYER) names, but the C, maths and C++ runtime libraries.
# Each function the player calls in one of them gets a stub that jumps through a slot, bound by
# app/LazyLibraries.cpp at its first call; each of their data objects the player reads (vtables and
# type records of inline code, globals) gets a copy in the player, filled when its library loads.
# Globals that are not vtables or type records are exported (EXPORTS, a dynamic list), so that the
# library uses the player's copy, as a copy relocation would make it.
# cmake -DPLAYER=... -DOUTPUT=LazyStubs.cpp -DEXPORTS=LazyExports.list -DCOMPILER=c++ -DNM=nm
#       -DREADELF=readelf -P tools/lazylibraries.cmake
foreach(variable PLAYER OUTPUT EXPORTS COMPILER NM READELF)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "lazylibraries.cmake: ${variable} is not set")
  endif()
endforeach()

function(run output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "lazylibraries.cmake: ${ARGN} failed: ${errors}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# The libraries the player names, in its order: the dynamic loader's look-up order. The runtime's
# stay: every start needs them, and the C++ library is linked in.
run(dynamic ${READELF} -dW ${PLAYER})
set(libraries)
foreach(line ${dynamic})
  if(line MATCHES "\\(NEEDED\\)[^[]*\\[([^]]+)\\]")
    set(library "${CMAKE_MATCH_1}")
    if(NOT library MATCHES "^(libc|libm|libdl|libpthread|librt|libstdc\\+\\+|libgcc_s|ld-linux.*)\\.so")
      list(APPEND libraries "${library}")
    endif()
  endif()
endforeach()

# app/LazyLibraries.cpp keeps a handle for each of at most 64.
list(LENGTH libraries librarycount)
if(librarycount GREATER 64)
  message(FATAL_ERROR "lazylibraries.cmake: ${librarycount} libraries to load at first use, at most 64 can be")
endif()

# What each library defines, the first library's definition winning as at load time.
set(index 0)
foreach(library ${libraries})
  execute_process(COMMAND ${COMPILER} -print-file-name=${library} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  run(symbols ${NM} -D -S --defined-only ${path})
  foreach(line ${symbols})
    if(line MATCHES "^[0-9a-f]+ ([0-9a-f]+ )?([A-Za-z]) ([^ @]+)")
      if(NOT DEFINED "owner_${CMAKE_MATCH_3}")
        set("owner_${CMAKE_MATCH_3}" ${index})
        set("type_${CMAKE_MATCH_3}" ${CMAKE_MATCH_2})
        string(STRIP "${CMAKE_MATCH_1}" size)
        set("size_${CMAKE_MATCH_3}" "${size}")
      endif()
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

# What the player takes from them: its undefined symbols and its copy relocations.
run(undefined ${NM} -D --undefined-only ${PLAYER})
run(relocations ${READELF} -rW ${PLAYER})
set(wanted)
foreach(line ${undefined})
  if(line MATCHES "^ *[Uw] ([^ @]+)")
    list(APPEND wanted "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(line ${relocations})
  if(line MATCHES "R_X86_64_COPY +[0-9a-f]+ +([^ @]+)")
    list(APPEND wanted "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES wanted)
list(SORT wanted)

set(functions "")
set(stubs "")
set(thunks "")
set(slots "")
set(names "")
set(copies "")
set(data "")
set(exports "")
set(count 0)
set(datacount 0)
foreach(symbol ${wanted})
  if(NOT DEFINED "owner_${symbol}")
    continue()
  endif()
  set(library ${owner_${symbol}})
  set(type ${type_${symbol}})
  if(type MATCHES "^[TWi]$")
    string(APPEND stubs "    .globl ${symbol}\n    .type ${symbol}, @function\n${symbol}:\n"
      "    jmp *morvantis_lazy_slots+${count}*8(%rip)\n")
    string(APPEND thunks "morvantis_lazy_thunk_${count}:\n    pushq $${count}\n    jmp morvantis_lazy_resolve\n")
    string(APPEND slots "    .quad morvantis_lazy_thunk_${count}\n")
    string(APPEND names "morvantis_lazy_name_${count}:\n    .asciz \"${symbol}\"\n")
    string(APPEND functions "    .quad ${library}, morvantis_lazy_name_${count}\n")
    math(EXPR count "${count} + 1")
  elseif(type MATCHES "^[BDRVG]$" AND NOT "${size_${symbol}}" STREQUAL "")
    math(EXPR size "0x${size_${symbol}}")
    string(APPEND copies "    .globl ${symbol}\n    .type ${symbol}, @object\n    .size ${symbol}, ${size}\n"
      "    .balign 32\n${symbol}:\n    .zero ${size}\n")
    string(APPEND names "morvantis_lazy_data_name_${datacount}:\n    .asciz \"${symbol}\"\n")
    string(APPEND data "    .quad ${library}, morvantis_lazy_data_name_${datacount}, ${symbol}, ${size}\n")
    if(NOT symbol MATCHES "^_ZT[VIS]")
      string(APPEND exports "  ${symbol};\n")
    endif()
    math(EXPR datacount "${datacount} + 1")
  else()
    message(FATAL_ERROR "lazylibraries.cmake: the player uses ${symbol} (type ${type}) of "
      "a library loaded at first use; only functions and sized data can be")
  endif()
endforeach()

set(librarynames "")
set(librarytable "")
set(index 0)
foreach(library ${libraries})
  string(APPEND librarynames "morvantis_lazy_library_${index}:\n    .asciz \"${library}\"\n")
  string(APPEND librarytable "    .quad morvantis_lazy_library_${index}\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp "// Generated at build time by tools/lazylibraries.cmake from the player's link.\n"
  "asm(R\"(\n"
  "    .text\n${stubs}${thunks}"
  "    .section .rodata\n    .balign 8\n${librarynames}${names}"
  "    .balign 8\n    .globl morvantis_lazy_libraries\nmorvantis_lazy_libraries:\n${librarytable}    .quad 0\n"
  "    .globl morvantis_lazy_functions\nmorvantis_lazy_functions:\n${functions}    .quad 0, 0\n"
  "    .globl morvantis_lazy_data\nmorvantis_lazy_data:\n${data}    .quad 0, 0, 0, 0\n"
  "    .data\n    .balign 8\n    .globl morvantis_lazy_slots\nmorvantis_lazy_slots:\n${slots}    .quad 0\n"
  "${copies}"
  "    .text\n"
  ")\");\n")
# A dynamic list may not be empty.
if(exports STREQUAL "")
  set(exports "  morvantis_lazy_libraries;\n")
endif()
file(WRITE ${EXPORTS}.tmp "{\n${exports}};\n")
foreach(file ${OUTPUT} ${EXPORTS})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file}.tmp ${file})
  file(REMOVE ${file}.tmp)
endforeach()
