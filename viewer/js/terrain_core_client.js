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
//   limits      { island, lake }: bodies of fewer tiles are removed or filled
//   checks      [{ check, index, count, x, y, message }]: what the tool's run warns about, in its
//               own words (message is its "Warning: <Name>: " line without that prefix)
//   nearMisses  [{ kind: 'island' | 'lake', tiles, margin, minX, minY, maxX, maxY, x, y }]: kept
//               bodies just over the limits, the largest margin last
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

  // The pixels a check counts, from the PNG's bytes: { error, width, height, pixels }, pixels 1
  // where counted. index: the check's index as makeMap's checks give it.
  async function markCheck(name, png, index) {
    return (await load()).markCheck(name, png, index);
  }

  // The browser compiles the core quickly but unoptimised, and optimises a function once it has
  // run a while, for its next call: a small map made twice at once, off the page's thread, leaves
  // the first real map the optimised code (once is not enough; bench/README.md has the figures).
  async function warmUp() {
    const png = await warmUpPng();
    await makeMap('WarmUp', png, { sourceLand: true });
    return makeMap('WarmUp', png, { sourceLand: true });
  }

  // An 8-bit grey PNG of scattered islands and lakes (overlapping discs, each one flipping land
  // and water inside it), compressed by the browser's own deflate.
  async function warmUpPng() {
    const width = 2048, height = 1024;
    const land = new Uint8Array(width * height);
    let seed = 1;
    const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32;
    for (let disc = 0; disc < 300; disc++) {
      const cx = next() * width, cy = next() * height, r = 2 + next() * 40;
      for (let y = Math.max(0, Math.floor(cy - r)); y < Math.min(height, cy + r); y++) {
        for (let x = Math.max(0, Math.floor(cx - r)); x < Math.min(width, cx + r); x++) {
          if ((x - cx) ** 2 + (y - cy) ** 2 < r * r) land[y * width + x] ^= 1;
        }
      }
    }
    const rows = new Uint8Array((width + 1) * height);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) rows[y * (width + 1) + 1 + x] = land[y * width + x] ? 200 : 106;  // 106 is water
    }
    const deflated = new Uint8Array(await new Response(new Blob([rows]).stream()
      .pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
    const crcTable = Array.from({ length: 256 }, (_, n) => {
      for (let k = 0; k < 8; k++) n = n & 1 ? 0xEDB88320 ^ (n >>> 1) : n >>> 1;
      return n >>> 0;
    });
    const chunk = (type, data) => {
      const bytes = new Uint8Array(12 + data.length);
      const view = new DataView(bytes.buffer);
      view.setUint32(0, data.length);
      bytes.set([...type].map((c) => c.charCodeAt(0)), 4);
      bytes.set(data, 8);
      let crc = ~0;
      for (const b of bytes.subarray(4, 8 + data.length)) crc = crcTable[(crc ^ b) & 0xFF] ^ (crc >>> 8);
      view.setUint32(8 + data.length, ~crc >>> 0);
      return bytes;
    };
    const header = new Uint8Array(13);
    new DataView(header.buffer).setUint32(0, width);
    new DataView(header.buffer).setUint32(4, height);
    header.set([8, 0, 0, 0, 0], 8);
    const png = new Uint8Array(await new Blob([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]),
      chunk('IHDR', header), chunk('IDAT', deflated), chunk('IEND', new Uint8Array(0))]).arrayBuffer());
    return png;
  }

  // Transferable buffers of a result, to post it without copying.
  function transfers(made) {
    const buffers = [];
    if (made.files) buffers.push(made.files.bin.buffer, made.files.mini.buffer, made.files.thumb.buffer);
    if (made.sourceLand) buffers.push(made.sourceLand.buffer);
    if (made.checkMarks) buffers.push(made.checkMarks.buffer);
    return buffers;
  }

  viewer.terrainCore = { BUILD_HINT, available, load, makeMap, markCheck, warmUp, transfers };
  (viewer.workerScripts = viewer.workerScripts || []).push(terrainCoreClientScript);
})(self.terrainViewer = self.terrainViewer || {});
