// The second list beside the changes: what the core's checks found (in the tool's own words, each
// marked on the checks layer) and the near misses, bodies the tool kept by a small margin, the
// largest margin last. Both come from the core's result for the source (terrain_core_client.js).
(function (viewer) {
  'use strict';

  // Checks whose count covers the whole map: their place is all of it.
  const WHOLE_MAP = new Set(['noWater', 'noLand']);
  const PLACE_MARGIN = 10;  // tiles shown around a check's first place

  // The bounding box of the pixels whose mark has `bit`, or null when none has.
  function boxOf(marks, width, bit) {
    let minX = Infinity, minY = Infinity, maxX = -1, maxY = -1;
    for (let i = 0; i < marks.length; i++) {
      if (!(marks[i] & bit)) continue;
      const x = i % width, y = (i - x) / width;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      maxY = y;
    }
    return maxX < 0 ? null : { minX, minY, maxX, maxY };
  }

  // The entries, checks first (in the tool's order), then the near misses (the core's order).
  // made: the core's result; width: the map's. Each entry: { type: 'check' | 'near', ...,
  // minX, minY, maxX, maxY (what it covers), x, y (a tile of it), bit and marked (a check's mark
  // bit, and whether its marks are there) }.
  function entriesOf(made, width) {
    if (!made) return [];
    const entries = [];
    (made.checks || []).forEach((check, k) => {
      const bit = 1 << k;
      const marked = made.checkMarks && boxOf(made.checkMarks, width, bit);
      const box = marked || { minX: check.x, minY: check.y, maxX: check.x, maxY: check.y };
      entries.push({ type: 'check', ...check, ...box, x: check.x, y: check.y, bit, marked: Boolean(marked) });
    });
    for (const miss of made.nearMisses || []) entries.push({ type: 'near', ...miss });
    return entries;
  }

  // What the view zooms to when an entry is selected: a near miss whole, a check's marked pixels
  // (all the map for a check that counts every pixel), or without its marks its first place with
  // some of its surroundings.
  function viewBox(entry, width, height) {
    if (entry.type === 'near' || entry.marked) return entry;
    if (WHOLE_MAP.has(entry.check)) return { minX: 0, minY: 0, maxX: width - 1, maxY: height - 1 };
    return {
      minX: Math.max(0, entry.x - PLACE_MARGIN), minY: Math.max(0, entry.y - PLACE_MARGIN),
      maxX: Math.min(width - 1, entry.x + PLACE_MARGIN), maxY: Math.min(height - 1, entry.y + PLACE_MARGIN),
    };
  }

  // The index in entries of the near miss that tile (x, y) of the map's tiles (packed bytes, bit 7
  // land) lies in, or -1. The core lists each near miss by its first tile in column order (least x,
  // then least y); the tile's body is found by a fill over the tiles of its kind joined by their
  // edges, which stops as soon as the body outgrows the largest near miss of the kind, so a click
  // on a continent or the ocean costs as little as one on an islet.
  function nearMissAt(entries, tiles, width, height, x, y) {
    const start = x + width * y;
    const land = (tiles[start] & 0x80) !== 0;
    const kind = land ? 'island' : 'lake';
    let most = 0;
    for (const entry of entries) if (entry.type === 'near' && entry.kind === kind) most = Math.max(most, entry.tiles);
    if (!most) return -1;
    const seen = new Set([start]);
    const stack = [start];
    let firstX = x, firstY = y;
    while (stack.length) {
      const i = stack.pop();
      const tx = i % width, ty = (i - tx) / width;
      if (tx < firstX || (tx === firstX && ty < firstY)) { firstX = tx; firstY = ty; }
      const next = [tx > 0 ? i - 1 : -1, tx + 1 < width ? i + 1 : -1, ty > 0 ? i - width : -1, ty + 1 < height ? i + width : -1];
      for (const j of next) {
        if (j < 0 || seen.has(j) || ((tiles[j] & 0x80) !== 0) !== land) continue;
        if (seen.size === most) return -1;  // larger than every near miss of the kind
        seen.add(j);
        stack.push(j);
      }
    }
    return entries.findIndex((entry) => entry.type === 'near' && entry.kind === kind && entry.tiles === seen.size &&
      entry.x === firstX && entry.y === firstY);
  }

  const tilesText = (n) => `${n.toLocaleString('en')} ${n === 1 ? 'tile' : 'tiles'}`;

  // "kept island: 30 tiles, 0 over 30"; a check: the tool's own warning.
  function describe(entry, limits) {
    if (entry.type === 'check') return `warning: ${entry.message}`;
    const limit = entry.kind === 'island' ? limits?.island : limits?.lake;
    return `kept ${entry.kind}: ${tilesText(entry.tiles)}, ${entry.margin} over ${limit ?? 'the limit'}`;
  }

  // The rule behind an entry, for the exports.
  function ruleOf(entry, limits) {
    if (entry.type === 'check') return entry.message;
    const limit = entry.kind === 'island' ? limits?.island : limits?.lake;
    return entry.kind === 'island'
      ? `a land body of ${limit} tiles or more is kept; this one by ${entry.margin}`
      : `a water body other than the ocean of ${limit} tiles or more is kept; this one by ${entry.margin}`;
  }

  function renderList(list, entries, selected, onChoose, limits) {
    const items = entries.map((entry, k) => {
      const item = document.createElement('li');
      item.dataset.index = k;
      item.className = entry.type === 'check' ? 'check' : `near ${entry.kind}`;
      item.classList.toggle('selected', k === selected);
      if (k === selected) item.setAttribute('aria-current', 'true');
      item.textContent = describe(entry, limits);
      item.addEventListener('click', () => onChoose(k));
      return item;
    });
    list.replaceChildren(...items);
    list.querySelector('.selected')?.scrollIntoView({ block: 'nearest' });
  }

  // Rows for the exports, numbered within the list, with the changes' columns.
  function rowsOf(entries, limits) {
    return entries.map((entry, k) => ({
      number: k + 1,
      kind: entry.type === 'check' ? `check: ${entry.check}` : `near-miss ${entry.kind}`,
      tiles: entry.type === 'check' ? entry.count : entry.tiles,
      minX: entry.minX, minY: entry.minY, maxX: entry.maxX, maxY: entry.maxY,
      x: entry.x, y: entry.y, rule: ruleOf(entry, limits),
    }));
  }

  viewer.findings = { entriesOf, viewBox, nearMissAt, describe, ruleOf, renderList, rowsOf };
})(self.terrainViewer = self.terrainViewer || {});
