# The kill-during-save test runs a helper that saves the registry store in a
# loop; the Ports.dat test runs the build's copy script.
if(NOT TARGET config_save_loop)
  add_executable(config_save_loop ${CMAKE_CURRENT_LIST_DIR}/helper/SaveLoop.cpp)
  target_link_libraries(config_save_loop PRIVATE vardolin_core)
endif()
add_dependencies(${target} config_save_loop)
target_compile_definitions(${target} PRIVATE
  VARDOLIN_SAVE_LOOP="$<TARGET_FILE:config_save_loop>"
  VARDOLIN_CMAKE="${CMAKE_COMMAND}")
list(APPEND test_properties TIMEOUT 180)
