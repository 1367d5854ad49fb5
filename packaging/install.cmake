# What a distribution expects beside the program: the man page and the
# changelog gzipped (made at build time, into the build folder), and the
# licence as a Debian copyright file, all under the install prefix.
find_program(VARDOLIN_GZIP gzip REQUIRED)
set(_vardolin_pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(_vardolin_gzipped "")
foreach(_pair "docs/vardolin.1:vardolin.1" "packaging/changelog:changelog")
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _src)
  list(GET _pair 1 _name)
  # -n: no name or time stamp inside, so that the same text gives the same
  # bytes (a reproducible package).
  add_custom_command(OUTPUT ${_vardolin_pkg_out}/${_name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${_src} ${_vardolin_pkg_out}/${_name}
    COMMAND ${VARDOLIN_GZIP} -9nf ${_vardolin_pkg_out}/${_name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${_src}
    COMMENT "Compressing ${_name}")
  list(APPEND _vardolin_gzipped ${_vardolin_pkg_out}/${_name}.gz)
endforeach()
add_custom_target(vardolin_docs ALL DEPENDS ${_vardolin_gzipped})
# Built with the program, so that an install after `--target vardolin` (as
# scripts/run.sh builds) finds them.
add_dependencies(vardolin vardolin_docs)

install(FILES ${_vardolin_pkg_out}/vardolin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_vardolin_pkg_out}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vardolin)

# The documents the README and the man page point to (history.md goes with
# the history's rules, service-protocol.md with the units), with the
# examples (Prometheus configuration and alerts, rsyslog).
install(FILES ${CMAKE_SOURCE_DIR}/docs/events.md ${CMAKE_SOURCE_DIR}/docs/metrics.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vardolin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vardolin/examples)
