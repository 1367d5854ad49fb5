# The history store against real parts: a writer process killed at random
# points, Python's csv module reading an export back, the private smbd of
# the Samba tests with the monitor service writing the store, and the window
# on a real X server (Xvfb with openbox) over a million events. The smbd
# adds the machine's test users: one such program at a time (its X server
# starts under the desktop tests' lock).
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../samba ${CMAKE_CURRENT_LIST_DIR}/../desktop)
find_package(X11 REQUIRED)
target_link_libraries(${target} PRIVATE Qt6::Gui X11::xcb)
list(APPEND test_properties TIMEOUT 300 RESOURCE_LOCK samba_server RUN_SERIAL TRUE)

# SambaRoundTripTest.cpp has a wait of the name the desktop helpers' has, and
# HistoryWindowTest.cpp means the desktop helpers' child process where
# another file means the general one: compiled apart from the program's
# other files (VARDOLIN_UNITY_TESTS).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SambaRoundTripTest.cpp ${CMAKE_CURRENT_LIST_DIR}/HistoryWindowTest.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
