# Writes the SHA-256 and the path (as under the content folder) of every file under the engine's
# content/Shaders/ (notes aside) into a C++ source, sorted by digest: the shader check knows the
# engine's own shaders by these, wherever a game folder holds them, and by the path which defines
# the engine loads each with (graphics/ShaderVariants.cpp).
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SHADER_DIR} ${SHADER_DIR}/*)
list(FILTER files EXCLUDE REGEX "\\.md$")
set(entries)
foreach(file ${files})
  file(SHA256 ${SHADER_DIR}/${file} hash)
  list(APPEND entries "${hash} Shaders/${file}")
endforeach()
list(SORT entries)
list(LENGTH entries count)
set(lines "")
foreach(entry ${entries})
  string(REGEX REPLACE "^([0-9a-f]+) (.*)$" "        {\"\\1\", \"\\2\"},\n" line "${entry}")
  string(APPEND lines "${line}")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated at build time from content/Shaders/ by graphics/EngineShaders.cmake.\n"
  "#include \"graphics/ShaderCheck.h\"\n\nnamespace Morvantis\n{\n"
  "    const int ShaderCheck::EngineFileCount = ${count};\n"
  "    const ShaderCheck::EngineFile ShaderCheck::enginefiles[] = {\n${lines}        {nullptr, nullptr}};\n}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
