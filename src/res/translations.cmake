# The language modules beside the executable: vardolin.ENU (English, from
# translations/vardolin_en.ts) and vardolin.HUN (the built-in Hungarian texts,
# each message translated to itself, so that switching back to Hungarian
# replaces the English texts). lrelease is called directly: its CMake helper
# would only ever write ".qm" files.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DTS_IN=... -DTS_OUT=... -P translations.cmake: the Hungarian
  # module's source, every translation made equal to its source text.
  file(READ "${TS_IN}" ts)
  string(REGEX REPLACE
    "<source>([^<]*(<byte value=\"x[0-9a-fA-F]+\"/>[^<]*)*)</source>([ \t\r\n]*)<translation[^>]*>[^<]*(<byte value=\"x[0-9a-fA-F]+\"/>[^<]*)*</translation>"
    "<source>\\1</source>\\3<translation>\\1</translation>" ts "${ts}")
  # A text with a count has one form in Hungarian: its source.
  string(REGEX REPLACE
    "<source>([^<]*)</source>([ \t\r\n]*)<translation>([ \t\r\n]*<numerusform>[^<]*</numerusform>)+[ \t\r\n]*</translation>"
    "<source>\\1</source>\\2<translation><numerusform>\\1</numerusform></translation>" ts "${ts}")
  string(REGEX REPLACE "language=\"[A-Za-z_]+\"" "language=\"hu_HU\"" ts "${ts}")
  file(WRITE "${TS_OUT}" "${ts}")
  return()
endif()

find_program(VARDOLIN_LRELEASE lrelease PATHS /usr/lib/qt6/bin NO_DEFAULT_PATH)
if(NOT VARDOLIN_LRELEASE)
  message(FATAL_ERROR "lrelease not found in /usr/lib/qt6/bin (Debian package qt6-l10n-tools)")
endif()

set(_vardolin_en_ts ${CMAKE_CURRENT_LIST_DIR}/translations/vardolin_en.ts)
set(_vardolin_hu_ts ${CMAKE_CURRENT_BINARY_DIR}/vardolin_hu.ts)
set(VARDOLIN_MODULE_ENU ${CMAKE_BINARY_DIR}/vardolin.ENU)
set(VARDOLIN_MODULE_HUN ${CMAKE_BINARY_DIR}/vardolin.HUN)

add_custom_command(OUTPUT ${VARDOLIN_MODULE_ENU}
  COMMAND ${VARDOLIN_LRELEASE} -silent ${_vardolin_en_ts} -qm ${VARDOLIN_MODULE_ENU}
  DEPENDS ${_vardolin_en_ts}
  COMMENT "English language module vardolin.ENU")
add_custom_command(OUTPUT ${VARDOLIN_MODULE_HUN}
  COMMAND ${CMAKE_COMMAND} -DTS_IN=${_vardolin_en_ts} -DTS_OUT=${_vardolin_hu_ts} -P ${CMAKE_CURRENT_LIST_FILE}
  COMMAND ${VARDOLIN_LRELEASE} -silent ${_vardolin_hu_ts} -qm ${VARDOLIN_MODULE_HUN}
  DEPENDS ${_vardolin_en_ts} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Hungarian language module vardolin.HUN")
add_custom_target(vardolin_translations ALL DEPENDS ${VARDOLIN_MODULE_ENU} ${VARDOLIN_MODULE_HUN})
# Whatever links the windows (the program, the window tests) finds the modules.
add_dependencies(vardolin_gui vardolin_translations)

# Installed, the program reads them from its data folder (config/ProgramFolders).
install(FILES ${VARDOLIN_MODULE_ENU} ${VARDOLIN_MODULE_HUN} DESTINATION ${CMAKE_INSTALL_DATADIR}/vardolin)
