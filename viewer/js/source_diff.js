// What the tool changed, shown from the core's own work on the source image: the core (the tool's
// own code, built for the browser; see terrain_core_client.js) classifies the source pixel by pixel
// and makes the grid from it, and this script only compares and labels:
//  - a tile that is land in the source's classification and water in the grid the core made is
//    a removed island; water there and land here, a filled lake (an island inside a lake the tool
//    filled is land again, and shows as unchanged);
//  - a tile where the opened grid differs from the grid the core made differs in a way the tool
//    does not explain: the grid is not what the tool makes of this image.
// The counts and the limits (the sizes under which bodies are changed) are the core's.
(function sourceDiffScript(viewer) {
  'use strict';
  const { LAND, HEADER_BYTES } = viewer.packedTerrain;

  const UNCHANGED = 0, REMOVED_ISLAND = 1, FILLED_LAKE = 2, UNEXPLAINED = 3;

  // Labels the 4-neighbour regions of tiles where member[i] is set; returns the label of each tile
  // (-1 outside) and each region's size. One pass over the rows that joins each run of members to
  // the runs it touches in the row above, with a union-find of provisional labels, then one pass
  // that gives every tile its region's final label: a flood fill's scattered steps, or joining
  // tile by tile, take several times longer on the largest maps. label, when given, is a buffer of
  // member.length to reuse: a fresh one costs a first touch of every page.
  function labelRegions(member, width, height, label = new Int32Array(member.length)) {
    const n = member.length;
    label.fill(-1);
    let parent = new Int32Array(1024);  // grows: most maps need far fewer labels than tiles
    const find = (a) => {
      while (parent[a] !== a) a = parent[a] = parent[parent[a]];
      return a;
    };
    let next = 0;
    // The runs of the row above and of this row: [start, end) and provisional label.
    let above = { start: new Int32Array(width), end: new Int32Array(width), label: new Int32Array(width), count: 0 };
    let here = { start: new Int32Array(width), end: new Int32Array(width), label: new Int32Array(width), count: 0 };
    for (let y = 0, row = 0; y < height; y++, row += width) {
      here.count = 0;
      let k = 0;  // the first run above that can still touch a run here
      for (let x = 0; x < width;) {
        while (x < width && !member[row + x]) x++;
        if (x === width) break;
        const start = x;
        while (x < width && member[row + x]) x++;
        let root = -1;
        while (k < above.count && above.end[k] <= start) k++;
        let j = k;
        for (; j < above.count && above.start[j] < x; j++) {
          const other = find(above.label[j]);
          // The smaller root wins, so every root is at most the labels below it.
          if (root < 0) root = other;
          else if (other < root) { parent[root] = other; root = other; } else if (other > root) parent[other] = root;
        }
        if (j > k) k = j - 1;  // the last run touched may reach under the next run here too
        if (root < 0) {
          if (next === parent.length) {
            const grown = new Int32Array(2 * parent.length);
            grown.set(parent);
            parent = grown;
          }
          parent[next] = next;
          root = next++;
        }
        label.fill(root, row + start, row + x);
        here.start[here.count] = start;
        here.end[here.count] = x;
        here.label[here.count++] = root;
      }
      [above, here] = [here, above];
    }
    const final = new Int32Array(next);
    let count = 0;
    for (let k = 0; k < next; k++) {
      const root = find(k);
      final[k] = root === k ? count++ : final[root];
    }
    const sizes = new Uint32Array(count);
    for (let i = 0; i < n; i++) {
      if (label[i] >= 0) sizes[(label[i] = final[label[i]])]++;
    }
    return { label, sizes };
  }

  // grid: { width, height, tiles } as opened; made: the core's result for its source (files.bin,
  // sourceLand, counts), of the same size. Returns the change of every tile, the core's counts
  // (islands, lakes), unexplained: the tiles where grid and made differ, islandsInLakes: the
  // removed islands that no longer show as such (they lay in lakes filled afterwards), and the
  // regions of each kind of change, for the list and the rings.
  function compareWithCore(grid, made) {
    const { width, height, tiles } = grid;
    const n = tiles.length;
    const madeTiles = made.files.bin.subarray(HEADER_BYTES);
    const { sourceLand } = made;
    const change = new Uint8Array(n);
    const island = new Uint8Array(n), lake = new Uint8Array(n);
    let unexplained = 0;
    for (let i = 0; i < n; i++) {
      const madeLand = (madeTiles[i] & LAND) !== 0;
      if (tiles[i] !== madeTiles[i]) {
        change[i] = UNEXPLAINED;
        unexplained++;
      } else if (sourceLand[i] && !madeLand) {
        change[i] = REMOVED_ISLAND;
        island[i] = 1;
      } else if (!sourceLand[i] && madeLand) {
        change[i] = FILLED_LAKE;
        lake[i] = 1;
      }
    }
    const regions = [];
    const label = new Int32Array(n);
    for (const [member, kind] of [[island, REMOVED_ISLAND], [lake, FILLED_LAKE]]) {
      const bodies = labelRegions(member, width, height, label);
      const boxes = Array.from(bodies.sizes, (size) => ({ kind, size, minX: width, minY: height, maxX: -1, maxY: -1 }));
      for (let i = 0; i < n; i++) {
        if (label[i] < 0) continue;
        const box = boxes[label[i]];
        const x = i % width, y = (i - x) / width;
        if (x < box.minX) box.minX = x;
        if (x > box.maxX) box.maxX = x;
        if (y < box.minY) box.minY = y;
        if (y > box.maxY) box.maxY = y;
      }
      regions.push(...boxes);
    }
    const islands = made.counts.islandsRemoved, lakes = made.counts.lakesFilled;
    const shownIslands = regions.filter((region) => region.kind === REMOVED_ISLAND).length;
    // Largest first; among equals, top to bottom and left to right, as a reader scans the map.
    regions.sort((a, b) => b.size - a.size || a.minY - b.minY || a.minX - b.minX);
    return { change, islands, islandsInLakes: Math.max(0, islands - shownIslands), lakes, unexplained, regions,
      limits: made.limits };
  }

  viewer.sourceDiff = { UNCHANGED, REMOVED_ISLAND, FILLED_LAKE, UNEXPLAINED, labelRegions, compareWithCore };
  (viewer.workerScripts = viewer.workerScripts || []).push(sourceDiffScript);
})(self.terrainViewer = self.terrainViewer || {});
