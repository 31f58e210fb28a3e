// The figures shown beside the map: size, land and water shares, shoreline tiles, the land's
// elevation histogram.
(function summaryScript(viewer) {
  'use strict';
  const { LAND, SHORELINE, OCEAN, MAGNITUDE } = viewer.packedTerrain;

  // Adds the tiles to a histogram of their bytes (counts: 256 numbers), cheap even for the largest
  // maps; the figures come from the histogram.
  function countFlags(tiles, counts) {
    for (let i = 0; i < tiles.length; i++) counts[tiles[i]]++;
  }

  // elevation: the land tiles of each code 0 to 30 (the tool's land codes).
  function figuresOf(counts, width, height) {
    let land = 0, ocean = 0, lake = 0, shoreline = 0;
    const elevation = new Array(31).fill(0);
    for (let byte = 0; byte < 256; byte++) {
      const n = counts[byte];
      if (byte & LAND) {
        land += n;
        if ((byte & MAGNITUDE) < 31) elevation[byte & MAGNITUDE] += n;
      } else if (byte & OCEAN) {
        ocean += n;
      } else {
        lake += n;
      }
      if (byte & SHORELINE) shoreline += n;
    }
    return { width, height, tiles: width * height, land, ocean, lake, shoreline, elevation };
  }

  function summarise(grid) {
    const counts = new Float64Array(256);
    countFlags(grid.tiles, counts);
    return figuresOf(counts, grid.width, grid.height);
  }

  viewer.summary = { countFlags, figuresOf, summarise };
  (viewer.workerScripts = viewer.workerScripts || []).push(summaryScript);
})(self.terrainViewer = self.terrainViewer || {});
