# The real service on its socket, with the machine's test users (made when
# missing, as the service tests do) as its clients; the kick records are
# looked for in the system log, so /dev/log is taken over meanwhile.
list(APPEND test_properties TIMEOUT 180 RESOURCE_LOCK syslog)
