// The core: terrain-gen's own code (src/), built for the browser by scripts/build-viewer.sh into
// js/terrain_core.js beside this script. Runs in a worker only (see background.js), never on the
// page's own thread: making a large map takes seconds.
//
// makeMap(name, png, options) resolves to the core's result for the PNG's bytes (a Uint8Array):
//   error       the tool's message for a map it refuses ("" when made)
//   summary     the line the tool's run summary gives for this map
//   seconds     the job's time in the core
//   counts      { width, height, islandsRemoved, lakesFilled }, or null if it failed before them
//   files       { bin, mini, thumb }: the bytes of <name>.bin, <name>Mini.bin, <name>Thumb.webp
//   thumbFormat 'lossy' or 'lossless'
//   sourceLand  with options.sourceLand: one byte a pixel, 1 where the source is land
//   heapBytes   the core's heap after the job
// Fields may be added; callers use the ones they know.
(function terrainCoreClientScript(viewer) {
  'use strict';

  const BUILD_HINT = 'Making and comparing maps needs the core built for the browser: run ' +
    'scripts/build-viewer.sh and open the index.html it prints.';

  const available = () => typeof viewer.coreScript === 'function';

  // The core, compiled and instantiated once.
  let instance = null;
  function load() {
    if (!available()) return Promise.reject(new Error(BUILD_HINT));
    if (!instance) instance = viewer.coreScript()();
    return instance;
  }

  async function makeMap(name, png, options = {}) {
    return (await load()).makeMap(name, png, options);
  }

  // Transferable buffers of a result, to post it without copying.
  function transfers(made) {
    const buffers = [];
    if (made.files) buffers.push(made.files.bin.buffer, made.files.mini.buffer, made.files.thumb.buffer);
    if (made.sourceLand) buffers.push(made.sourceLand.buffer);
    return buffers;
  }

  viewer.terrainCore = { BUILD_HINT, available, load, makeMap, transfers };
  (viewer.workerScripts = viewer.workerScripts || []).push(terrainCoreClientScript);
})(self.terrainViewer = self.terrainViewer || {});
