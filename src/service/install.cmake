# The systemd units of the monitor service, installed (never enabled) into
# <system prefix>/lib/systemd/system beside the desktop entry's prefix, with
# the installed program's path in ExecStart; the service's options file
# (default/vardolin: /etc/default for the /usr prefix a package installs
# into, else <prefix>/etc/default), which the unit reads; and the protocol
# document into <prefix>/share/doc/vardolin. Decided at install time, like
# the desktop entry (src/ui/install.cmake).
# The system prefix is decided as for the desktop entry.
include(${CMAKE_SOURCE_DIR}/src/SystemPrefix.cmake)
install(CODE "${VARDOLIN_INSTALL_PREFIXES_CODE}
  set(_exe \"\${_prefix}/${CMAKE_INSTALL_BINDIR}/vardolin\")
  set(_doc \"\${_prefix}/share/doc/vardolin\")
  if(_prefix STREQUAL \"/usr\")
    set(_etc /etc)
  else()
    set(_etc \"\${_prefix}/etc\")
  endif()
  file(INSTALL \"${CMAKE_SOURCE_DIR}/packaging/default\" DESTINATION \"\${_etc}/default\" RENAME vardolin)
  foreach(_unit vardolin.service vardolin.socket)
    if(EXISTS \"${CMAKE_CURRENT_LIST_DIR}/systemd/\${_unit}.in\")
      file(READ \"${CMAKE_CURRENT_LIST_DIR}/systemd/\${_unit}.in\" _text)
    else()
      file(READ \"${CMAKE_CURRENT_LIST_DIR}/systemd/\${_unit}\" _text)
    endif()
    string(REPLACE \"@VARDOLIN_EXEC@\" \"\${_exe}\" _text \"\${_text}\")
    string(REPLACE \"@VARDOLIN_DOC@\" \"\${_doc}\" _text \"\${_text}\")
    string(REPLACE \"@VARDOLIN_DEFAULTS@\" \"\${_etc}/default/vardolin\" _text \"\${_text}\")
    file(WRITE \"\${_scratch}/\${_unit}\" \"\${_text}\")
    file(INSTALL \"\${_scratch}/\${_unit}\" DESTINATION \"\${_system}/lib/systemd/system\")
  endforeach()
  file(INSTALL \"${CMAKE_SOURCE_DIR}/docs/service-protocol.md\" DESTINATION \"\${_doc}\")
${VARDOLIN_INSTALL_END_CODE}")
