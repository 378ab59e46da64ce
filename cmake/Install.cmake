# What `cmake --install` puts in place: the program, its desktop entry (which
# also opens pairing links) and its icon. The window's markup, its fonts and pictures are compiled
# into the program.
include(GNUInstallDirs)
install(TARGETS talvenne RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/talvenne.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME talvenne.svg)
