// The figures shown beside the map: size, land and water shares, shoreline tiles.
(function summaryScript(viewer) {
  'use strict';
  const { LAND, SHORELINE, OCEAN } = viewer.packedTerrain;

  // Adds the tiles to a histogram of their three flag bits (counts: 8 numbers), cheap even for the
  // largest maps; the figures come from the histogram.
  function countFlags(tiles, counts) {
    for (let i = 0; i < tiles.length; i++) counts[tiles[i] >> 5]++;
  }

  function figuresOf(counts, width, height) {
    let land = 0, ocean = 0, lake = 0, shoreline = 0;
    for (let flags = 0; flags < 8; flags++) {
      const byte = flags << 5;
      const n = counts[flags];
      if (byte & LAND) land += n;
      else if (byte & OCEAN) ocean += n;
      else lake += n;
      if (byte & SHORELINE) shoreline += n;
    }
    return { width, height, tiles: width * height, land, ocean, lake, shoreline };
  }

  function summarise(grid) {
    const counts = new Float64Array(8);
    countFlags(grid.tiles, counts);
    return figuresOf(counts, grid.width, grid.height);
  }

  viewer.summary = { countFlags, figuresOf, summarise };
  (viewer.workerScripts = viewer.workerScripts || []).push(summaryScript);
})(self.terrainViewer = self.terrainViewer || {});
