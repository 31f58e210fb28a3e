// Reads a packed terrain file (<Name>.bin or <Name>Mini.bin): a 4-byte header holding width and
// height as 16-bit little-endian numbers, then one byte per tile, row by row.
// Classic script, not an ES module: browsers refuse module imports on pages opened as file://.
(function packedTerrainScript(viewer) {
  'use strict';

  const HEADER_BYTES = 4;
  const LAND = 0x80;
  const SHORELINE = 0x40;
  const OCEAN = 0x20;
  const MAGNITUDE = 0x1f;

  // Checks a file's first bytes (at least the header) against its length in bytes; returns
  // { width, height } or { error: message }.
  function checkHeader(bytes, length, name) {
    if (length === 0) {
      return { error: `${name} is empty: a packed map starts with a 4-byte header (width, height).` };
    }
    if (length < HEADER_BYTES) {
      return { error: `${name} is ${length} bytes long, too short for the 4-byte header.` };
    }
    const width = bytes[0] | (bytes[1] << 8);
    const height = bytes[2] | (bytes[3] << 8);
    const expected = HEADER_BYTES + width * height;
    if (length !== expected) {
      return {
        error: `${name} is ${length} bytes long, but its header says ${width} × ${height} ` +
          `tiles, which takes 4 + ${width} × ${height} = ${expected} bytes.`,
      };
    }
    if (width === 0 || height === 0) {
      return { error: `${name} holds a ${width} × ${height} grid: there are no tiles to show.` };
    }
    return { width, height };
  }

  // Returns { grid: { width, height, tiles } } or { error: message }; tiles is a view into buffer,
  // tile (x, y) at tiles[x + width * y].
  function parsePackedTerrain(buffer, name) {
    const bytes = new Uint8Array(buffer);
    const header = checkHeader(bytes, bytes.length, name);
    if (header.error) return header;
    return { grid: { width: header.width, height: header.height, tiles: bytes.subarray(HEADER_BYTES) } };
  }

  function decodeTile(byte) {
    return {
      land: (byte & LAND) !== 0,
      shoreline: (byte & SHORELINE) !== 0,
      ocean: (byte & OCEAN) !== 0,
      code: byte & MAGNITUDE,
    };
  }

  // What the 5-bit code says about the tile's magnitude: land codes are the elevation (0 to 30 in
  // steps of 0.5) rounded up; water codes are half the distance to land rounded up, capped at 31.
  function describeMagnitude(tile) {
    const c = tile.code;
    if (tile.land) {
      return c === 0 ? 'elevation 0' : `elevation ${c - 0.5} or ${c}`;
    }
    if (c === 0) return 'distance to land 0 (touches land, or no land on the map)';
    if (c === 31) return 'distance to land 61 or more';
    return `distance to land ${2 * c - 1} or ${2 * c}`;
  }

  function bits(byte) {
    return byte.toString(2).padStart(8, '0');
  }

  function hex(byte) {
    return '0x' + byte.toString(16).toUpperCase().padStart(2, '0');
  }

  viewer.packedTerrain = {
    HEADER_BYTES, LAND, SHORELINE, OCEAN, MAGNITUDE, checkHeader, parsePackedTerrain, decodeTile, describeMagnitude,
    bits, hex,
  };
  (viewer.workerScripts = viewer.workerScripts || []).push(packedTerrainScript);
})(self.terrainViewer = self.terrainViewer || {});
