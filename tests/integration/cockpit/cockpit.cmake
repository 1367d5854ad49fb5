# The Cockpit page: its script and its texts' source pass Debian's eslint,
# and the page works in a real Cockpit with a real browser (Python and
# selenium driving Debian's chromium; one browser and one cockpit-ws for the
# program). The browser test makes test users, an smbd and a monitor
# service of its own: one such program at a time, beside the other Samba
# programs.
find_program(VARDOLIN_ESLINT eslint)
if(VARDOLIN_ESLINT)
  # Debian's eslint finds its modules in /usr/share/nodejs, which a node
  # from elsewhere does not search by itself.
  add_test(NAME cockpit.page_script_lint
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
            ${VARDOLIN_ESLINT} --no-eslintrc -c share/cockpit/eslint.json --max-warnings 0
            share/cockpit/vardolin/vardolin.js share/cockpit/vardolin/po.hu.js)
  # Relative paths: this eslint takes no others.
  set_tests_properties(cockpit.page_script_lint PROPERTIES LABELS unit WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
else()
  message(STATUS "eslint not found (Debian package eslint): the Cockpit page's script is not linted")
endif()

# The page's text table refuses a text the program does not have, so the
# page cannot drift from the program's own texts.
add_test(NAME cockpit.page_texts_only_the_programs
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/share/cockpit/make-texts.py
          ${CMAKE_SOURCE_DIR}/src/res/translations/vardolin_en.ts ${CMAKE_CURRENT_LIST_DIR}/fixtures/unknown-text.js
          ${CMAKE_CURRENT_BINARY_DIR}/unknown-texts.js)
set_tests_properties(cockpit.page_texts_only_the_programs PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "not a text of the program: \"Ilyen szöveg nincs a programban\"")

add_test(NAME cockpit.page_in_a_real_cockpit
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/cockpit_page_test.py ${CMAKE_BINARY_DIR} $<TARGET_FILE:vardolin>)
set_tests_properties(cockpit.page_in_a_real_cockpit PROPERTIES LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 600
  RESOURCE_LOCK "samba_server;cockpit" RUN_SERIAL TRUE)
