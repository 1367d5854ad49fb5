# The history store against real parts: a writer process killed at random
# points, Python's csv module reading an export back, the private smbd of
# the Samba tests with the monitor service writing the store, and the window
# on a real X server (Xvfb with openbox) over a million events. The smbd
# adds the machine's test users and the X server's keymap is shared: one
# such program at a time.
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../samba ${CMAKE_CURRENT_LIST_DIR}/../desktop)
target_link_libraries(${target} PRIVATE Qt6::Gui)
list(APPEND test_properties TIMEOUT 300 RESOURCE_LOCK "samba_server;xserver" RUN_SERIAL TRUE)
