# The script binding: tolua++ turns binding/binding.pkg (and the packages it includes) into C++ at
# build time, in the build folder; hand-written wrappers replace generated ones through TOLUA_DISABLE_.
file(GLOB MORVANTIS_BINDING_PACKAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/binding/*.pkg)
set(MORVANTIS_BINDING_SOURCE ${CMAKE_BINARY_DIR}/generated/binding.cpp)
add_custom_command(OUTPUT ${MORVANTIS_BINDING_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DGENERATOR=${TOLUA_GENERATOR} -DOUTPUT=${MORVANTIS_BINDING_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/binding/Generate.cmake
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/binding
  DEPENDS ${MORVANTIS_BINDING_PACKAGES} ${CMAKE_SOURCE_DIR}/binding/Generate.cmake
  COMMENT "Generating the script binding with tolua++"
  VERBATIM)
list(APPEND MORVANTIS_GENERATED_SOURCES ${MORVANTIS_BINDING_SOURCE})

# The hand-written wrappers read their arguments through the same checked readers as the generated
# ones: each file of binding/ passes binding/CheckReaders.cmake before it compiles. Conversions of
# numbers that the compiler makes implicitly (a Lua number into an int field) are its errors here.
file(GLOB MORVANTIS_BINDING_HANDWRITTEN CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/binding/*.cpp)
foreach(source ${MORVANTIS_BINDING_HANDWRITTEN})
  get_filename_component(name ${source} NAME)
  set(stamp ${CMAKE_BINARY_DIR}/generated/checked/${name}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCES=${source} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/binding/CheckReaders.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/binding/CheckReaders.cmake ${CMAKE_SOURCE_DIR}/binding/CodeLines.cmake
    COMMENT "Checking the argument readers of binding/${name}"
    VERBATIM)
  set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS ${stamp})
endforeach()
set_property(SOURCE ${MORVANTIS_BINDING_HANDWRITTEN} ${MORVANTIS_BINDING_SOURCE} APPEND PROPERTY
             COMPILE_OPTIONS -Werror=float-conversion)

# No engine code hands Lua a C function past the script boundary (app/ScriptBoundary.h): every
# source and header of the subsystem folders passes binding/CheckBoundary.cmake before the engine
# compiles (CMakeLists.txt makes the engine depend on morvantis_boundary_check).
set(boundary_stamps)
foreach(dir ${MORVANTIS_SUBSYSTEMS})
  file(GLOB dir_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  foreach(source ${dir_files})
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" stamp ${name})
    set(stamp ${CMAKE_BINARY_DIR}/generated/boundary/${stamp}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DSOURCES=${source} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/binding/CheckBoundary.cmake
      DEPENDS ${source} ${CMAKE_SOURCE_DIR}/binding/CheckBoundary.cmake ${CMAKE_SOURCE_DIR}/binding/CodeLines.cmake
      COMMENT "Checking the script boundary of ${name}"
      VERBATIM)
    list(APPEND boundary_stamps ${stamp})
  endforeach()
endforeach()
add_custom_target(morvantis_boundary_check DEPENDS ${boundary_stamps})
