# The monitor service as root with windows of real users on a real X server
# (Xvfb with openbox) beside a private smbd. The test users and group are
# the machine's, and the X server's keymap is shared: one such program at a
# time. The desktop tests' main runs them in a network namespace of their own.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop/Main.cpp)
target_link_libraries(${target} PRIVATE Qt6::Gui)
list(APPEND test_properties TIMEOUT 300 RESOURCE_LOCK "xserver;samba_server;syslog" RUN_SERIAL TRUE)
