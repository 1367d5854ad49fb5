# The kill-during-save test runs a helper that saves the registry store in a
# loop; the Ports.dat test runs the build's copy script.
include(${CMAKE_CURRENT_LIST_DIR}/helper/helper.cmake)
add_dependencies(${target} config_save_loop)
target_compile_definitions(${target} PRIVATE
  VARDOLIN_SAVE_LOOP="$<TARGET_FILE:config_save_loop>"
  VARDOLIN_CMAKE="${CMAKE_COMMAND}")
list(APPEND test_properties TIMEOUT 180)

# RootSavesTest.cpp and SettingsFileTest.cpp have a file reader of the name another file's has: compiled apart from the program's other files (VARDOLIN_UNITY_TESTS).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/RootSavesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SettingsFileTest.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
