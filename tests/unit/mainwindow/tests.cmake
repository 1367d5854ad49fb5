# The windows drawn off screen: no display needed.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${target} PRIVATE vardolin_gui Qt6::Test)
list(APPEND test_properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
