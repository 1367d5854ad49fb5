# cmake -DEXE=<program> [-DARGS=a;b] -DSTATUS=<n> -DOUTPUT=<regex> -P expect-exit.cmake
# Runs the program once and passes when it ends with exactly that status and
# its standard error and output together match the expression. ctest's own
# PASS_REGULAR_EXPRESSION would ignore the status.
execute_process(COMMAND ${EXE} ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT "${status}" STREQUAL "${STATUS}")
  message(FATAL_ERROR "status ${status}, expected ${STATUS}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT "${err}${out}" MATCHES "${OUTPUT}")
  message(FATAL_ERROR "output does not match \"${OUTPUT}\"\nstdout: ${out}\nstderr: ${err}")
endif()
message(STATUS "status ${status}; ${err}${out}")
