# The Debian package, made from the install rules by CPack:
#
#   cmake --build build --target deb -j "$(nproc)"
#
# gives vardolin_<version>_<arch>.deb, installing under /usr. Its run-time
# libraries are found by dpkg-shlibdeps; the Samba tools the sessions are
# read with are recommended, not required (the TCP watch runs without them).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vardolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vardolin developers")
set(CPACK_PACKAGE_CONTACT "The Vardolin developers <vardolin@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch the Samba sessions and TCP connections of this computer")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Nothing but the program's files: the debugging information of a
# RelWithDebInfo build stays in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/vardolin/vardolin)
# The extended description (CPack puts the summary above it as the synopsis).
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "Vardolin lists, in one grid refreshed every few seconds, the sessions
other computers hold on the local SMB file server (Samba) and, when asked,
the machine's TCP connections. Each row is a friend (on the exception list)
or an enemy; arrivals and departures play sounds, make the task-bar button
blink and are logged. Sessions and connections can be kicked from the grid.
.
A monitor service (vardolin --service, with systemd units that are shipped
but not enabled) reads the server as root and serves the desktop windows of
the members of the group vardolin.")
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SHLIBDEPS ON)
# addgroup, for the postinst; deb-systemd-helper and deb-systemd-invoke, for
# the maintainer scripts.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "samba, qt6-translations-l10n")
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SUGGESTS "socat, vardolin-cockpit")
# The service's options file is the administrator's: a conffile, kept by an
# upgrade that would change it unasked.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm
    ${CMAKE_CURRENT_LIST_DIR}/conffiles)
# The Cockpit page is a package of its own, as Debian splits an optional
# interface that needs another program: vardolin-cockpit, the same for every
# architecture, needing the program and Cockpit's bridge. The program itself
# pulls no web console onto a desktop (a Recommends would, by default).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified cockpit)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME vardolin)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_NAME vardolin-cockpit)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_COCKPIT_PACKAGE_DEPENDS "vardolin (= ${PROJECT_VERSION}), cockpit-bridge")
set(CPACK_DEBIAN_COCKPIT_PACKAGE_ENHANCES "cockpit")
set(CPACK_DEBIAN_COCKPIT_PACKAGE_SECTION admin)
# (CPack puts the one summary above each package's description.)
set(CPACK_DEBIAN_COCKPIT_DESCRIPTION "This package is the Vardolin page of the Cockpit web console. On every
host Cockpit manages it shows who is connected to the Samba server as
friend or enemy, their open files and the history of the last day, and
kicks a session out, by the rights of the user logged in to Cockpit.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# cpack's own install step builds nothing: by default it would build every
# test and benchmark first, one file at a time. What the package holds is
# built by the target package-contents, and the package made by deb:
#
#   cmake --build build --target deb -j "$(nproc)"
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(package-contents)
add_dependencies(package-contents vardolin vardolin_docs vardolin_translations vardolin_cockpit)
add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "The Debian package in ${CPACK_PACKAGE_DIRECTORY}"
  USES_TERMINAL VERBATIM)
add_dependencies(deb package-contents)

include(CPack)
