# The windows run on Qt's offscreen platform; the registry and the autostart
# folder point into the build tree, so no test can reach the machine's own.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${target} PRIVATE vardolin_gui Qt6::Test)
list(APPEND test_properties ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;VARDOLIN_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/setupwindow-registry.reg;VARDOLIN_AUTOSTART_DIR=${CMAKE_CURRENT_BINARY_DIR}/setupwindow-autostart;LC_ALL=C")
