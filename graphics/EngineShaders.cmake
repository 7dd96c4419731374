# Writes the SHA-256 of every file under the engine's content/Shaders/ (notes aside) into a C++
# source: the shader check knows the engine's own shaders by these, wherever a game folder holds them.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${SHADER_DIR}/*)
list(FILTER files EXCLUDE REGEX "\\.md$")
set(hashes)
foreach(file ${files})
  file(SHA256 ${file} hash)
  list(APPEND hashes ${hash})
endforeach()
list(REMOVE_DUPLICATES hashes)
list(SORT hashes)
list(LENGTH hashes count)
set(lines "")
foreach(hash ${hashes})
  string(APPEND lines "        \"${hash}\",\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated at build time from content/Shaders/ by graphics/EngineShaders.cmake.\n"
  "#include \"graphics/ShaderCheck.h\"\n\nnamespace Morvantis\n{\n"
  "    const int ShaderCheck::EngineFileCount = ${count};\n"
  "    const char* const ShaderCheck::enginefiles[] = {\n${lines}        nullptr};\n}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
