# Log retention sorts by the user's collation; run under a Hungarian user's
# locale so that the order differs from both bytes and the C locale.
list(APPEND test_properties ENVIRONMENT "LC_ALL=hu_HU.UTF-8")
