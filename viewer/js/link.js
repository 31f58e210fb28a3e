// A view as a page address: the map and source paths (for pages served over http) or the names of
// the files opened from disk (file, sourcefile: the view comes back once they are opened again; a
// map made in the page from a PNG has no file, only its PNG's sourcefile), the layer, how the
// source is shown (mode fade or swipe, amount in percent), the zoom, the tile at the view's centre,
// the selected change and the selected check or near miss (finding, its number in that list), kept
// in the address's hash so that a link shows the same view and back and forward walk through the
// views.
(function (viewer) {
  'use strict';

  const NUMBERS = ['amount', 'zoom', 'x', 'y', 'change', 'finding'];
  const ORDER = ['map', 'source', 'file', 'sourcefile', 'layer', 'mode', 'amount', 'zoom', 'x', 'y', 'change', 'finding'];

  // "#map=../resources/maps/Hawaii.bin&layer=ocean&zoom=2.5&x=320&y=210" -> { map, layer, zoom, x, y }.
  // The older ?map=...&source=... form is read too, when the hash names no map.
  function parseLink(hash, search = '') {
    const link = {};
    const fields = new URLSearchParams(hash.replace(/^#/, ''));
    for (const key of ORDER) {
      const value = fields.get(key);
      if (value === null || value === '') continue;
      if (NUMBERS.includes(key)) {
        const number = Number(value);
        if (Number.isFinite(number)) link[key] = number;
      } else {
        link[key] = value;
      }
    }
    if (!link.map) {
      const query = new URLSearchParams(search);
      for (const key of ['map', 'source']) if (query.get(key)) link[key] = query.get(key);
    }
    return link;
  }

  // Slashes stay readable: they are legal in a hash.
  const encode = (value) => encodeURIComponent(value).replace(/%2F/g, '/');

  function formatLink(link) {
    // The centre to within a fifth of a screen pixel, whatever the zoom.
    const centre = 10 ** Math.max(0, Math.ceil(Math.log10(5 * (link.zoom || 1))));
    const round = { amount: 1, zoom: 1000, x: centre, y: centre, change: 1, finding: 1 };
    const parts = [];
    for (const key of ORDER) {
      let value = link[key];
      if (value === undefined || value === null || value === '') continue;
      if (round[key]) value = Math.round(value * round[key]) / round[key];
      parts.push(`${key}=${encode(String(value))}`);
    }
    return '#' + parts.join('&');
  }

  viewer.link = { parseLink, formatLink };
})(self.terrainViewer = self.terrainViewer || {});
