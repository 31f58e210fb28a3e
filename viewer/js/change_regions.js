// Finds a change of the list from its tiles: the change a clicked tile belongs to, and a tile that
// lies inside a change (its bounding box alone may hold none of its tiles, as a ring-shaped lake's
// centre). A change is a 4-neighbour region of tiles of one change kind: two removed islands that
// touched would have been one land body, and two filled lakes that touched one water body.
(function (viewer) {
  'use strict';

  // The region of tiles of the same change kind as tile i: its size and bounding box. Visits the
  // region's tiles only, so it costs as little as the change is small.
  function regionOf(change, width, height, i) {
    const kind = change[i];
    const seen = new Set([i]);
    const stack = [i];
    let minX = width, minY = height, maxX = -1, maxY = -1;
    while (stack.length) {
      const j = stack.pop();
      const x = j % width, y = (j - x) / width;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
      const next = [x > 0 ? j - 1 : -1, x + 1 < width ? j + 1 : -1, y > 0 ? j - width : -1, y + 1 < height ? j + width : -1];
      for (const k of next) {
        if (k >= 0 && change[k] === kind && !seen.has(k)) {
          seen.add(k);
          stack.push(k);
        }
      }
    }
    return { kind, size: seen.size, minX, minY, maxX, maxY };
  }

  const sameRegion = (a, b) => a.kind === b.kind && a.size === b.size && a.minX === b.minX && a.maxX === b.maxX &&
    a.minY === b.minY && a.maxY === b.maxY;

  // The index in regions of the change that tile (x, y) belongs to, or -1 for an unchanged tile.
  function changeAt(diff, width, height, x, y) {
    const i = x + width * y;
    if (!diff.change[i]) return -1;
    const found = regionOf(diff.change, width, height, i);
    const exact = diff.regions.findIndex((region) => sameRegion(region, found));
    if (exact >= 0) return exact;
    // Tiles the list does not hold as one region (an island cut by tiles that differ in other
    // ways): the smallest change of the kind whose box holds the tile.
    let best = -1;
    diff.regions.forEach((region, k) => {
      const holds = region.kind === found.kind && x >= region.minX && x <= region.maxX && y >= region.minY && y <= region.maxY;
      if (holds && (best < 0 || region.size < diff.regions[best].size)) best = k;
    });
    return best;
  }

  // A tile of region: the first of its top row, as a reader scans the map.
  function tileInside(diff, width, height, region) {
    const { change } = diff;
    for (let x = region.minX; x <= region.maxX; x++) {
      const i = x + width * region.minY;
      if (change[i] === region.kind && sameRegion(regionOf(change, width, height, i), region)) return { x, y: region.minY };
    }
    for (let y = region.minY; y <= region.maxY; y++) {
      for (let x = region.minX; x <= region.maxX; x++) {
        if (change[x + width * y] === region.kind) return { x, y };
      }
    }
    return { x: region.minX, y: region.minY };
  }

  viewer.changeRegions = { changeAt, tileInside };
})(self.terrainViewer = self.terrainViewer || {});
