# These tests take over /dev/log while they run: one at a time.
list(APPEND test_properties RESOURCE_LOCK syslog)
