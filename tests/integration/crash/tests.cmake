# Kills the shared save helper (tests/integration/config/helper) during the
# program's saves.
include(${CMAKE_CURRENT_LIST_DIR}/../config/helper/helper.cmake)
add_dependencies(${target} config_save_loop)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../config/helper)
target_compile_definitions(${target} PRIVATE VARDOLIN_SAVE_LOOP="$<TARGET_FILE:config_save_loop>")
list(APPEND test_properties TIMEOUT 300)
