# The change signal's tests write TDB files of their own with libtdb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TDB REQUIRED IMPORTED_TARGET tdb)
target_link_libraries(${target} PRIVATE PkgConfig::TDB)
