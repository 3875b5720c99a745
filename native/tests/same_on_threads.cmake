# Runs PROGRAM with each thread count of THREADS as its argument and fails
# unless every run prints the same output.
set(first "")
foreach(count ${THREADS})
  execute_process(COMMAND ${PROGRAM} ${count}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${count}: failed (${rc}): ${err}")
  endif()
  if(first STREQUAL "")
    set(first "${count}")
    set(reference "${out}")
  elseif(NOT out STREQUAL reference)
    message(FATAL_ERROR "the output on ${count} threads differs from the output on ${first}")
  endif()
endforeach()
