# The default port names table, "Ports.dat" beside the executable. A table
# already there is the user's and is never replaced, neither by a build nor
# by an install. In script mode (cmake -P) this file does the copy itself.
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

install(CODE "
  set(dst \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Ports.dat\")
  if(EXISTS \"\${dst}\")
    message(STATUS \"Kept: \${dst}\")
  else()
    # file(INSTALL) puts DESTDIR in front by itself.
    file(INSTALL \"${CMAKE_CURRENT_LIST_DIR}/Ports.dat\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endif()
")
