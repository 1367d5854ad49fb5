# Uses the private smbd of the Samba tests (their harness header) and, like
# them, ports 139 and its own; takes over /dev/log as the syslog tests do.
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../samba ${CMAKE_CURRENT_LIST_DIR}/../syslog)
list(APPEND test_properties RESOURCE_LOCK "samba_server;syslog" RUN_SERIAL TRUE TIMEOUT 300)
