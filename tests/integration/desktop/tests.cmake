# The real program on a real X server (Xvfb with openbox) that the tests
# start themselves on a free display; screenshots go to the build folder.
# Main.cpp brings its own main, which the linker takes before gtest_main's.
target_link_libraries(${target} PRIVATE Qt6::Gui)
list(APPEND test_properties TIMEOUT 180)
