# cmake -DSCRIPT=<check-layers.sh> -DTREE=<folder> -DEXPECTED=<file> -P check-layers-fixture.cmake
# The layer check on a small tree with known breaks: it must fail and name
# exactly the expected lines, no more and no fewer.
execute_process(COMMAND ${SCRIPT} ${TREE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
file(READ ${EXPECTED} expected)
if(NOT "${status}" STREQUAL "1")
  message(FATAL_ERROR "status ${status}, expected 1\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT "${out}" STREQUAL "${expected}")
  message(FATAL_ERROR "the check reported\n${out}\nexpected\n${expected}")
endif()
