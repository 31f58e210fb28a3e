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
(function sourceDiffScript(viewer) {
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

    // The size and bounding box of every visible change, for the list of changes and for pointing
    // at changes too small to see at the whole map's scale.
    const boxes = new Map();
    const extend = (key, kind, i) => {
      const x = i % width, y = (i - x) / width;
      const box = boxes.get(key);
      if (!box) {
        boxes.set(key, { kind, size: 1, minX: x, minY: y, maxX: x, maxY: y });
      } else {
        box.size++;
        if (x < box.minX) box.minX = x;
        if (x > box.maxX) box.maxX = x;
        if (y > box.maxY) box.maxY = y;  // rows come in order, so minY is the first one
      }
    };
    // The islands are done with before the lakes are labelled, whose labels then take the land
    // bodies' buffer.
    for (let i = 0; i < n; i++) {
      if (!sourceLand[i]) continue;
      const id = landBodies.label[i];
      if (islandSplit[id]) change[i] = UNEXPLAINED;
      else if (change[i] === REMOVED_ISLAND) extend(id, REMOVED_ISLAND, i);
    }

    // A filled lake holds source water and is smaller than the smallest lake the tool keeps.
    const lakeBodies = labelRegions(lakeMember, width, height, landBodies.label);
    const lakeWater = new Uint32Array(lakeBodies.sizes.length);
    for (let i = 0; i < n; i++) if (lakeMember[i] && !sourceLand[i]) lakeWater[lakeBodies.label[i]]++;
    const isLake = lakeBodies.sizes.map((size, id) => (lakeWater[id] > 0 && size < MIN_LAKE_SIZE ? 1 : 0));
    let unexplained = 0;
    for (let i = 0; i < n; i++) {
      if (lakeMember[i] && change[i] !== UNEXPLAINED) {
        const id = lakeBodies.label[i];
        change[i] = isLake[id] ? FILLED_LAKE : UNEXPLAINED;
        if (isLake[id]) extend(-1 - id, FILLED_LAKE, i);
      }
      if (change[i] === UNEXPLAINED) unexplained++;
    }
    const lakes = isLake.filter(Boolean).length;
    // Largest first; among equals, top to bottom and left to right, as a reader scans the map.
    const regions = [...boxes.values()].sort((a, b) => b.size - a.size || a.minY - b.minY || a.minX - b.minX);
    return { change, islands, islandsInLakes, lakes, unexplained, regions };
  }

  viewer.sourceDiff = {
    UNCHANGED, REMOVED_ISLAND, FILLED_LAKE, UNEXPLAINED, isSourceLand, classifySource, labelRegions,
    compareWithSource,
  };
  (viewer.workerScripts = viewer.workerScripts || []).push(sourceDiffScript);
})(self.terrainViewer = self.terrainViewer || {});
