# What `cmake --install` puts where (the packages are this tree under /usr): the program, its
# manual page, the viewer, the 25 example maps, and the README, copyright and changelog. Each
# rule names its component, which is its package: `program` (terrain-gen, built for one
# architecture) and `data` (terrain-gen-data, the same on every architecture: the maps and the
# viewer, whose HTML, scripts and WebAssembly the browser runs wherever it runs).
include(GNUInstallDirs)

set(TERRAIN_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/terrain-gen)
set(TERRAIN_DATA_PACKAGE terrain-gen-data)
# Parent folders too, whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS terrain-gen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# Everything installed that the build makes; cpack builds it before it packs.
add_custom_target(package_files)
add_dependencies(package_files terrain-gen compressed_docs)

# The whole folder, so that whatever the viewer gains (scripts, styles, libraries) goes with it.
install(DIRECTORY viewer/ DESTINATION ${TERRAIN_SHARE_DIR}/viewer COMPONENT data)
# With the core beside it where scripts/build-viewer.sh has built it: then the viewer makes maps.
install(FILES ${TERRAIN_BUILT_VIEWER}/js/terrain_core.js DESTINATION ${TERRAIN_SHARE_DIR}/viewer/js
        COMPONENT data OPTIONAL)
# Only the images: a run in the source tree leaves its outputs beside them.
install(DIRECTORY resources/maps/ DESTINATION ${TERRAIN_SHARE_DIR}/maps COMPONENT data
        FILES_MATCHING PATTERN "*.png")

# The changelog is checked here so that its newest entry always names the project's version.
set(TERRAIN_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TERRAIN_CHANGELOG})
file(STRINGS ${TERRAIN_CHANGELOG} TERRAIN_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TERRAIN_CHANGELOG_TOP MATCHES "^terrain-gen \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry must be version ${PROJECT_VERSION}, "
                      "the project's; it is: ${TERRAIN_CHANGELOG_TOP}")
endif()

# Debian keeps manual pages and changelogs compressed; -n leaves out the name and time, so the
# same text always gives the same bytes.
set(TERRAIN_MANPAGE ${CMAKE_CURRENT_BINARY_DIR}/packaging/terrain-gen.1)
configure_file(docs/terrain-gen.1.in ${TERRAIN_MANPAGE} @ONLY)
add_custom_command(
  OUTPUT ${TERRAIN_MANPAGE}.gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -k -f ${TERRAIN_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${TERRAIN_CHANGELOG} ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  COMMAND gzip -9 -n -f ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  DEPENDS ${TERRAIN_MANPAGE} ${TERRAIN_CHANGELOG}
  VERBATIM)
add_custom_target(compressed_docs ALL
  DEPENDS ${TERRAIN_MANPAGE}.gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${TERRAIN_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES README.md packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
# Every Debian package carries its own copyright and changelog; the data package's are the same
# files. Only cpack installs them (it installs each component by name): `cmake --install` leaves
# them out, as the tree it installs has the one copy above.
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TERRAIN_DATA_PACKAGE} COMPONENT data EXCLUDE_FROM_ALL)
