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
