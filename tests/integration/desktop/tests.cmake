# The real program on a real X server (Xvfb with openbox) that the tests
# start themselves on a free display; screenshots go to the build folder.
# Main.cpp brings its own main, which the linker takes before gtest_main's.
target_link_libraries(${target} PRIVATE Qt6::Gui)
# One X server starts at a time: Xvfb instances started together race for
# the compiled keymap they share ("XKB: Failed to compile keymap").
list(APPEND test_properties TIMEOUT 180 RESOURCE_LOCK xserver)
