// The figures shown beside the map: size, land and water shares, shoreline tiles.
(function (viewer) {
  'use strict';
  const { LAND, SHORELINE, OCEAN } = viewer.packedTerrain;

  function summarise(grid) {
    const tiles = grid.tiles;
    // One pass with a histogram of the three flag bits, cheap even for the largest maps.
    const counts = new Uint32Array(8);
    for (let i = 0; i < tiles.length; i++) counts[tiles[i] >> 5]++;
    let land = 0, ocean = 0, lake = 0, shoreline = 0;
    for (let flags = 0; flags < 8; flags++) {
      const byte = flags << 5;
      const n = counts[flags];
      if (byte & LAND) land += n;
      else if (byte & OCEAN) ocean += n;
      else lake += n;
      if (byte & SHORELINE) shoreline += n;
    }
    return { width: grid.width, height: grid.height, tiles: tiles.length, land, ocean, lake, shoreline };
  }

  viewer.summary = { summarise };
})(self.terrainViewer = self.terrainViewer || {});
