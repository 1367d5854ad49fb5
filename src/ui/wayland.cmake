# The attention request under Wayland asks for an xdg-activation token
# itself, on a connection of its own (libwayland-dev; the protocol from
# wayland-protocols, its C glue made by wayland-scanner at build time).
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(activation_xml ${WAYLAND_PROTOCOLS_DIR}/staging/xdg-activation/xdg-activation-v1.xml)
set(wayland_generated ${CMAKE_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${wayland_generated})
add_custom_command(
  OUTPUT ${wayland_generated}/xdg-activation-v1-client-protocol.h
  COMMAND ${WAYLAND_SCANNER} client-header ${activation_xml} ${wayland_generated}/xdg-activation-v1-client-protocol.h
  DEPENDS ${activation_xml} VERBATIM)
add_custom_command(
  OUTPUT ${wayland_generated}/xdg-activation-v1-protocol.c
  COMMAND ${WAYLAND_SCANNER} private-code ${activation_xml} ${wayland_generated}/xdg-activation-v1-protocol.c
  DEPENDS ${activation_xml} VERBATIM)
target_sources(vardolin_gui PRIVATE ${wayland_generated}/xdg-activation-v1-client-protocol.h
                                    ${wayland_generated}/xdg-activation-v1-protocol.c)
target_include_directories(vardolin_gui PRIVATE ${wayland_generated})
target_link_libraries(vardolin_gui PRIVATE PkgConfig::WAYLAND_CLIENT)
