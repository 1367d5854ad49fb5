# The real service on its socket, with the machine's test users (made when
# missing, as the service tests do) as its clients; the kick records are
# looked for in the system log, so /dev/log is taken over meanwhile. The
# test users are made by the Samba tests' harness too: never two programs
# adding them at once (useradd locks the user database and fails when it
# finds it locked).
list(APPEND test_properties TIMEOUT 180 RESOURCE_LOCK "syslog;samba_server")
