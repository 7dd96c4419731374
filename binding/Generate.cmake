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
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
