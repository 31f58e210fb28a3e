// The changes as files to keep, diff or lay over the source: rows as CSV and as JSON (kind, tiles,
// bounding box, a tile inside, the rule that made the change), and a mask at the source's size,
// transparent but for the changed pixels, in the changes layer's colours.
(function (viewer) {
  'use strict';
  const { tileInside } = viewer.changeRegions;

  const KINDS = { 1: 'removed island', 2: 'filled lake', 3: 'unexplained' };

  // What the tool did to a change of this kind. limits: { island, lake } in tiles, as the core
  // reports them; without them the rule is named without its figure.
  function ruleOf(kind, limits) {
    if (kind === 1) {
      return limits ? `a land body under ${limits.island} tiles becomes water`
        : 'a land body smaller than the smallest island the tool keeps becomes water';
    }
    return limits ? `a water body other than the ocean under ${limits.lake} tiles becomes land`
      : 'a water body other than the ocean smaller than the smallest lake the tool keeps becomes land';
  }

  // What the rule did to one change, in a few words: "removed island: 29 tiles, under 30".
  function whyOf(region, limits) {
    const tiles = `${region.size} ${region.size === 1 ? 'tile' : 'tiles'}`;
    if (region.kind === 1) return `removed island: ${tiles}, under ${limits ? limits.island : 'the smallest island the tool keeps'}`;
    return `filled lake: ${tiles}, under ${limits ? limits.lake : 'the smallest lake the tool keeps'}`;
  }

  // One row per change of the list, in the list's order (number 1 is the list's first).
  function changeRows(diff, width, height, limits) {
    return diff.regions.map((region, k) => {
      const inside = tileInside(diff, width, height, region);
      return {
        number: k + 1, kind: KINDS[region.kind], tiles: region.size,
        minX: region.minX, minY: region.minY, maxX: region.maxX, maxY: region.maxY,
        x: inside.x, y: inside.y, rule: ruleOf(region.kind, limits),
      };
    });
  }

  const COLUMNS = ['number', 'kind', 'tiles', 'minX', 'minY', 'maxX', 'maxY', 'x', 'y', 'rule'];
  const HEADINGS = ['number', 'kind', 'tiles', 'min_x', 'min_y', 'max_x', 'max_y', 'tile_x', 'tile_y', 'rule'];

  function csvField(value) {
    const text = String(value);
    return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
  }

  function toCsv(rows) {
    const lines = [HEADINGS.join(',')];
    for (const row of rows) lines.push(COLUMNS.map((key) => csvField(row[key])).join(','));
    return lines.join('\r\n') + '\r\n';
  }

  function toJson(rows, about) {
    return JSON.stringify({ ...about, changes: rows }, null, 1) + '\n';
  }

  // The mask: every changed tile in its kind's colour (colours: packed RGBA words by change kind,
  // as the layer paints them), every other pixel transparent.
  function maskImage(change, width, height, colours) {
    const image = new ImageData(width, height);
    const words = new Uint32Array(image.data.buffer);
    for (let i = 0; i < change.length; i++) if (change[i]) words[i] = colours[change[i]];
    return image;
  }

  function download(blob, name) {
    const anchor = document.createElement('a');
    anchor.href = URL.createObjectURL(blob);
    anchor.download = name;
    anchor.click();
    setTimeout(() => URL.revokeObjectURL(anchor.href), 60000);
  }

  viewer.changeExport = { KINDS, ruleOf, whyOf, changeRows, toCsv, toJson, maskImage, download };
})(self.terrainViewer = self.terrainViewer || {});
