# The history store is SQLite (Debian's libsqlite3-dev); its window draws
# with Qt Charts (qt6-charts-dev).
find_package(SQLite3 REQUIRED)
target_link_libraries(vardolin_core PUBLIC SQLite::SQLite3)
find_package(Qt6 REQUIRED COMPONENTS Charts)
target_link_libraries(vardolin_gui PUBLIC Qt6::Charts)
# The store's document beside the service's protocol document.
install(FILES ${CMAKE_SOURCE_DIR}/docs/history.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vardolin)
