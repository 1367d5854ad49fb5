# The real service flooded on its socket by a user outside its group, with
# the machine's test users (made when missing, as the service tests do).
list(APPEND test_properties TIMEOUT 180)
