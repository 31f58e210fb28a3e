// What the tool changed, found by comparing the grid with its source image.
//
// The tool classifies a pixel as water when its alpha byte is below 20 or its premultiplied blue
// byte is exactly 106, else as land. It then turns every land body (4-neighbour region) of fewer
// than 30 tiles into water, and every water body other than the ocean of fewer than 200 tiles into
// land. So:
//  - every source land body under 30 tiles is a removed island. It shows as water in the grid,
//    unless it lay in (or cut through) a lake that was filled afterwards: then it is land again;
//  - the filled lakes are the regions of grid land made of source water and such islands; two
//    filled lakes never touch, as touching water would have been one body.
// This reproduces the tool's counts exactly. Tiles that fit neither rule mean the image is not this
// grid's source.
(function (viewer) {
  'use strict';
  const { LAND } = viewer.packedTerrain;

  const MIN_ISLAND_SIZE = 30;
  const MIN_LAKE_SIZE = 200;
  const UNCHANGED = 0, REMOVED_ISLAND = 1, FILLED_LAKE = 2, UNEXPLAINED = 3;

  // rgba holds straight (not premultiplied) 8-bit samples, as browsers decode them. The tool reads
  // 16-bit premultiplied values (sample × 257 for 8-bit images) and keeps the high byte.
  function isSourceLand(blue, alpha) {
    if (alpha < 20) return false;
    const premultipliedBlue = Math.floor((blue * alpha * 257) / 255 / 256);
    return premultipliedBlue !== 106;
  }

  function classifySource(rgba, width, height) {
    const land = new Uint8Array(width * height);
    for (let i = 0, p = 0; i < land.length; i++, p += 4) land[i] = isSourceLand(rgba[p + 2], rgba[p + 3]) ? 1 : 0;
    return land;
  }

  // Labels the 4-neighbour regions of tiles where member[i] is set; returns the label of each tile
  // (-1 outside) and each region's size.
  function labelRegions(member, width, height) {
    const label = new Int32Array(member.length).fill(-1);
    const sizes = [];
    const stack = new Int32Array(member.length);
    for (let start = 0; start < member.length; start++) {
      if (!member[start] || label[start] !== -1) continue;
      const id = sizes.length;
      let top = 0, size = 0;
      stack[top++] = start;
      label[start] = id;
      while (top > 0) {
        const i = stack[--top];
        size++;
        const x = i % width;
        if (x > 0 && member[i - 1] && label[i - 1] === -1) { label[i - 1] = id; stack[top++] = i - 1; }
        if (x < width - 1 && member[i + 1] && label[i + 1] === -1) { label[i + 1] = id; stack[top++] = i + 1; }
        if (i >= width && member[i - width] && label[i - width] === -1) { label[i - width] = id; stack[top++] = i - width; }
        if (i + width < member.length && member[i + width] && label[i + width] === -1) {
          label[i + width] = id; stack[top++] = i + width;
        }
      }
      sizes.push(size);
    }
    return { label, sizes };
  }

  // sourceLand: 1 per land pixel, same size as the grid. Returns the change of every tile and the
  // counts: islands (all removed islands, as the tool logs them), islandsInLakes (those among them
  // that were filled in again with a lake), lakes, and unexplained tiles.
  function compareWithSource(grid, sourceLand) {
    const { width, height, tiles } = grid;
    const n = tiles.length;
    const change = new Uint8Array(n);
    const landBodies = labelRegions(sourceLand, width, height);
    const islandLand = new Uint32Array(landBodies.sizes.length);  // tiles of each island still land

    const lakeMember = new Uint8Array(n);
    for (let i = 0; i < n; i++) {
      const gridLand = (tiles[i] & LAND) !== 0;
      if (sourceLand[i]) {
        const small = landBodies.sizes[landBodies.label[i]] < MIN_ISLAND_SIZE;
        if (!small) {
          if (!gridLand) change[i] = UNEXPLAINED;
        } else if (gridLand) {
          lakeMember[i] = 1;
          islandLand[landBodies.label[i]]++;
        } else {
          change[i] = REMOVED_ISLAND;
        }
      } else if (gridLand) {
        lakeMember[i] = 1;
      }
    }

    let islands = 0, islandsInLakes = 0;
    const islandSplit = new Uint8Array(landBodies.sizes.length);  // partly land, partly water
    landBodies.sizes.forEach((size, id) => {
      if (size >= MIN_ISLAND_SIZE) return;
      islands++;
      if (islandLand[id] === size) islandsInLakes++;
      else if (islandLand[id] > 0) islandSplit[id] = 1;
    });

    // A filled lake holds source water and is smaller than the smallest lake the tool keeps.
    const lakeBodies = labelRegions(lakeMember, width, height);
    const lakeWater = new Uint32Array(lakeBodies.sizes.length);
    for (let i = 0; i < n; i++) if (lakeMember[i] && !sourceLand[i]) lakeWater[lakeBodies.label[i]]++;
    const isLake = lakeBodies.sizes.map((size, id) => lakeWater[id] > 0 && size < MIN_LAKE_SIZE);
    for (let i = 0; i < n; i++) {
      if (lakeMember[i]) change[i] = isLake[lakeBodies.label[i]] ? FILLED_LAKE : UNEXPLAINED;
      if (sourceLand[i] && islandSplit[landBodies.label[i]]) change[i] = UNEXPLAINED;
    }
    let unexplained = 0;
    for (let i = 0; i < n; i++) if (change[i] === UNEXPLAINED) unexplained++;
    const lakes = isLake.filter(Boolean).length;
    return { change, islands, islandsInLakes, lakes, unexplained, regions: changedRegions(change, width, height) };
  }

  // The bounding box and kind of every region of changed tiles, so that the view can point at
  // changes that are too small to see at the whole map's scale.
  function changedRegions(change, width, height) {
    const { label, sizes } = labelRegions(change, width, height);
    const regions = sizes.map(() => ({ kind: 0, minX: width, minY: height, maxX: -1, maxY: -1 }));
    for (let i = 0; i < change.length; i++) {
      if (label[i] < 0) continue;
      const region = regions[label[i]];
      const x = i % width, y = (i - x) / width;
      region.kind = change[i];
      if (x < region.minX) region.minX = x;
      if (x > region.maxX) region.maxX = x;
      if (y < region.minY) region.minY = y;
      if (y > region.maxY) region.maxY = y;
    }
    return regions;
  }

  viewer.sourceDiff = {
    UNCHANGED, REMOVED_ISLAND, FILLED_LAKE, UNEXPLAINED, isSourceLand, classifySource, labelRegions,
    compareWithSource,
  };
})(window.terrainViewer = window.terrainViewer || {});
