# The installed layout the program recognises itself in (config/ProgramFolders).
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ProgramFolders.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VARDOLIN_BINDIR="${CMAKE_INSTALL_BINDIR}" VARDOLIN_DATADIR="${CMAKE_INSTALL_DATADIR}")
