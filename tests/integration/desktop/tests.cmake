# The real program on a real X server (Xvfb with openbox) that the tests
# start themselves on a free display; screenshots go to the build folder.
# Main.cpp brings its own main, which the linker takes before gtest_main's.
# WindowPing.h talks to the X server through libxcb.
find_package(X11 REQUIRED)
target_link_libraries(${target} PRIVATE Qt6::Gui X11::xcb)
# One X server starts at a time (Xvfb instances started together race for
# the compiled keymap they share): support/XServer.h holds a lock across the
# machine while its Xvfb starts, so the tests themselves run side by side.
list(APPEND test_properties TIMEOUT 180)
# The tray test's StatusNotifierWatcher on its private session bus.
add_executable(desktop_sni_watcher ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop/helpers/SniWatcher.cpp)
target_link_libraries(desktop_sni_watcher PRIVATE Qt6::DBus)
set_target_properties(desktop_sni_watcher PROPERTIES AUTOMOC ON)
add_dependencies(${target} desktop_sni_watcher)
target_compile_definitions(${target} PRIVATE SNI_WATCHER="$<TARGET_FILE:desktop_sni_watcher>")
