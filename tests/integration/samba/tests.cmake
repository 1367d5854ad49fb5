# One private smbd for the program; ports 139 and its own are held for it.
list(APPEND test_properties RESOURCE_LOCK samba_server RUN_SERIAL TRUE)
