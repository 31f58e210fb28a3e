// The list of what the tool changed (removed islands, filled lakes), largest first, a page at a
// time; and what the view draws to point at changes: rings where a change is too small to see, and
// an outline around the selected one.
(function (viewer) {
  'use strict';
  const { REMOVED_ISLAND } = viewer.sourceDiff;

  const PAGE = 100;
  const RING_BELOW = 6;  // CSS pixels: a change smaller than this on screen gets a ring
  const RING_RADIUS = 7;
  const RING_CELL = 14;  // CSS pixels: one ring per cell of this size, so dense areas stay readable

  const kindName = (region) => (region.kind === REMOVED_ISLAND ? 'removed island' : 'filled lake');

  function describeRegion(region) {
    const span = (a, b) => (a === b ? String(a) : `${a}–${b}`);
    return `${kindName(region)}, ${region.size} ${region.size === 1 ? 'tile' : 'tiles'}, ` +
      `x ${span(region.minX, region.maxX)}, y ${span(region.minY, region.maxY)}`;
  }

  // Fills the panel's list with the page of regions that holds the selected one (or the first).
  // onChoose(index) is called when an entry is clicked; limits, if known, go into each entry's why.
  function renderChangeList(list, regions, selected, onChoose, limits) {
    const first = Math.floor(Math.max(0, selected) / PAGE) * PAGE;
    const items = [];
    for (let k = first; k < Math.min(regions.length, first + PAGE); k++) {
      const item = document.createElement('li');
      item.value = k + 1;
      item.dataset.index = k;
      item.className = regions[k].kind === REMOVED_ISLAND ? 'island' : 'lake';
      item.classList.toggle('selected', k === selected);
      if (k === selected) item.setAttribute('aria-current', 'true');
      item.textContent = describeRegion(regions[k]);
      item.title = viewer.changeExport.whyOf(regions[k], limits);
      item.addEventListener('click', () => onChoose(k));
      items.push(item);
    }
    list.replaceChildren(...items);
    list.querySelector('.selected')?.scrollIntoView({ block: 'nearest' });
  }

  // Rings around changes that are smaller than a few pixels and in view, one per small cell of the
  // screen; one path per colour, so a frame costs little even with thousands of changes.
  function drawRings(context, view, regions, colours) {
    const { scale, offsetX, offsetY, ratio, width, height } = view;
    const below = RING_BELOW * ratio, radius = RING_RADIUS * ratio, cell = RING_CELL * ratio;
    const taken = new Set();
    const paths = colours.map(() => new Path2D());
    for (const region of regions) {
      if ((region.maxX - region.minX + 1) * scale >= below || (region.maxY - region.minY + 1) * scale >= below) continue;
      const x = offsetX + ((region.minX + region.maxX + 1) / 2) * scale;
      const y = offsetY + ((region.minY + region.maxY + 1) / 2) * scale;
      if (x < -radius || y < -radius || x > width + radius || y > height + radius) continue;
      const key = Math.floor(x / cell) * 65536 + Math.floor(y / cell);
      if (taken.has(key)) continue;
      taken.add(key);
      const path = paths[region.kind - 1];
      path.moveTo(x + radius, y);
      path.arc(x, y, radius, 0, 2 * Math.PI);
    }
    context.lineWidth = 2 * ratio;
    // Kinds differ in their line too, not only in colour: islands solid, lakes dashed.
    paths.forEach((path, k) => {
      context.setLineDash(k === 0 ? [] : [3 * ratio, 2 * ratio]);
      context.strokeStyle = `rgb(${colours[k].join(',')})`;
      context.stroke(path);
    });
    context.setLineDash([]);
  }

  // A double line (dark and light) around tiles minX..maxX, minY..maxY, visible over any colour;
  // on pixel centres, so that the light line stays one sharp pixel wide.
  function outlineTiles(context, view, { minX, minY, maxX, maxY }, margin) {
    const { scale, offsetX, offsetY, ratio } = view;
    const left = Math.round(offsetX + minX * scale - margin * ratio) + 0.5;
    const top = Math.round(offsetY + minY * scale - margin * ratio) + 0.5;
    const right = Math.round(offsetX + (maxX + 1) * scale + margin * ratio) - 0.5;
    const bottom = Math.round(offsetY + (maxY + 1) * scale + margin * ratio) - 0.5;
    context.lineWidth = 3;
    context.strokeStyle = 'rgba(0, 0, 0, 0.8)';
    context.strokeRect(left, top, right - left, bottom - top);
    context.lineWidth = 1;
    context.strokeStyle = '#fff';
    context.strokeRect(left, top, right - left, bottom - top);
  }

  viewer.changes = { describeRegion, renderChangeList, drawRings, outlineTiles };
})(self.terrainViewer = self.terrainViewer || {});
