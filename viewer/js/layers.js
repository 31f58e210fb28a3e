// The layers: each turns a tile byte into a colour. A layer is a 256-entry table, so drawing a whole
// map is one table look-up per tile.
(function (viewer) {
  'use strict';
  const { decodeTile } = viewer.packedTerrain;

  // Canvas pixels are RGBA bytes; written as 32-bit words they depend on the machine's byte order.
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  function packColour([r, g, b]) {
    return littleEndian
      ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0
      : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0;
  }

  // Piecewise-linear colour ramp over codes 0..31 through the given stops ([code, [r, g, b]]).
  function ramp(stops) {
    const colours = [];
    for (let code = 0; code < 32; code++) {
      let i = 0;
      while (i < stops.length - 2 && code > stops[i + 1][0]) i++;
      const [c0, a] = stops[i];
      const [c1, b] = stops[i + 1];
      const t = Math.min(1, Math.max(0, (code - c0) / (c1 - c0)));
      colours.push(a.map((v, k) => Math.round(v + (b[k] - v) * t)));
    }
    return colours;
  }

  // Lighter at every step up (CIE L* from 31 at code 0 to 98 at 31), so height reads the same
  // without colour; docs/colours.md has the figures.
  const ELEVATION_RAMP = ramp([[0, [28, 84, 40]], [8, [92, 150, 60]], [16, [186, 178, 92]],
    [24, [226, 196, 164]], [31, [250, 250, 250]]]);
  const DISTANCE_RAMP = ramp([[0, [196, 236, 250]], [4, [96, 176, 224]], [12, [36, 96, 176]],
    [31, [8, 20, 64]]]);
  const WATER = [44, 72, 112];
  const LAND = [128, 122, 108];
  const OCEAN = [32, 88, 168];
  const LAKE = [72, 204, 224];
  const OCEAN_LAND = [164, 150, 120];
  // Each at least 3:1 against the colours beside it on a map (other land, land shoreline, water
  // shoreline, other water), also as deuteranopes and protanopes see them (docs/colours.md).
  const SHORE_LAND = [255, 220, 120];
  const SHORE_WATER = [30, 110, 180];
  const INLAND = [110, 100, 80];
  const OPEN_WATER = [12, 20, 40];

  // Each layer: how a decoded tile is coloured, and its legend (swatches, and ramps over the code).
  const LAYERS = [
    {
      id: 'elevation', name: 'Land elevation', short: 'Elevation',
      colour: (t) => (t.land ? ELEVATION_RAMP[t.code] : WATER),
      // Land codes stop at 30 (elevation 30); 31 is drawn, but a tool's map never holds it.
      legend: [{ ramp: ELEVATION_RAMP.slice(0, 31), ticks: [[0, '0'], [10, '10'], [20, '20'], [30, '30']],
        label: 'land: elevation (code = elevation rounded up)' }, { colour: WATER, label: 'water' }],
    },
    {
      id: 'distance', name: 'Water distance', short: 'Distance',
      colour: (t) => (t.land ? LAND : DISTANCE_RAMP[t.code]),
      legend: [{ ramp: DISTANCE_RAMP, ticks: [[0, '0'], [10, '20'], [20, '40'], [31, '61+']],
        label: 'water: distance to land in tiles (code = half of it, rounded up)' },
      { colour: LAND, label: 'land' },
      { miniOnly: true, label: 'A Mini map keeps the full map\'s distances: they count full-size tiles, two to a mini tile.' }],
    },
    {
      id: 'ocean', name: 'Ocean and lakes', short: 'Ocean',
      colour: (t) => (t.land ? OCEAN_LAND : t.ocean ? OCEAN : LAKE),
      legend: [{ colour: OCEAN, label: 'ocean' }, { colour: LAKE, label: 'lake (water, not ocean)' },
        { colour: OCEAN_LAND, label: 'land' }],
    },
    {
      id: 'shoreline', name: 'Shorelines', short: 'Shores',
      colour: (t) => (t.shoreline ? (t.land ? SHORE_LAND : SHORE_WATER) : (t.land ? INLAND : OPEN_WATER)),
      legend: [{ colour: SHORE_LAND, label: 'land shoreline' }, { colour: SHORE_WATER, label: 'water shoreline' },
        { colour: INLAND, label: 'other land' }, { colour: OPEN_WATER, label: 'other water' }],
    },
  ];

  for (const layer of LAYERS) {
    layer.table = new Uint32Array(256);
    for (let byte = 0; byte < 256; byte++) layer.table[byte] = packColour(layer.colour(decodeTile(byte)));
  }

  // Fills pixels (a Uint32Array over RGBA bytes, one per tile) from the tile bytes.
  function paintTiles(tiles, table, pixels) {
    for (let i = 0; i < tiles.length; i++) pixels[i] = table[tiles[i]];
  }

  // What the tool changed, over a dimmed map: each change kind (see sourceDiff) in its own colour.
  // A removed island lies in water, a filled lake in land: each at least 3:1 against what surrounds
  // it, also under simulated deuteranopia and protanopia (docs/colours.md).
  const REMOVED_ISLAND = [255, 90, 60];
  const FILLED_LAKE = [248, 200, 24];
  const UNEXPLAINED = [255, 170, 255];
  const DIM_LAND = [96, 94, 90];
  const DIM_WATER = [28, 38, 58];
  const CHANGES = {
    id: 'changes', name: 'Changes from the source', short: 'Changes',
    table: new Uint32Array(256).map((_, byte) => packColour(decodeTile(byte).land ? DIM_LAND : DIM_WATER)),
    changeColours: [null, REMOVED_ISLAND, FILLED_LAKE, UNEXPLAINED].map((c) => (c ? packColour(c) : 0)),
    legend: [{ colour: REMOVED_ISLAND, label: 'removed island', count: 'islands' },
      { colour: FILLED_LAKE, label: 'filled lake', count: 'lakes' },
      { colour: UNEXPLAINED, label: 'differs in a way the tool does not explain', count: 'unexplained' },
      { colour: DIM_LAND, label: 'land' }, { colour: DIM_WATER, label: 'water' }],
  };

  function paintChanges(tiles, change, pixels) {
    const colours = CHANGES.changeColours;
    for (let i = 0; i < tiles.length; i++) pixels[i] = change[i] ? colours[change[i]] : CHANGES.table[tiles[i]];
  }

  // What a map check counts, over the same dimmed map: the selected check's pixels (or every
  // check's, with none selected) in a colour at least 3:1 against dimmed land and water, also
  // under simulated deuteranopia and protanopia (docs/colours.md).
  const CHECK_MARK = [90, 230, 255];
  const CHECKS = {
    id: 'checks', name: 'Map checks', short: 'Checks',
    table: CHANGES.table,
    markColour: packColour(CHECK_MARK),
    legend: [{ colour: CHECK_MARK, label: 'counted by the selected check' },
      { colour: DIM_LAND, label: 'land' }, { colour: DIM_WATER, label: 'water' }],
  };

  // marks: one byte a tile, a bit per check (or null); bits: the checks to show.
  function paintChecks(tiles, marks, bits, pixels) {
    const { table, markColour } = CHECKS;
    if (!marks) { paintTiles(tiles, table, pixels); return; }
    for (let i = 0; i < tiles.length; i++) pixels[i] = marks[i] & bits ? markColour : table[tiles[i]];
  }

  viewer.layers = { LAYERS, CHANGES, CHECKS, packColour, paintTiles, paintChanges, paintChecks };
})(self.terrainViewer = self.terrainViewer || {});
