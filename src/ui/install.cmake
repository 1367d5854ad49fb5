# Installing: the program in <prefix>/bin, its language modules and the
# default "Ports.dat" in <prefix>/share/vardolin (rules of their own
# folders), and here the desktop entry, the AppStream metainfo and the
# icons. The program finds its folders through the real path of its
# executable, so a link to it may live anywhere.
#
#   cmake --install build --prefix /opt/vardolin
#
# puts everything under /opt/vardolin and, for a prefix under /opt, a link
# /usr/local/bin/vardolin and the desktop entry, metainfo and icons under
# /usr/local/share, where the desktop finds them. VARDOLIN_SYSTEM_PREFIX
# moves those ("": everything stays inside the prefix). DESTDIR is honoured.
include(${CMAKE_SOURCE_DIR}/src/SystemPrefix.cmake)

# The reverse-DNS id the desktop entry's file name and the metainfo share.
set(VARDOLIN_APP_ID io.github.vardolin.Vardolin)
set(_vardolin_icons ${CMAKE_SOURCE_DIR}/src/res/icons)

# The paths are decided at install time (cmake --install --prefix may differ
# from the configured prefix), so the whole step is one install script.
install(CODE "${VARDOLIN_INSTALL_PREFIXES_CODE}
  set(_exe \"\${_prefix}/${CMAKE_INSTALL_BINDIR}/vardolin\")

  # The desktop entry starts the installed program by its full path.
  file(READ \"${CMAKE_CURRENT_LIST_DIR}/vardolin.desktop.in\" _entry)
  string(REPLACE \"@VARDOLIN_EXEC@\" \"\${_exe}\" _entry \"\${_entry}\")
  file(WRITE \"\${_scratch}/${VARDOLIN_APP_ID}.desktop\" \"\${_entry}\")
  file(INSTALL \"\${_scratch}/${VARDOLIN_APP_ID}.desktop\" DESTINATION \"\${_system}/share/applications\")
  file(INSTALL \"${CMAKE_CURRENT_LIST_DIR}/${VARDOLIN_APP_ID}.metainfo.xml\"
       DESTINATION \"\${_system}/share/metainfo\")
  file(INSTALL \"${_vardolin_icons}/vardolin.png\"
       DESTINATION \"\${_system}/share/icons/hicolor/32x32/apps\")
  foreach(_size 16 22 24 48 64 128 256)
    file(INSTALL \"${_vardolin_icons}/hicolor/vardolin-\${_size}.png\"
         DESTINATION \"\${_system}/share/icons/hicolor/\${_size}x\${_size}/apps\" RENAME vardolin.png)
  endforeach()
  file(INSTALL \"${_vardolin_icons}/vardolin.svg\"
       DESTINATION \"\${_system}/share/icons/hicolor/scalable/apps\")
  file(INSTALL \"${_vardolin_icons}/vardolin.png\" \"${_vardolin_icons}/vardolin-alarm.png\"
       DESTINATION \"\${_prefix}/share/vardolin/icons\")

  # A link in the system's bin when the program lives elsewhere: made in the
  # scratch folder and installed as a link, so that the manifest lists it.
  if(NOT _system STREQUAL _prefix)
    # Relative, so that it also holds inside a DESTDIR staging tree.
    file(RELATIVE_PATH _target \"\${_system}/bin\" \"\${_exe}\")
    file(CREATE_LINK \"\${_target}\" \"\${_scratch}/vardolin\" SYMBOLIC)
    file(INSTALL \"\${_scratch}/vardolin\" DESTINATION \"\${_system}/bin\")
  endif()
${VARDOLIN_INSTALL_END_CODE}")
