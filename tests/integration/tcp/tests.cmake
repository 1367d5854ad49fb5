# WatchAndKickTest.cpp has a separator of the name another file's has: compiled apart from the program's other files (VARDOLIN_UNITY_TESTS).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/WatchAndKickTest.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
