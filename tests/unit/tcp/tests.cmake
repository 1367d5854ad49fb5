# SockDiagTest.cpp uses the socket-dump namespaces throughout and names its own byte buffers: compiled apart from the program's other files (VARDOLIN_UNITY_TESTS).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SockDiagTest.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
