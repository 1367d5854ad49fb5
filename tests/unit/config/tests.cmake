# SettingsTableTest.cpp has a range bound of the name another file's has:
# compiled apart from the program's other files (VARDOLIN_UNITY_TESTS).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SettingsTableTest.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
