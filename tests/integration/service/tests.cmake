# The monitor service as root with windows of real users on a real X server
# (Xvfb with openbox) beside a private smbd. The test users and group are
# the machine's: one such program at a time. The desktop tests' main runs
# them in a network namespace of their own.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/integration/desktop/Main.cpp)
find_package(X11 REQUIRED)
target_link_libraries(${target} PRIVATE Qt6::Gui X11::xcb)
list(APPEND test_properties TIMEOUT 300 RESOURCE_LOCK "samba_server;syslog" RUN_SERIAL TRUE)

# The example Prometheus configuration and alert rules of docs/examples, as
# Prometheus' own tool reads them; the alert's rule test shows it waits its
# ten minutes.
find_program(VARDOLIN_PROMTOOL promtool)
if(VARDOLIN_PROMTOOL)
  set(_examples ${CMAKE_SOURCE_DIR}/docs/examples)
  add_test(NAME docs.prometheus_example_config
    COMMAND ${VARDOLIN_PROMTOOL} check config ${_examples}/prometheus.yml)
  add_test(NAME docs.prometheus_example_rules
    COMMAND ${VARDOLIN_PROMTOOL} test rules ${_examples}/vardolin-alerts.test.yml)
  set_tests_properties(docs.prometheus_example_config docs.prometheus_example_rules PROPERTIES
    LABELS integration WORKING_DIRECTORY ${_examples})
else()
  message(STATUS "promtool not found (Debian package prometheus): the example configuration is not checked")
endif()

# ServiceSystemTest.cpp has a temporary folder of the name the desktop helpers' has: compiled apart from the program's other files (VARDOLIN_UNITY_TESTS).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ServiceSystemTest.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
