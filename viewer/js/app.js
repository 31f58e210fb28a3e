// The page: opening files (picker, drop, or a link when served over http), the layer switch, the
// source image control, legend, summary, the list of changes, hover read-out and messages.
(function (viewer) {
  'use strict';
  const { checkHeader, parsePackedTerrain, decodeTile, describeMagnitude, bits, hex } = viewer.packedTerrain;
  const { LAYERS, CHANGES, CHECKS, paintTiles, paintChanges, paintChecks } = viewer.layers;
  const { parseLink, formatLink } = viewer.link;
  const { startComparison, startFigures, startPieces } = viewer.background;
  const { openReader, openUrl } = viewer.mapPieces;

  // Maps of up to this many tiles are read whole, drawn into one canvas and can be compared with
  // their source; larger ones are read in pieces as the view needs them (see tiledMap). The
  // comparison holds the grid, the decoded source and its labels at once: at this size it stays
  // within the page's memory budget of 512 MB (see bench/README.md).
  const WHOLE_MAP_TILES = 4096 * 2048;
  const changes = viewer.changes;
  const { THUMB } = viewer.thumbLayer;
  THUMB.table = LAYERS[0].table;  // the map under it stays painted, for the other layers' sake

  const $ = (id) => document.getElementById(id);
  const intro = $('summary').innerHTML;
  const state = {
    grid: null, name: '', paths: {}, figures: null, source: null, sourceName: '', picture: null, sourceLand: null, diff: null,
    layer: LAYERS[0].id, selected: -1, hover: null, image: null, pixels: null, tiled: null, counted: null, thumb: null,
    verdict: '', made: null, findings: [], finding: -1, checkMarks: null, madeFrom: '',
  };
  const thumbView = viewer.thumbLayer.createThumbView($('thumb-view'));
  // Milliseconds, read by the benchmark: from the start of a map's loading to the first frame that
  // shows it, to the frame that shows the comparison with its source, the part of it spent
  // getting the map's file, and from a layer click to the frame that shows the new layer; and the
  // main thread's long tasks (over 50 ms) since the page opened.
  const timings = { firstRender: null, comparison: null, fetch: null, layerSwitch: null, figures: null, longTasks: [] };
  if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) timings.longTasks.push({ start: entry.startTime, duration: entry.duration });
    }).observe({ type: 'longtask', buffered: true });
  }
  const view = viewer.mapView.createMapView($('map'), () => { writeLinkSoon(); followView(); });
  view.setOverlay(drawOverlay);
  const madeFiles = viewer.madeFiles.createMadeFiles($('made'), $('made-list'));

  function showMessage(text, kind = 'error') {
    const box = $('message');
    box.textContent = text;
    box.className = kind;
    box.hidden = !text;
  }

  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

  function allLayers() {
    return [...LAYERS, ...(state.diff ? [CHANGES] : []), ...(state.thumb ? [THUMB] : []), ...(state.diff ? [CHECKS] : [])];
  }

  // The layers of the switch, in order: keys 1, 2, ... choose them.
  const SWITCH_LAYERS = [...LAYERS, CHANGES, THUMB, CHECKS];

  function buildLayerSwitch() {
    const box = $('layers');
    box.querySelectorAll('label').forEach((label) => label.remove());
    for (const layer of SWITCH_LAYERS) {
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'layer';
      input.value = layer.id;
      input.addEventListener('change', () => switchLayer(layer.id));
      // A narrow window shows the short name; both are the same label to assistive technology.
      const long = Object.assign(document.createElement('span'), { className: 'long', textContent: layer.name });
      const short = Object.assign(document.createElement('span'), { className: 'short', textContent: layer.short });
      short.setAttribute('aria-hidden', 'true');
      input.setAttribute('aria-label', layer.name);
      label.append(input, ' ', long, short);
      box.append(label);
    }
    syncLayerSwitch();
  }

  function syncLayerSwitch() {
    if (!allLayers().some((layer) => layer.id === state.layer)) state.layer = LAYERS[0].id;
    for (const input of document.querySelectorAll('input[name=layer]')) {
      const enabled = allLayers().some((layer) => layer.id === input.value);
      input.disabled = !enabled;
      input.parentElement.classList.toggle('disabled', !enabled);
      input.checked = input.value === state.layer;
    }
  }

  function currentLayer() {
    return allLayers().find((layer) => layer.id === state.layer);
  }

  // The current layer into rows top .. top + rows - 1 of the image (one pixel per tile).
  function paintRows(top, rows) {
    const { grid } = state;
    if (!state.image || state.image.width !== grid.width || state.image.height !== grid.height) {
      state.image = document.createElement('canvas');
      state.image.width = grid.width;
      state.image.height = grid.height;
      state.pixels = new ImageData(grid.width, grid.height);
    }
    const start = top * grid.width, end = (top + rows) * grid.width;
    const tiles = grid.tiles.subarray(start, end);
    const words = new Uint32Array(state.pixels.data.buffer).subarray(start, end);
    if (state.layer === CHANGES.id) paintChanges(tiles, state.diff.change.subarray(start, end), words);
    else if (state.layer === CHECKS.id) paintChecks(tiles, state.checkMarks?.subarray(start, end), checkBits(), words);
    else paintTiles(tiles, currentLayer().table, words);
    state.image.getContext('2d').putImageData(state.pixels, 0, 0, 0, top, grid.width, rows);
  }

  // keepView: a new layer or a finished comparison keeps the user's pan and zoom; a new map fits.
  function render(keepView) {
    showThumbOrMap();
    if (!state.grid) { view.clear(); return; }
    if (state.tiled) {
      state.tiled.setTable(currentLayer().table);
      view.setImage(state.tiled, keepView);
      return;
    }
    paintRows(0, state.grid.height);
    view.setImage(state.image, keepView);
  }

  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
  const SLICE_TILES = 1 << 20;

  // The same for a load: a new image's first painting touches every page of two buffers of four
  // bytes a tile, so it goes a slice of rows per task and the page stays responsive. Returns false
  // if stale() turned true meanwhile.
  async function renderInSlices(keepView, stale) {
    showThumbOrMap();
    const { grid } = state;
    if (!grid) { view.clear(); return true; }
    if (!grid.tiles) {
      const pieces = startPieces(grid.reader.origin, grid.width);
      state.tiled = viewer.tiledMap.createTiledMap(pieces, grid.width, grid.height, currentLayer().table,
        () => view.redrawSoon(), (failure) => showMessage(`Could not read ${state.name}: ${reason(failure)}`));
      view.setImage(state.tiled, keepView);
      return true;
    }
    const rows = Math.max(1, Math.floor(SLICE_TILES / grid.width));
    for (let top = 0; top < grid.height; top += rows) {
      paintRows(top, Math.min(rows, grid.height - top));
      await nextTask();
      if (stale()) return false;
    }
    view.setImage(state.image, keepView);
    return true;
  }

  function showThumbOrMap() {
    const thumb = state.layer === THUMB.id && state.thumb;
    thumbView.setVisible(Boolean(thumb));
    $('map').hidden = Boolean(thumb);
  }

  const CHANGE_COLOURS = CHANGES.legend.slice(0, 2).map((entry) => entry.colour);

  // The checks the checks layer shows: the selected one, or all of them.
  function checkBits() {
    const entry = state.findings[state.finding];
    return entry && entry.type === 'check' ? entry.bit : 0xFF;
  }

  function drawOverlay(context, where) {
    const entry = state.findings[state.finding];
    if (entry) changes.outlineTiles(context, where, entry.type === 'near' ? entry : { minX: entry.x, maxX: entry.x, minY: entry.y, maxY: entry.y }, 3);
    const regions = state.diff ? state.diff.regions : [];
    if (state.layer === CHANGES.id && $('rings').checked) changes.drawRings(context, where, regions, CHANGE_COLOURS);
    if (regions[state.selected]) changes.outlineTiles(context, where, regions[state.selected], 3);
    if (state.hover) {
      const { x, y } = state.hover;
      changes.outlineTiles(context, where, { minX: x, maxX: x, minY: y, maxY: y }, 0);
    }
  }

  async function switchLayer(id) {
    const start = performance.now();
    state.layer = id;
    syncLayerSwitch();
    render(true);
    renderLegend();
    writeLink(true);
    await nextFrame();
    timings.layerSwitch = performance.now() - start;
  }

  function swatch(colour) {
    const span = document.createElement('span');
    span.className = 'swatch';
    span.style.background = `rgb(${colour.join(',')})`;
    return span;
  }

  function rampWithTicks(entry) {
    const box = document.createElement('span');
    box.className = 'ramp-box';
    const ramp = document.createElement('span');
    ramp.className = 'ramp';
    entry.ramp.forEach((colour, code) => {
      const cell = swatch(colour);
      cell.dataset.code = code;
      cell.title = `code ${code}`;
      ramp.append(cell);
    });
    const ticks = document.createElement('span');
    ticks.className = 'ticks';
    for (const [code, text] of entry.ticks) {
      const tick = document.createElement('span');
      tick.style.left = `${4 * code + 3}px`;  // the middle of the code's 4-pixel cell, past the border
      tick.textContent = text;
      ticks.append(tick);
    }
    box.append(ramp, ticks);
    return box;
  }

  function renderLegend() {
    const list = $('legend');
    list.replaceChildren();
    if (!state.grid) return;
    const mini = /Mini\.bin$/i.test(state.name);
    for (const entry of currentLayer().legend) {
      if (entry.miniOnly && !mini) continue;
      const item = document.createElement('li');
      if (entry.ramp) item.append(rampWithTicks(entry));
      else if (entry.checker) item.append(Object.assign(document.createElement('span'), { className: 'checkerboard' }));
      else if (entry.colour) item.append(swatch(entry.colour));
      else item.className = 'note';
      let label = entry.label;
      if (entry.count) {
        const n = state.diff[entry.count];
        item.dataset.count = n;
        label += `: ${n}`;
        if (entry.count === 'islands' && state.diff.islandsInLakes) {
          const n = state.diff.islandsInLakes;
          label += ` (${n} inside ${n === 1 ? 'a lake' : 'lakes'} filled afterwards, so land again)`;
        }
      }
      item.append(label);
      list.append(item);
    }
  }

  const percent = (n, total) => `${((100 * n) / total).toFixed(1)} %`;

  // The land's tiles by elevation code 0 to 30, one bar each, the tallest the most common.
  function histogram(counts) {
    const box = document.createElement('span');
    box.className = 'histogram';
    const most = Math.max(...counts);
    const top = counts.indexOf(most);
    box.setAttribute('role', 'img');
    box.setAttribute('aria-label', `land tiles by elevation code 0 to 30; the most, ${most.toLocaleString('en')}, at code ${top}`);
    counts.forEach((n, code) => {
      const bar = document.createElement('span');
      bar.style.height = n ? `max(1px, ${(100 * n) / most}%)` : '0';
      bar.title = `code ${code}: ${n.toLocaleString('en')} tiles`;
      bar.dataset.count = n;
      box.append(bar);
    });
    return box;
  }

  function renderSummary() {
    const box = $('summary');
    if (!state.grid) { box.innerHTML = intro; return; }
    const { grid } = state;
    const lines = [
      ['map', state.name],
      ['size', `${grid.width} × ${grid.height} tiles (${(grid.width * grid.height).toLocaleString('en')})`],
    ];
    if (state.counted !== null && !state.figures) lines.push(['figures', 'counting in the background']);
    // Counted once per map, in a task of their own after the map is drawn (see load).
    const s = state.figures;
    if (s) {
      lines.push(
        ['land', `${s.land.toLocaleString('en')} tiles, ${percent(s.land, s.tiles)}`],
        ['ocean', `${s.ocean.toLocaleString('en')} tiles, ${percent(s.ocean, s.tiles)}`],
        ['lakes', `${s.lake.toLocaleString('en')} tiles, ${percent(s.lake, s.tiles)}`],
        ['shoreline', `${s.shoreline.toLocaleString('en')} tiles, ${percent(s.shoreline, s.tiles)}`]);
      if (s.land) lines.push(['elevation', '']);
    }
    if (state.diff) {
      lines.push(['source', state.sourceName]);
      lines.push(['removed islands', String(state.diff.islands)]);
      lines.push(['filled lakes', String(state.diff.lakes)]);
    }
    if (state.verdict) lines.push(['made by the core', state.verdict]);
    if (state.made) lines.push(['run', state.made.summary]);
    const list = document.createElement('dl');
    list.id = 'summary-list';
    for (const [key, value] of lines) {
      const term = document.createElement('dt');
      term.textContent = key;
      const detail = document.createElement('dd');
      detail.textContent = value;
      detail.dataset.field = key;
      if (key === 'elevation') detail.append(histogram(s.elevation));
      if (key === 'figures') {
        const bar = document.createElement('progress');
        bar.value = state.counted;
        detail.append(' ', bar, ` ${Math.floor(100 * state.counted)} %`);
      }
      list.append(term, detail);
    }
    box.replaceChildren(list);
  }

  function renderChanges() {
    const regions = state.diff ? state.diff.regions : [];
    const list = $('change-list');
    const hadFocus = list.contains(document.activeElement);
    $('changes').hidden = !state.diff;
    $('change-position').textContent = `${state.selected >= 0 ? state.selected + 1 : '–'} / ${regions.length}`;
    $('previous-change').disabled = $('next-change').disabled = !regions.length;
    for (const id of ['export-csv', 'export-json']) $(id).disabled = !regions.length && !state.findings.length;
    $('export-mask').disabled = !regions.length;
    changes.renderChangeList(list, regions, state.selected, (k) => selectChange(k), state.diff?.limits);
    viewer.keyboard.afterListRender(list, hadFocus);
  }

  function renderFindings() {
    const entries = state.findings;
    const list = $('finding-list');
    const hadFocus = list.contains(document.activeElement);
    $('findings').hidden = !state.diff;
    $('no-findings').hidden = entries.length > 0;
    $('finding-position').textContent = `${state.finding >= 0 ? state.finding + 1 : '–'} / ${entries.length}`;
    $('previous-finding').disabled = $('next-finding').disabled = !entries.length;
    viewer.findings.renderList(list, entries, state.finding, (k) => selectFinding(k), state.diff?.limits);
    viewer.keyboard.afterListRender(list, hadFocus);
  }

  // Selects entry k of the checks and near misses. move: the view zooms to it, and a check is
  // shown on the checks layer (which marks the pixels of the selected check only); the address gets
  // a step of its own for it (push, as for a change).
  function selectFinding(k, move = true, push = move) {
    const entries = state.findings;
    if (!entries.length) return;
    state.finding = ((k % entries.length) + entries.length) % entries.length;
    const entry = entries[state.finding];
    state.selectedTile = { x: entry.x, y: entry.y };
    renderFindings();
    $('announce').textContent = `${state.finding + 1} of ${entries.length}: ` +
      viewer.findings.describe(entry, state.diff.limits);
    if (entry.type === 'check' && move && state.layer !== CHECKS.id) {
      state.layer = CHECKS.id;
      syncLayerSwitch();
    }
    if (state.layer === CHECKS.id) {
      render(true);
      renderLegend();
    }
    if (move) view.showBox(viewer.findings.viewBox(entry, state.grid.width, state.grid.height));
    else view.draw();
    if (push) writeLink(true);
  }
  const nextFinding = () => selectFinding(state.finding + 1);
  const previousFinding = () => selectFinding(state.finding <= 0 ? -1 : state.finding - 1);

  // Selects change k of the list; move zooms the view to it, and the address gets a step of its
  // own for it (push, when it does not move). A link being followed restores its own view and its
  // own step.
  function selectChange(k, move = true, push = move) {
    const regions = state.diff ? state.diff.regions : [];
    if (!regions.length) return;
    state.selected = ((k % regions.length) + regions.length) % regions.length;
    const region = regions[state.selected];
    state.selectedTile = viewer.changeRegions.tileInside(state.diff, state.grid.width, state.grid.height, region);
    renderChanges();
    $('announce').textContent = `change ${state.selected + 1} of ${regions.length}: ${changes.describeRegion(region)}; ` +
      viewer.changeExport.whyOf(region, state.diff.limits);
    if (move) view.showBox(region);
    else view.draw();
    if (push) writeLink(true);
  }

  // The read-out follows the view: after a jump or a zoom it shows the tile now under the pointer,
  // or, with the pointer off the map, a tile of the selected change.
  let pointer = null, readoutKey = '';
  function followView() {
    showZoom();
    if (!state.grid) return;
    const tile = pointer && view.tileAt(pointer);
    if (tile) {
      if (!state.hover || tile.x !== state.hover.x || tile.y !== state.hover.y) showTile(pointer);
      return;
    }
    if (state.hover) {
      state.hover = null;
      view.redrawSoon();
    }
    const inside = state.diff && state.selected >= 0 && state.grid.tiles ? state.selectedTile : null;
    const key = inside ? `${inside.x},${inside.y}` : 'none';
    if (key === readoutKey) return;
    readoutKey = key;
    setReadout(inside ? tileFields(inside, state.grid.tiles[inside.x + state.grid.width * inside.y]) : {});
  }

  function showZoom() {
    if (!state.grid) { $('zoom').textContent = ''; return; }
    const perTile = view.scale;
    const figure = (value) => (value >= 10 ? value.toFixed(0) : value >= 1 ? value.toFixed(1) : value.toPrecision(2));
    $('zoom').textContent = `zoom: ${figure(1 / perTile)} tiles per pixel (${figure(perTile)} pixels per tile)`;
  }

  const nextChange = () => selectChange(state.selected + 1);
  const previousChange = () => selectChange(state.selected <= 0 ? -1 : state.selected - 1);

  function setReadout(fields) {
    for (const dd of document.querySelectorAll('#readout dd')) dd.textContent = fields[dd.dataset.field] || '';
  }

  const CHANGE_NAMES = ['none', 'removed island', 'filled lake', 'differs from the source in a way the tool does not explain'];

  function showTile(event) {
    readoutKey = '';
    const tile = state.grid && view.tileAt(event);
    if ((tile && state.hover ? tile.x !== state.hover.x || tile.y !== state.hover.y : tile !== state.hover)) {
      state.hover = tile;
      view.redrawSoon();
    }
    if (!tile) { setReadout({}); return; }
    if (state.grid.tiles) {
      setReadout(tileFields(tile, state.grid.tiles[tile.x + state.grid.width * tile.y]));
      return;
    }
    // A map read in pieces: the tile's byte is read on its own unless a block in view holds it.
    setReadout({ position: `x ${tile.x}, y ${tile.y}` });
    const tiled = state.tiled;
    tiled.tile(tile.x, tile.y).then((byte) => {
      const still = state.tiled === tiled && state.hover?.x === tile.x && state.hover?.y === tile.y;
      if (still) setReadout(tileFields(tile, byte));
    }, (failure) => showMessage(`Could not read ${state.name}: ${reason(failure)}`));
  }

  function tileFields(tile, byte) {
    const i = tile.x + state.grid.width * tile.y;
    const t = decodeTile(byte);
    const fields = {
      position: `x ${tile.x}, y ${tile.y}`,
      byte: hex(byte),
      bits: bits(byte),
      kind: t.land ? 'land' : 'water',
      shoreline: t.shoreline ? 'yes' : 'no',
      ocean: t.ocean ? 'yes' : 'no',
      magnitude: `${t.code}: ${describeMagnitude(t)}`,
    };
    if (state.diff) {
      const rgba = state.source.rgba;
      fields.source = `${state.sourceLand[i] ? 'land' : 'water'} (blue ${rgba[4 * i + 2]}, alpha ${rgba[4 * i + 3]})`;
      fields.change = CHANGE_NAMES[state.diff.change[i]];
      const k = state.diff.change[i] ? viewer.changeRegions.changeAt(state.diff, state.grid.width, state.grid.height, tile.x, tile.y) : -1;
      if (k >= 0) fields.why = viewer.changeExport.whyOf(state.diff.regions[k], state.diff.limits);
    }
    return fields;
  }

  function applySourceControl() {
    $('source-control').disabled = !state.picture;
    view.setSource(state.picture, $('source-mode').value, $('source-amount').value / 100);
  }

  // Everything on the page from the state; painted: the image is already painted (see load).
  function refreshAll(keepView, painted = false) {
    syncLayerSwitch();
    if (!painted) render(keepView);
    applySourceControl();
    renderLegend();
    renderSummary();
    renderChanges();
    renderFindings();
    setReadout({});
    // One pixel per tile: a map read in pieces is too large for one image.
    $('save').disabled = !state.grid || !state.grid.tiles;
  }

  function dropSource() {
    state.picture?.close();
    Object.assign(state, { source: null, sourceName: '', picture: null, sourceLand: null, diff: null, selected: -1,
      verdict: '', made: null, findings: [], finding: -1, checkMarks: null });
    state.paths.source = undefined;
  }

  function dropMap() {
    dropSource();
    state.tiled?.close();
    thumbView.release();
    Object.assign(state, { grid: null, name: '', paths: {}, hover: null, figures: null, tiled: null, counted: null, thumb: null,
      madeFrom: '' });
  }

  // One load at a time: a newer one cancels the fetches and the comparison of every older one,
  // and an older one that is still awaiting something stops as soon as it wakes up.
  let current = null;
  function beginLoad() {
    if (current) {
      current.abort.abort();
      current.comparison?.cancel();
      current.counting?.cancel();
    }
    current = { abort: new AbortController(), comparison: null, counting: null };
    return current;
  }

  // files: { name, blob } where blob is a Blob or a function (signal) -> Promise of a Blob.
  const getBlob = (file, signal) => (typeof file.blob === 'function' ? file.blob(signal) : Promise.resolve(file.blob));
  const reason = (failure) => failure.message || String(failure);

  // Resolves to { grid } or { error }: a small map read whole, a larger one with no tiles but a
  // reader of its file's pieces (grid.reader), of which only the header is read here.
  async function openMap(file, signal) {
    let opened;
    if (file.url) {
      opened = await openUrl(file.url, 4 + WHOLE_MAP_TILES, signal);
    } else {
      const blob = await getBlob(file, signal);
      opened = blob.size > 4 + WHOLE_MAP_TILES ? { origin: { blob } } : { buffer: await blob.arrayBuffer() };
    }
    if (opened.buffer) return parsePackedTerrain(opened.buffer, file.name);
    const reader = openReader(opened.origin, signal);
    const header = checkHeader(await reader.read(0, 4), reader.size, file.name);
    if (header.error) return header;
    return { grid: { width: header.width, height: header.height, tiles: null, reader } };
  }

  // The map's thumbnail, for the layer that shows it; a thumbnail that cannot be read leaves the
  // layer off, with a message.
  async function showThumb(job, file, problems) {
    let blob, failed;
    try {
      blob = await getBlob(file, job.abort.signal);
      failed = await thumbView.show(blob, file.name);
    } catch (failure) {
      failed = file.quiet ? '' : `Could not load ${file.name}: ${reason(failure)}`;
    }
    if (job !== current) return;
    if (failed) {
      problems.push(failed);
      showMessage(problems.join(' '));
    } else if (blob) {
      state.thumb = { name: file.name };
      syncLayerSwitch();
    }
  }

  // The figures of a map read in pieces, counted in a worker while the page is in use.
  async function countInBackground(job, start) {
    const { grid } = state;
    state.counted = 0;
    renderSummary();
    job.counting = startFigures(grid.reader.origin, grid.width, grid.height, (share) => {
      if (job !== current) return;
      state.counted = share;
      renderSummary();
    });
    try {
      const figures = await job.counting.figures;
      if (job !== current) return;
      state.figures = figures;
      timings.figures = performance.now() - start;
    } catch (failure) {
      if (job === current) showMessage(`Could not count the figures of ${state.name}: ${reason(failure)}`);
    }
    renderSummary();
  }

  // Loads a map and/or a source image: the map first, drawn as soon as it is read, while the
  // source is decoded in the background; then the comparison, in the background too. A source
  // belongs to the map it comes with (or, alone, to the map on show). Each file's failure is its
  // own message; the other file still loads.
  async function load({ map = null, source = null, thumb = null, notes = [], paths = {}, link = null, start = performance.now(),
    premade = null }) {
    // A source alone goes with the map on show that has its name; any other is made into its map.
    if (!map && source && !premade && !goesWithShown(source)) {
      return makeMap(source, notes, start, null, link);
    }
    const job = beginLoad();
    job.making = premade?.making;
    let sourceTime = premade ? premade.sourceTime : undefined;
    const stale = () => job !== current;
    const problems = [...notes];
    const opening = map && openMap(map, job.abort.signal);
    const mapTime = map && getBlob(map, job.abort.signal).then((blob) => blob.lastModified, () => undefined);
    const started = premade ? Promise.resolve(premade) : source && getBlob(source, job.abort.signal).then((blob) => {
      sourceTime = blob.lastModified;
      if (!stale() && !job.closed) job.comparison = startComparison(blob, source.name, stem(source.name), WHOLE_MAP_TILES);
      return job.comparison;
    });
    started?.catch(() => {});  // read, with its reason, below
    if (map) {
      let parsed;
      try {
        parsed = await opening;
      } catch (failure) {
        parsed = { error: `Could not load ${paths.map || map.name}: ${reason(failure)}` };
      }
      if (stale()) return;
      timings.fetch = performance.now() - start;
      dropMap();
      if (parsed.error) {
        problems.push(parsed.error);
      } else {
        state.grid = parsed.grid;
        state.name = map.name;
        state.paths = { map: paths.map };
        if (premade) state.madeFrom = source.name;
        if (thumb) loads.push(showThumb(job, thumb, problems));
      }
      try {
        syncLayerSwitch();
        if (!await renderInSlices(false, stale)) return;
        refreshAll(false, true);
      } catch (failure) {
        // A canvas has a size limit of its own, far below the format's 65535 x 65535.
        dropMap();
        refreshAll(false);
        problems.push(`${map.name} (${parsed.grid.width} × ${parsed.grid.height} tiles) cannot be ` +
          `drawn by this browser: ${reason(failure)}`);
      }
      if (state.grid) {
        if (link) applyLinkView(link);
        showMessage(source ? `Comparing ${state.name} with ${source.name}…` : problems.join(' '), source ? 'info' : 'error');
        if (state.tiled) {
          await state.tiled.overview.catch((failure) => problems.push(`Could not read ${state.name}: ${reason(failure)}`));
        }
        await nextFrame();
        if (stale()) return;
        timings.firstRender = performance.now() - start;
        if (state.tiled) {
          loads.push(countInBackground(job, start));
        } else {
          state.figures = viewer.summary.summarise(state.grid);
          renderSummary();
        }
      }
    }
    if (source && state.tiled && premade) {
      job.closed = true;
      problems.push(`${state.name} is made; with ${(state.grid.width * state.grid.height).toLocaleString('en')} ` +
        `tiles it is shown without its changes, which the page shows for maps of up to ` +
        `${WHOLE_MAP_TILES.toLocaleString('en')} tiles.`);
    } else if (source && state.tiled) {
      job.closed = true;
      job.comparison?.cancel();
      problems.push(`${source.name} is not compared: ${state.name} has ` +
        `${(state.grid.width * state.grid.height).toLocaleString('en')} tiles, and this page compares maps ` +
        `of up to ${WHOLE_MAP_TILES.toLocaleString('en')} tiles (as many as 4096 × 2048), as the comparison ` +
        'holds the whole grid and the decoded source in memory at once.');
    } else if (source && state.grid) {
      if (!map) showMessage(`Comparing ${state.name} with ${source.name}…`, 'info');
      let result;
      try {
        result = await (await started).compare(state.grid);
      } catch (failure) {
        if (stale()) return;
        result = { error: `Could not load ${paths.source || source.name}: ${reason(failure)}` };
      }
      if (stale()) return;
      dropSource();
      if (result.error) {
        problems.push(`${result.error} ${state.name} is shown without it.`);
        if (result.refused) state.verdict = `${source.name} is refused by terrain-gen`;
      } else if (result.size) {
        problems.push(`${source.name} is ${result.size.width} × ${result.size.height} pixels, but ${state.name} is ` +
          `${state.grid.width} × ${state.grid.height} tiles; no changes are shown. The full-size map ` +
          `<Name>.bin goes with <Name>.png.`);
      } else {
        Object.assign(state, { source: { rgba: result.rgba }, sourceName: source.name, picture: result.picture,
          sourceLand: result.made.sourceLand, diff: result.diff, made: premade ? result.made : null,
          checkMarks: result.made.checkMarks || null,
          findings: viewer.findings.entriesOf(result.made, state.grid.width) });
        state.paths.source = paths.source;
        state.layer = CHANGES.id;
        // The core made the map from the source: the opened one is that, byte for byte, or not.
        if (result.identical) {
          state.verdict = `identical: ${state.name} is what terrain-gen makes of ${source.name}`;
        } else {
          const differing = result.diff.unexplained;
          state.verdict = `${differing.toLocaleString('en')} ${differing === 1 ? 'tile differs' : 'tiles differ'}`;
          let problem = `${differing.toLocaleString('en')} ${differing === 1 ? 'tile' : 'tiles'} of ${state.name} ` +
            `${differing === 1 ? 'differs' : 'differ'} from what terrain-gen makes of ${source.name}.`;
          const madeAt = await mapTime;
          if (sourceTime !== undefined && madeAt !== undefined && sourceTime > madeAt) {
            problem += ` ${source.name} is newer than ${state.name}: the map was likely edited after the run.`;
          }
          problems.push(problem);
        }
      }
      if (link && link.layer) state.layer = link.layer;
      syncLayerSwitch();
      if (!await renderInSlices(true, stale)) return;
      refreshAll(true, true);
      if (link && link.change && state.diff) selectChange(link.change - 1, false);
      if (link) selectLinkFinding(link);
    } else if (source) {
      job.closed = true;  // no map to compare with
      job.comparison?.cancel();
      if (!map) problems.push(`${source.name} is a source image: open it together with its .bin, or drop it on its map.`);
    }
    showMessage(problems.join(' '));
    await nextFrame();
    if (stale()) return;
    if (state.diff && source) timings.comparison = performance.now() - start;
    writeLink(false);
  }

  // A source image alone: the core makes its map in a worker, and the page shows that map as if its
  // .bin had been opened with the image as its source; the made files are offered for download.
  // making: marks the loads of one series of maps made (see makeMaps); link: the view to show it in.
  async function makeMap(source, notes, start, making = null, link = null) {
    const job = beginLoad();
    job.making = making;
    const name = stem(source.name);
    if (!viewer.terrainCore.available()) {
      showMessage([...notes, `${source.name} is not made into a map: ${viewer.terrainCore.BUILD_HINT}`].join(' '));
      return;
    }
    showMessage(`Making ${name}.bin from ${source.name}…`, 'info');
    let result, sourceTime;
    try {
      const blob = await getBlob(source, job.abort.signal);
      sourceTime = blob.lastModified;
      if (job !== current) return;
      job.comparison = startComparison(blob, source.name, name, WHOLE_MAP_TILES);
      result = await job.comparison.compare(null);
    } catch (failure) {
      if (job !== current) return;
      result = { error: `Could not load ${source.name}: ${reason(failure)}` };
    }
    if (job !== current) return;
    if (result.made) madeFiles.add(name, result.made);
    if (result.error) {
      showMessage([...notes, result.error].join(' '));
      return;
    }
    const premade = { sourceTime, making, compare: async () => result, cancel() {} };
    const file = { name: `${name}.bin`, blob: new Blob([result.made.files.bin]) };
    return load({ map: file, source, notes, start, premade, link });
  }

  // Several source images alone: each made in turn, the last one shown; a load of anything else
  // stops the series.
  async function makeMaps(sources, notes) {
    const making = {};
    for (const source of sources) {
      await makeMap(source, notes, performance.now(), making);
      if (current.making !== making) return;
    }
  }

  const isMap = (name) => /\.bin$/i.test(name);
  // Other images are sources too, for the core to refuse in the tool's own words (a map is made
  // of a PNG only): a JPEG saved for a map is a mistake worth its message.
  const isSource = (name) => /\.(png|jpe?g|gif|bmp|tiff?|avif)$/i.test(name);
  const stem = (name) => name.replace(/(Mini)?\.bin$|\.(png|jpe?g|gif|bmp|tiff?|avif)$/i, '');
  const goesWithShown = (source) => state.grid && stem(state.name) === stem(source.name);
  const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
  const listNames = (names) => names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names.at(-1)}`;

  // Files from the picker or a drop: at most one map, with the source that has its name.
  function openFiles(files) {
    const isThumb = (name) => /Thumb\.webp$/i.test(name);
    const refused = files.filter((f) => !isMap(f.name) && !isSource(f.name) && !isThumb(f.name)).map((f) => f.name);
    const maps = files.filter((f) => isMap(f.name)).sort(byName);
    const sources = files.filter((f) => isSource(f.name)).sort(byName);
    const notes = [];
    if (refused.length) {
      notes.push(`${listNames(refused)}: not a packed map (.bin) or a source image (.png), so not opened.`);
    }
    if (maps.length > 1) return showGallery(files);
    const map = maps[0] || null;
    if (!map && sources.length > 1) return makeMaps(sources, notes);
    const source = (map && sources.find((s) => stem(s.name) === stem(map.name))) || sources[0] || null;
    if (sources.length > 1) notes.push(`${sources.length} source images were opened at once; comparing with ${source.name}.`);
    if (!map && !source) {
      showMessage(notes.join(' '));
      return Promise.resolve();
    }
    const thumb = (map && files.find((f) => f.name.toLowerCase() === `${stem(map.name)}Thumb.webp`.toLowerCase())) || null;
    return load({ map, source, thumb, notes, link: linkFor(map, source) });
  }

  // Several maps at once (a folder, or files): cards to choose from.
  let releaseGallery = () => {};
  function showGallery(files) {
    const maps = viewer.gallery.groupMaps(files);
    if (!maps.length) {
      showMessage('There is no packed map (.bin) among these files.');
      return Promise.resolve();
    }
    releaseGallery();
    const shown = viewer.gallery.renderGallery($('gallery'), maps, {
      onOpen: (map) => {
        $('gallery').hidden = true;
        const source = (map.bin && map.png) || null;
        track(load({ map: map.bin || map.mini, source, thumb: map.thumb || null, link: linkFor(map.bin || map.mini, source) }));
      },
      link: (map) => formatLink({ file: (map.bin || map.mini).name, sourcefile: map.bin && map.png ? map.png.name : null }),
      count: countChanges,
    });
    releaseGallery = shown.release;
    loads.push(shown.done);
    $('gallery').hidden = false;
    $('show-gallery').hidden = false;
    showMessage(`${maps.length} ${maps.length === 1 ? 'map' : 'maps'}: choose one.`, 'info');
    return Promise.resolve();
  }

  // A gallery card's counts: its map compared with its source, as a load compares them.
  async function countChanges(map) {
    const blob = map.bin.blob;
    if (blob.size > 4 + WHOLE_MAP_TILES) return { error: 'too large to compare here' };
    const parsed = parsePackedTerrain(await blob.arrayBuffer(), map.bin.name);
    if (parsed.error) return { error: parsed.error };
    // The core's counts for the source; no picture and no changes are needed for them.
    const comparison = startComparison(map.png.blob, map.png.name, stem(map.png.name), 0);
    const result = await comparison.compare(parsed.grid);
    if (result.error) return { error: result.error };
    if (result.size) return { error: `${map.png.name} is not the map's size` };
    if (!result.identical) {
      return { error: `${result.differing.toLocaleString('en')} tiles differ from what terrain-gen makes of ${map.png.name}` };
    }
    return { islands: result.made.counts.islandsRemoved, lakes: result.made.counts.lakesFilled };
  }

  function fetchFile(path) {
    return {
      name: path.split('/').pop(),
      url: new URL(path, location.href).href,
      blob: async (signal) => {
        const response = await fetch(new URL(path, location.href), { signal });
        if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
        return response.blob();
      },
    };
  }

  // The address names a map (and a source): fetch them, then show the view it gives.
  function openLink(link) {
    if (location.protocol === 'file:') {
      showMessage('A link to a map (#map=...) needs the page served over http (for example python3 -m ' +
        'http.server from the repository root); opened as a file, use Open or drop the files instead.');
      return Promise.resolve();
    }
    // The thumbnail lies beside the map, if the tool made one: without it the layer stays off.
    const thumb = /\.bin$/i.test(link.map) ? { ...fetchFile(link.map.replace(/(Mini)?\.bin$/i, 'Thumb.webp')), quiet: true } : null;
    return load({
      map: fetchFile(link.map), source: link.source ? fetchFile(link.source) : null, thumb,
      paths: { map: link.map, source: link.source }, link,
    });
  }

  // A link made from files opened from disk waits for them: its view is shown once the same map is
  // opened (and, if it names one, with the same source). A link to a map made in the page names only
  // its PNG (sourcefile, no file) and waits for that PNG, opened alone, to be made into the map again.
  let pendingLink = null;
  function awaitFiles(link) {
    pendingLink = link;
    if (!link.file) {
      showMessage(`This link shows a view of the map made in the page from ${link.sourcefile}: open it ` +
        '(Open…, or drop) to see it.', 'info');
      return;
    }
    const files = link.sourcefile ? `${link.file} and ${link.sourcefile}` : link.file;
    showMessage(`This link shows a view of ${files}, opened from disk: open ${link.sourcefile ? 'them' : 'it'} ` +
      '(Open…, or drop) to see it.', 'info');
  }

  // The pending link, if map and source (or source alone) are what it names. A PNG opened alone and
  // made into <Name>.bin also answers a link naming <Name>.bin with it: such links were written for
  // made maps before they had a form of their own.
  function linkFor(map, source) {
    const link = pendingLink;
    if (!link) return null;
    const opened = map && link.file === map.name && (!link.sourcefile || link.sourcefile === source?.name);
    const made = !map && source && !goesWithShown(source) && link.sourcefile === source.name &&
      (!link.file || link.file === `${stem(source.name)}.bin`);
    if (!opened && !made) return null;
    pendingLink = null;
    return link;
  }

  function applyLinkView(link) {
    if (link.mode) {
      $('source-mode').value = link.mode;
      if (Number.isFinite(link.amount)) $('source-amount').value = link.amount;
      if (state.picture) applySourceControl();
    }
    if (link.layer && allLayers().some((layer) => layer.id === link.layer) && link.layer !== state.layer) {
      state.layer = link.layer;
      syncLayerSwitch();
      render(true);
      renderLegend();
    }
    if (link.change && state.diff) selectChange(link.change - 1, false);
    selectLinkFinding(link);
    if (link.zoom > 0 && Number.isFinite(link.x) && Number.isFinite(link.y)) view.setView(link);
  }

  // The link's check or near miss, if the list has it.
  function selectLinkFinding(link) {
    if (link.finding >= 1 && link.finding <= state.findings.length) selectFinding(link.finding - 1, false);
  }

  function currentLink() {
    if (!state.grid) return null;
    const { zoom, x, y } = view.getView();
    const fromDisk = !state.paths.map && !state.madeFrom;
    const mode = state.picture ? $('source-mode').value : 'off';
    return {
      map: state.paths.map, source: state.paths.source,
      file: fromDisk ? state.name : null,
      sourcefile: state.madeFrom || (fromDisk && state.diff ? state.sourceName : null),
      layer: state.layer, mode: mode === 'off' ? null : mode, amount: mode === 'off' ? null : Number($('source-amount').value),
      zoom, x, y, change: state.selected >= 0 ? state.selected + 1 : null,
      finding: state.finding >= 0 ? state.finding + 1 : null,
    };
  }

  // push: a step of its own for back and forward (a new layer, another change); otherwise the
  // address follows the view in place (panning, zooming, a finished load).
  function writeLink(push) {
    clearTimeout(linkTimer);
    const link = currentLink();
    if (!link) return;
    const hash = formatLink(link);
    if (hash === location.hash) return;
    followed = hash;
    try {
      history[push ? 'pushState' : 'replaceState'](null, '', hash);
    } catch {
      // Some browsers keep the history of a page opened as a file to themselves.
    }
  }

  let linkTimer = 0, followed = '';
  function writeLinkSoon() {
    clearTimeout(linkTimer);
    linkTimer = setTimeout(() => writeLink(false), 250);
  }

  // Back, forward, or an address typed or pasted: load what it names that is not on show, and
  // show its view.
  function followLink() {
    if (location.hash === followed) return;  // popstate and hashchange both come for one step
    followed = location.hash;
    const link = parseLink(location.hash, location.search);
    if (link.map && (link.map !== state.paths.map || (link.source || undefined) !== state.paths.source)) {
      track(openLink(link));
      return;
    }
    if (!link.map && link.file && (link.file !== state.name || state.paths.map)) {
      awaitFiles(link);
      return;
    }
    if (!link.map && !link.file && link.sourcefile && link.sourcefile !== state.madeFrom) {
      awaitFiles(link);
      return;
    }
    if (state.grid) applyLinkView(link);
  }

  const mapStem = () => state.name.replace(/(\.bin)$/i, '');

  // The list of changes as CSV or JSON, or the change mask as a PNG, downloaded as <Map>-changes.*.
  function exportChanges(format) {
    const { grid, diff } = state;
    if (!diff) return;
    const { changeRows, toCsv, toJson, maskImage, download } = viewer.changeExport;
    const name = `${mapStem()}-changes.${format}`;
    if (format === 'png') {
      const canvas = document.createElement('canvas');
      canvas.width = grid.width;
      canvas.height = grid.height;
      canvas.getContext('2d').putImageData(maskImage(diff.change, grid.width, grid.height, CHANGES.changeColours), 0, 0);
      canvas.toBlob((blob) => download(blob, name), 'image/png');
      return;
    }
    const rows = changeRows(diff, grid.width, grid.height, diff.limits);
    const found = viewer.findings.rowsOf(state.findings, diff.limits);
    const checks = found.filter((row) => row.kind.startsWith('check'));
    const nearMisses = found.filter((row) => !row.kind.startsWith('check'));
    const about = { map: state.name, source: state.sourceName, width: grid.width, height: grid.height };
    download(format === 'csv' ? new Blob([toCsv([...rows, ...found])], { type: 'text/csv' })
      : new Blob([toJson(rows, { ...about, checks, nearMisses })], { type: 'application/json' }), name);
  }

  function saveImage() {
    if (!state.image) return;
    const name = `${state.name.replace(/\.bin$/i, '')}-${state.layer}.png`;
    state.image.toBlob((blob) => {
      const anchor = document.createElement('a');
      anchor.href = URL.createObjectURL(blob);
      anchor.download = name;
      anchor.click();
      setTimeout(() => URL.revokeObjectURL(anchor.href), 60000);
    }, 'image/png');
  }

  // Every load's work is kept, for whoever needs to wait for it: loading is the newest,
  // settled() waits for all of them, cancelled ones included.
  const loads = [];
  function track(work) {
    loads.push(work);
    viewer.app.loading = work;
  }
  // A load may add work of its own (a large map's figures) while it is awaited.
  async function settled() {
    for (let seen = -1; seen !== loads.length;) {
      seen = loads.length;
      await Promise.allSettled(loads);
    }
  }

  function open(files) {
    track(openFiles(files));
  }

  const asFiles = (files) => [...files].map((file) => ({ name: file.name, blob: file }));
  $('open').addEventListener('change', (event) => {
    open(asFiles(event.target.files));
    event.target.value = '';
  });
  $('open-folder').addEventListener('change', (event) => {
    track(showGallery(asFiles(event.target.files)));
    event.target.value = '';
  });
  $('show-gallery').addEventListener('click', () => { $('gallery').hidden = !$('gallery').hidden; });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    // A dropped folder is read through its entries, which must be taken during the event.
    const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (entries.some((entry) => entry && entry.isDirectory)) {
      track(viewer.gallery.filesOfEntries(entries.filter(Boolean)).then((files) => showGallery(asFiles(files)),
        (failure) => showMessage(`The folder could not be read: ${reason(failure)}`)));
    } else {
      open(asFiles(event.dataTransfer.files));
    }
  });
  $('map').addEventListener('mousemove', (event) => {
    pointer = { clientX: event.clientX, clientY: event.clientY };
    showTile(pointer);
  });
  $('map').addEventListener('mouseleave', () => {
    pointer = null;
    state.hover = null;
    view.redrawSoon();
    setReadout({});
    followView();
  });
  // A click (not the end of a drag) on a changed tile selects its change; on a tile of a near miss,
  // that near miss. A near miss is a body of the map as made, so a tile of both is one that a change
  // merged into a kept body (an island removed inside a lake now just over its limit): the change,
  // the tool's own doing there, is chosen.
  let pressed = null;
  $('map').addEventListener('mousedown', (event) => { pressed = { x: event.clientX, y: event.clientY }; });
  $('map').addEventListener('click', (event) => {
    const still = pressed && Math.abs(event.clientX - pressed.x) + Math.abs(event.clientY - pressed.y) < 4;
    const tile = still && state.diff && view.tileAt(event);
    if (!tile) return;
    const k = viewer.changeRegions.changeAt(state.diff, state.grid.width, state.grid.height, tile.x, tile.y);
    if (k >= 0) {
      selectChange(k, false, true);
      return;
    }
    const near = viewer.findings.nearMissAt(state.findings, state.grid.tiles, state.grid.width, state.grid.height, tile.x, tile.y);
    if (near >= 0) selectFinding(near, false, true);
  });
  $('export-csv').addEventListener('click', () => exportChanges('csv'));
  $('export-json').addEventListener('click', () => exportChanges('json'));
  $('export-mask').addEventListener('click', () => exportChanges('png'));
  viewer.keyboard.setUpListKeys($('change-list'), (k) => selectChange(k));
  const openKeys = viewer.keyboard.setUpKeyHelp($('keys'), $('show-keys'));
  viewer.keyboard.setUpListKeys($('finding-list'), (k) => selectFinding(k));
  $('next-finding').addEventListener('click', nextFinding);
  $('previous-finding').addEventListener('click', previousFinding);
  $('next-change').addEventListener('click', nextChange);
  $('previous-change').addEventListener('click', previousChange);
  $('rings').addEventListener('change', () => view.draw());
  $('source-mode').addEventListener('change', () => { applySourceControl(); writeLink(true); });
  $('source-amount').addEventListener('input', () => { applySourceControl(); writeLinkSoon(); });
  $('save').addEventListener('click', saveImage);
  // Keys work wherever the focus is, except in controls that use them themselves.
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || $('keys').open) return;
    if (event.target.matches('select, textarea, input:not([type=radio]):not([type=checkbox])')) return;
    const layer = /^[1-9]$/.test(event.key) && SWITCH_LAYERS[Number(event.key) - 1];
    if (event.key === 'n') nextChange();
    else if (event.key === 'p') previousChange();
    else if (event.key === ']') nextFinding();
    else if (event.key === '[') previousFinding();
    else if (event.key === '?') openKeys();
    else if (layer) { if (allLayers().includes(layer)) switchLayer(layer.id); }
    else if (!view.handleKey(event)) return;
    event.preventDefault();
  });
  window.addEventListener('popstate', followLink);
  window.addEventListener('hashchange', followLink);

  buildLayerSwitch();
  const startLink = parseLink(location.hash, location.search);
  if (!startLink.map && (startLink.file || startLink.sourcefile)) awaitFiles(startLink);
  const ready = startLink.map ? openLink(startLink) : Promise.resolve();
  loads.push(ready);

  viewer.app = { madeFiles, state, timings, view, ready, loading: ready, settled, openFiles, switchLayer, selectChange, selectFinding, currentLink };
})(self.terrainViewer = self.terrainViewer || {});
