# The Samba backend of the server functions reads smbstatus's JSON answer.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(vardolin_core PRIVATE nlohmann_json::nlohmann_json)
# The change signal reads smbd's state files with Debian's libtdb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TDB REQUIRED IMPORTED_TARGET tdb)
target_link_libraries(vardolin_core PRIVATE PkgConfig::TDB)
