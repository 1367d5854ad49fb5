# Uses the private smbd of the Samba tests (their harness header) and, like
# them, a network namespace of its own and the machine's test users. It also
# takes over /dev/log as the syslog tests do: running alone (RUN_SERIAL)
# keeps it from meeting them.
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../samba ${CMAKE_CURRENT_LIST_DIR}/../syslog)
list(APPEND test_properties RESOURCE_LOCK samba_server RUN_SERIAL TRUE TIMEOUT 300)
