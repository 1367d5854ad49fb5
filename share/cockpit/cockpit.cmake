# The Cockpit page (share/cockpit/vardolin): its files as they are, and the
# text table texts.js made from the program's translations for the texts the
# page's script names (make-texts.py refuses any the program lacks).
#
# Installed where Cockpit looks for pages: <system prefix>/share/cockpit, as
# the desktop entry goes to where the desktop looks (src/SystemPrefix.cmake),
# in the install component "cockpit" (the Debian package vardolin-cockpit).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_vardolin_page ${CMAKE_CURRENT_LIST_DIR}/vardolin)
set(VARDOLIN_COCKPIT_TEXTS ${CMAKE_BINARY_DIR}/cockpit/vardolin/texts.js)
add_custom_command(OUTPUT ${VARDOLIN_COCKPIT_TEXTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/cockpit/vardolin
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/make-texts.py
          ${CMAKE_SOURCE_DIR}/src/res/translations/vardolin_en.ts ${_vardolin_page}/vardolin.js
          ${VARDOLIN_COCKPIT_TEXTS}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make-texts.py ${CMAKE_SOURCE_DIR}/src/res/translations/vardolin_en.ts
          ${_vardolin_page}/vardolin.js
  COMMENT "The Cockpit page's texts")
add_custom_target(vardolin_cockpit ALL DEPENDS ${VARDOLIN_COCKPIT_TEXTS})
# The whole page as Cockpit would serve it, in the build tree (the tests
# give it to their users): the sources copied beside the made table.
foreach(_f manifest.json index.html vardolin.js vardolin.css po.hu.js)
  configure_file(${_vardolin_page}/${_f} ${CMAKE_BINARY_DIR}/cockpit/vardolin/${_f} COPYONLY)
endforeach()

include(${CMAKE_SOURCE_DIR}/src/SystemPrefix.cmake)
install(CODE "${VARDOLIN_INSTALL_PREFIXES_CODE}
  file(INSTALL \"${_vardolin_page}/manifest.json\" \"${_vardolin_page}/index.html\"
       \"${_vardolin_page}/vardolin.js\" \"${_vardolin_page}/vardolin.css\" \"${_vardolin_page}/po.hu.js\"
       \"${VARDOLIN_COCKPIT_TEXTS}\"
       DESTINATION \"\${_system}/share/cockpit/vardolin\" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  ${VARDOLIN_INSTALL_END_CODE}" COMPONENT cockpit)
# A package of its own carries its own licence and changelog.
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vardolin-cockpit COMPONENT cockpit)
add_dependencies(vardolin_cockpit vardolin_docs)
