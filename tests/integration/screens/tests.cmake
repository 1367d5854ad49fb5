# The windows on a real X server: the test starts Xvfb (on a free display
# number) and openbox itself (support/XServer.h) and stops them by PID.
# Screenshots go to screens/ in the build folder. Main.cpp brings its own main.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${target} PRIVATE vardolin_gui Qt6::Test)
# Its X server starts under the desktop tests' lock.
list(APPEND test_properties TIMEOUT 180 ENVIRONMENT "LC_ALL=C.UTF-8")
