# The service's word to systemd (Type=notify: ready, the watchdog, stopping)
# through Debian's libsystemd (libsystemd-dev).
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(vardolin_core PRIVATE PkgConfig::LIBSYSTEMD)
