# Where an install puts what the desktop and the system look for (the bin
# link, the desktop entry and icons, the service's units), shared by the
# install scripts of src/ui and src/service. Read once, by whichever comes
# first.
include_guard(GLOBAL)
set(VARDOLIN_SYSTEM_PREFIX "auto" CACHE STRING
    "Where the bin link, the desktop entry and the icon go: a folder, \"\" for inside the install prefix, or auto (/usr/local for a prefix under /opt)")
# The head of an install(CODE) script: _prefix is the install prefix and
# _system that folder, decided at install time (cmake --install --prefix may
# differ from the configured prefix). Files made then (they hold the prefix)
# are written into _scratch, a fresh folder outside the build tree, and
# installed from there with file(INSTALL), which lists them in
# install_manifest.txt; VARDOLIN_INSTALL_END_CODE removes it.
set(VARDOLIN_INSTALL_PREFIXES_CODE "
  set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(_system \"${VARDOLIN_SYSTEM_PREFIX}\")
  if(_system STREQUAL \"auto\")
    if(_prefix MATCHES \"^/opt/\")
      set(_system /usr/local)
    else()
      set(_system \"\${_prefix}\")
    endif()
  elseif(_system STREQUAL \"\")
    set(_system \"\${_prefix}\")
  endif()
  set(_scratch \"\$ENV{TMPDIR}\")
  if(NOT IS_DIRECTORY \"\${_scratch}\")
    set(_scratch /tmp)
  endif()
  string(RANDOM LENGTH 16 _tag)
  set(_scratch \"\${_scratch}/vardolin-install-\${_tag}\")
  file(REMOVE_RECURSE \"\${_scratch}\")
  file(MAKE_DIRECTORY \"\${_scratch}\")
")
set(VARDOLIN_INSTALL_END_CODE "
  file(REMOVE_RECURSE \"\${_scratch}\")
")
