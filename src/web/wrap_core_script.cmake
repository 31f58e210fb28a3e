# cmake -DCORE=<terrain-core.js> -DOUT=<viewer/js/terrain_core.js> -P wrap_core_script.cmake
# The viewer runs the core in workers made from the text of scripts the page has loaded (a page
# opened as a file may not load a worker script from disk), so the core's script is wrapped in a
# function whose text a worker can be made of: viewer.coreScript() returns createTerrainCore.
file(READ "${CORE}" core)
file(WRITE "${OUT}" "// Made by the build from the core's script; see src/web/core_entry.cpp.
(function (viewer) {
  viewer.coreScript = function terrainCoreScript() {
${core}
    return createTerrainCore;
  };
})(self.terrainViewer = self.terrainViewer || {});
")
