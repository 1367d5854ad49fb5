# The attention signal sets the window's X11 hints itself through libxcb
# (libxcb1-dev, which qt6-base-dev brings along).
find_package(X11 REQUIRED)
if(NOT X11_xcb_FOUND)
  message(FATAL_ERROR "libxcb not found (Debian package libxcb1-dev)")
endif()
target_link_libraries(vardolin_gui PRIVATE X11::xcb)
