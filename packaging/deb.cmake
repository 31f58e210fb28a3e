# The Debian packages of the install tree, one per install component (install.cmake):
# `cpack --preset deb` configures and builds what they hold if need be and writes
# build/package/terrain-gen_<version>_amd64.deb (the program) and
# build/package/terrain-gen-data_<version>_all.deb (the maps and the viewer, which the program's
# package depends on at its own version); scripts/package-test.sh checks them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "terrain-gen maintainers <maintainers@users.noreply.c-seed-712a383e.example>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program data)
set(CPACK_COMPONENT_PROGRAM_DEPENDS data)
# Depends: terrain-gen-data (= <the package's version>), as Debian ties a program to its data.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME terrain-gen)
set(CPACK_DEBIAN_DATA_PACKAGE_NAME ${TERRAIN_DATA_PACKAGE})
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
# Both are built from the one source, terrain-gen, as its changelog says.
set(CPACK_DEBIAN_DATA_PACKAGE_SOURCE terrain-gen)
# Each package's synopsis is the first line of its own description: with a summary set, cpack
# would put the same one before both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "${PROJECT_DESCRIPTION}
terrain-gen reads 25 terrain images (PNG) from resources/maps below the
folder it is started in. It classifies every pixel as land, with an
elevation, or water, removes small islands and lakes, marks the ocean and
the shorelines and measures each water tile's distance to land. For each
map it writes a packed grid of one byte per tile, a half-size grid and a
WebP thumbnail beside the image.

The 25 example maps and a static web page that shows a packed grid are in
${TERRAIN_DATA_PACKAGE}.")
set(CPACK_DEBIAN_DATA_DESCRIPTION [[example maps and map viewer for terrain-gen
The 25 terrain images (PNG) that terrain-gen converts into packed terrain
grids, with coastlines from GSHHG and synthetic elevation, and a static web
page that shows a packed grid in a browser, layer by layer, with each
tile's bits.

These files are the same on every architecture.]])
set(CPACK_DEBIAN_PROGRAM_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DATA_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The program's other Depends come from the libraries it links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-tools.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# The same sources give the same bytes, whoever packs them, wherever and whenever: see the two
# scripts and cpack-tools.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-stage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-package.cmake)
# For those scripts; cpack writes every CPACK_ variable into its configuration.
set(CPACK_TERRAIN_STRIP ${CMAKE_STRIP})
set(CPACK_TERRAIN_CMAKE_COMMAND ${CMAKE_COMMAND})
set(CPACK_TERRAIN_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_TERRAIN_BINARY_DIR ${CMAKE_BINARY_DIR})
include(CPack)
