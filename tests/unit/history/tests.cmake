# Local times are read in a zone with summer time and an offset from UTC,
# so a text taken as UTC where local was meant (or the other way) shows.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit/history/Main.cpp)
list(APPEND test_properties ENVIRONMENT "TZ=Europe/Budapest")
