# The metrics' HTTP server: Debian's cpp-httplib (libcpp-httplib-dev), whose
# compiled library comes with the flags its header must be read with.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(vardolin_core PRIVATE PkgConfig::CPP_HTTPLIB)
