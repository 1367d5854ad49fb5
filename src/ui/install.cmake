# Installing: the program with its language modules and the default
# "Ports.dat" beside it in <prefix>/bin (rules of their own folders), and here
# the desktop entry and the icons. The program finds its folder through the
# real path of its executable, so a link to it may live anywhere.
#
#   cmake --install build --prefix /opt/vardolin
#
# puts everything under /opt/vardolin and, for a prefix under /opt, a link
# /usr/local/bin/vardolin and the desktop entry and icon under /usr/local/share,
# where the desktop finds them. VARDOLIN_SYSTEM_PREFIX moves those ("":
# everything stays inside the prefix). DESTDIR is honoured.
include(${CMAKE_SOURCE_DIR}/src/SystemPrefix.cmake)

set(_vardolin_icons ${CMAKE_SOURCE_DIR}/src/res/icons)
set(_vardolin_desktop_out ${CMAKE_BINARY_DIR}/generated/vardolin.desktop)

# The paths are decided at install time (cmake --install --prefix may differ
# from the configured prefix), so the whole step is one install script.
install(CODE "${VARDOLIN_INSTALL_PREFIXES_CODE}
  # file(INSTALL) puts DESTDIR in front by itself; the link is made by hand.
  set(_root \"\$ENV{DESTDIR}\")
  set(_exe \"\${_prefix}/${CMAKE_INSTALL_BINDIR}/vardolin\")

  # The desktop entry starts the installed program by its full path.
  file(READ \"${CMAKE_CURRENT_LIST_DIR}/vardolin.desktop.in\" _entry)
  string(REPLACE \"@VARDOLIN_EXEC@\" \"\${_exe}\" _entry \"\${_entry}\")
  file(WRITE \"${_vardolin_desktop_out}\" \"\${_entry}\")
  file(INSTALL \"${_vardolin_desktop_out}\" DESTINATION \"\${_system}/share/applications\")
  file(INSTALL \"${_vardolin_icons}/vardolin.png\"
       DESTINATION \"\${_system}/share/icons/hicolor/32x32/apps\")
  file(INSTALL \"${_vardolin_icons}/vardolin.png\" \"${_vardolin_icons}/vardolin-alarm.png\"
       DESTINATION \"\${_prefix}/share/vardolin/icons\")

  # A link in the system's bin when the program lives elsewhere.
  if(NOT _system STREQUAL _prefix)
    file(MAKE_DIRECTORY \"\${_root}\${_system}/bin\")
    # Relative, so that it also holds inside a DESTDIR staging tree.
    file(RELATIVE_PATH _target \"\${_system}/bin\" \"\${_exe}\")
    file(CREATE_LINK \"\${_target}\" \"\${_root}\${_system}/bin/vardolin\" SYMBOLIC)
    message(STATUS \"Link: \${_root}\${_system}/bin/vardolin -> \${_exe}\")
  endif()
")
