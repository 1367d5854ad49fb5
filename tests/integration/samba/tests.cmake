# One private smbd for the program, in a network namespace of its own; the
# test users it adds are the machine's, so one such program runs at a time.
list(APPEND test_properties RESOURCE_LOCK samba_server RUN_SERIAL TRUE)
