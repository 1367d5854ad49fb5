# The program's two 32x32 icons (normal and attention), built into the windows
# library; the main window registers them with Q_INIT_RESOURCE(icons).
target_sources(vardolin_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/icons/icons.qrc)
