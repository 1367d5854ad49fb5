# The change signal's tests write TDB files of their own with libtdb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TDB REQUIRED IMPORTED_TARGET tdb)
target_link_libraries(${target} PRIVATE PkgConfig::TDB)
# SambaKickTest.cpp and SambaReadingTest.cpp name the reader's own records
# (samba::Session ...) beside the platform's: compiled apart from the
# program's other files (VARDOLIN_UNITY_TESTS).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SambaKickTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SambaReadingTest.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
