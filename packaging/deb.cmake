# The Debian package of the install tree: `cpack --preset deb` configures and builds what it holds
# if need be and writes build/package/terrain-gen_<version>_amd64.deb; scripts/package-test.sh
# checks it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "terrain-gen maintainers <maintainers@users.noreply.c-seed-712a383e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION [[
terrain-gen reads 25 terrain images (PNG) from resources/maps below the
folder it is started in. It classifies every pixel as land, with an
elevation, or water, removes small islands and lakes, marks the ocean and
the shorelines and measures each water tile's distance to land. For each
map it writes a packed grid of one byte per tile, a half-size grid and a
WebP thumbnail beside the image.

The package also holds a static web page that shows a packed grid, and the
25 example maps (coastlines from GSHHG, synthetic elevation).]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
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
