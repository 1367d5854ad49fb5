# The default port names table, "Ports.dat" beside the executable of the
# build. A table already there is the user's and is never replaced by a
# build. In script mode (cmake -P) this file does the copy itself.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS "${PORTS_DST}")
    file(COPY_FILE "${PORTS_SRC}" "${PORTS_DST}")
  endif()
  return()
endif()

add_custom_command(TARGET vardolin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DPORTS_SRC=${CMAKE_CURRENT_LIST_DIR}/Ports.dat
          -DPORTS_DST=$<TARGET_FILE_DIR:vardolin>/Ports.dat -P ${CMAKE_CURRENT_LIST_FILE}
  VERBATIM)

# Installed, this is the packaged default, read until the user saves a table
# of their own into the settings folder (config/ProgramFolders): a plain file
# of the package, replaced by an upgrade.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/Ports.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/vardolin)
