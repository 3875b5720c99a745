# Runs PROGRAM under each vector unit of UNITS (ORVANE_ISA) and fails unless
# every run prints the same output.  The unit each run used is what the
# program says on its error stream.
set(first "")
foreach(unit ${UNITS})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ORVANE_ISA=${unit} ${PROGRAM}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ORVANE_ISA=${unit}: ${PROGRAM} failed (${rc}): ${err}")
  endif()
  string(STRIP "${err}" err)
  string(LENGTH "${out}" bytes)
  message(STATUS "ORVANE_ISA=${unit}: ${err}, ${bytes} bytes of output")
  if(first STREQUAL "")
    set(first "${unit}")
    set(reference "${out}")
  elseif(NOT out STREQUAL reference)
    message(FATAL_ERROR "the output under ${unit} differs from the output under ${first}")
  endif()
endforeach()
