# Desktop notifications and the tray icon go over the session bus
# (libqt6dbus6, part of qt6-base).
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(vardolin_gui PUBLIC Qt6::DBus)
