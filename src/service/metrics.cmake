# The metrics' HTTP server: Debian's libmicrohttpd (libmicrohttpd-dev), a
# server made for embedding, with limits on memory, connections and time.
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
target_link_libraries(vardolin_core PRIVATE PkgConfig::MICROHTTPD)
