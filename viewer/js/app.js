// The page: opening files (picker, drop, or ?map=...&source=... when served over http), the layer
// switch, legend, summary, hover read-out and messages.
(function (viewer) {
  'use strict';
  const { parsePackedTerrain, decodeTile, describeMagnitude, bits, hex } = viewer.packedTerrain;
  const { LAYERS, CHANGES, paintTiles, paintChanges } = viewer.layers;
  const { classifySource, compareWithSource } = viewer.sourceDiff;

  const $ = (id) => document.getElementById(id);
  const state = {
    grid: null, name: '', source: null, sourceName: '', diff: null, layer: LAYERS[0].id,
    image: null, pixels: null,
  };
  // Milliseconds, read by the benchmark: from the start of a map's loading to the first frame that
  // shows it, to the frame that shows the comparison with its source, the part of it spent
  // fetching files (for ?map=), and from a layer click to the frame that shows the new layer.
  const timings = { firstRender: null, comparison: null, fetch: null, layerSwitch: null };
  const view = viewer.mapView.createMapView($('map'));

  function showMessage(text, kind = 'error') {
    const box = $('message');
    box.textContent = text;
    box.className = kind;
    box.hidden = !text;
  }

  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

  function allLayers() {
    return state.diff ? [...LAYERS, CHANGES] : LAYERS;
  }

  function buildLayerSwitch() {
    const box = $('layers');
    box.querySelectorAll('label').forEach((label) => label.remove());
    for (const layer of [...LAYERS, CHANGES]) {
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'layer';
      input.value = layer.id;
      input.addEventListener('change', () => switchLayer(layer.id));
      label.append(input, ' ' + layer.name);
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

  // keepView: a new layer or a finished comparison keeps the user's pan and zoom; a new map fits.
  function render(keepView) {
    const { grid } = state;
    if (!grid) { view.clear(); return; }
    if (!state.image || state.image.width !== grid.width || state.image.height !== grid.height) {
      state.image = document.createElement('canvas');
      state.image.width = grid.width;
      state.image.height = grid.height;
      state.pixels = new ImageData(grid.width, grid.height);
    }
    const words = new Uint32Array(state.pixels.data.buffer);
    if (state.layer === CHANGES.id) paintChanges(grid.tiles, state.diff.change, words);
    else paintTiles(grid.tiles, currentLayer().table, words);
    state.image.getContext('2d').putImageData(state.pixels, 0, 0);
    view.setOverlay(state.layer === CHANGES.id ? markChanges : null);
    view.setImage(state.image, keepView);
  }

  // Rings around removed islands and filled lakes: at the scale of a whole map most are smaller
  // than a pixel.
  function markChanges(context, tileToDevice, ratio) {
    context.lineWidth = 2 * ratio;
    for (const region of state.diff.regions) {
      const [left, top] = tileToDevice(region.minX, region.minY);
      const [right, bottom] = tileToDevice(region.maxX + 1, region.maxY + 1);
      const radius = Math.max(7 * ratio, Math.hypot(right - left, bottom - top) / 2 + 3 * ratio);
      context.strokeStyle = `rgb(${CHANGES.legend[region.kind - 1].colour.join(',')})`;
      context.beginPath();
      context.arc((left + right) / 2, (top + bottom) / 2, radius, 0, 2 * Math.PI);
      context.stroke();
    }
  }

  async function switchLayer(id) {
    const start = performance.now();
    state.layer = id;
    syncLayerSwitch();
    render(true);
    renderLegend();
    await nextFrame();
    timings.layerSwitch = performance.now() - start;
  }

  function swatch(colour) {
    const span = document.createElement('span');
    span.className = 'swatch';
    span.style.background = `rgb(${colour.join(',')})`;
    return span;
  }

  function renderLegend() {
    const list = $('legend');
    list.replaceChildren();
    if (!state.grid) return;
    for (const entry of currentLayer().legend) {
      const item = document.createElement('li');
      if (entry.ramp) {
        const ramp = document.createElement('span');
        ramp.className = 'ramp';
        entry.ramp.forEach((colour, code) => {
          const cell = swatch(colour);
          cell.dataset.code = code;
          cell.title = `code ${code}`;
          ramp.append(cell);
        });
        item.append(ramp);
      } else {
        item.append(swatch(entry.colour));
      }
      let label = entry.label;
      if (entry.count) {
        const n = state.diff[entry.count];
        item.dataset.count = n;
        label += `: ${n}`;
        if (entry.count === 'islands' && state.diff.islandsInLakes) {
          label += ` (${state.diff.islandsInLakes} inside filled lakes, shown as lake)`;
        }
      }
      item.append(label);
      list.append(item);
    }
  }

  const percent = (n, total) => `${((100 * n) / total).toFixed(1)} %`;

  function renderSummary() {
    const box = $('summary');
    if (!state.grid) { box.textContent = 'No map open.'; return; }
    const s = viewer.summary.summarise(state.grid);
    const lines = [
      ['map', state.name],
      ['size', `${s.width} × ${s.height} tiles (${s.tiles.toLocaleString('en')})`],
      ['land', `${s.land.toLocaleString('en')} tiles, ${percent(s.land, s.tiles)}`],
      ['ocean', `${s.ocean.toLocaleString('en')} tiles, ${percent(s.ocean, s.tiles)}`],
      ['lakes', `${s.lake.toLocaleString('en')} tiles, ${percent(s.lake, s.tiles)}`],
      ['shoreline', `${s.shoreline.toLocaleString('en')} tiles, ${percent(s.shoreline, s.tiles)}`],
    ];
    if (state.diff) {
      lines.push(['source', state.sourceName]);
      lines.push(['removed islands', String(state.diff.islands)]);
      lines.push(['filled lakes', String(state.diff.lakes)]);
    }
    const list = document.createElement('dl');
    list.id = 'summary-list';
    for (const [key, value] of lines) {
      const term = document.createElement('dt');
      term.textContent = key;
      const detail = document.createElement('dd');
      detail.textContent = value;
      detail.dataset.field = key;
      list.append(term, detail);
    }
    box.replaceChildren(list);
  }

  function setReadout(fields) {
    for (const dd of document.querySelectorAll('#readout dd')) dd.textContent = fields[dd.dataset.field] || '';
  }

  const CHANGE_NAMES = ['none', 'removed island', 'filled lake', 'differs from the source in a way the tool does not explain'];

  function showTile(event) {
    const tile = state.grid && view.tileAt(event);
    if (!tile) { setReadout({}); return; }
    const i = tile.x + state.grid.width * tile.y;
    const byte = state.grid.tiles[i];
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
    }
    setReadout(fields);
  }

  function refreshAll(keepView) {
    syncLayerSwitch();
    render(keepView);
    renderLegend();
    renderSummary();
    setReadout({});
  }

  function dropMap() {
    Object.assign(state, { grid: null, name: '', diff: null, sourceLand: null });
  }

  function compareSource() {
    state.diff = null;
    state.sourceLand = null;
    if (!state.grid || !state.source) return null;
    const { width, height } = state.source;
    if (width !== state.grid.width || height !== state.grid.height) {
      const problem = `${state.sourceName} is ${width} × ${height} pixels, but ${state.name} is ` +
        `${state.grid.width} × ${state.grid.height} tiles; no changes are shown. The full-size map ` +
        `<Name>.bin goes with <Name>.png.`;
      state.source = null;
      return problem;
    }
    state.sourceLand = classifySource(state.source.rgba, width, height);
    state.diff = compareWithSource(state.grid, state.sourceLand);
    if (state.diff.unexplained) {
      return `${state.diff.unexplained} tiles differ from ${state.sourceName} in ways the tool does not ` +
        `make: is it this map's source?`;
    }
    return null;
  }

  // Loads a map and/or a source image; files are { name, blob } in any order. The map is drawn
  // first, the comparison with a source (seconds on the largest maps) follows. Returns when all is
  // drawn; start is when the user asked for the files.
  async function openFiles(files, start = performance.now()) {
    const mapFile = files.find((f) => !/\.png$/i.test(f.name));
    const sourceFile = files.find((f) => /\.png$/i.test(f.name));
    const problems = [];
    if (mapFile) {
      const parsed = parsePackedTerrain(await mapFile.blob.arrayBuffer(), mapFile.name);
      dropMap();
      if (parsed.error) {
        state.source = null;
        problems.push(parsed.error);
      } else {
        state.grid = parsed.grid;
        state.name = mapFile.name;
        try {
          refreshAll();
        } catch (failure) {
          // A canvas has a size limit of its own, far below the format's 65535 x 65535.
          dropMap();
          refreshAll();
          problems.push(`${mapFile.name} (${parsed.grid.width} × ${parsed.grid.height} tiles) cannot be ` +
            `drawn by this browser: ${failure.message || failure}`);
        }
        if (state.grid) {
          showMessage(sourceFile ? `Comparing ${state.name} with ${sourceFile.name}…` : '', 'info');
          await nextFrame();
          timings.firstRender = performance.now() - start;
        }
      }
    }
    if (sourceFile) {
      const decoded = await viewer.sourceImage.decodeSourceImage(sourceFile.blob, sourceFile.name);
      state.source = decoded.image || null;
      state.sourceName = sourceFile.name;
      if (decoded.error) problems.push(decoded.error);
    }
    const mismatch = compareSource();
    if (mismatch) problems.push(mismatch);
    if (state.diff && sourceFile) state.layer = CHANGES.id;
    refreshAll(true);
    if (problems.length) showMessage(problems.join(' '));
    else if (state.source && !state.grid) showMessage(`${state.sourceName} is loaded; open its .bin to compare.`, 'info');
    else showMessage('');
    await nextFrame();
    if (state.diff && sourceFile) timings.comparison = performance.now() - start;
  }

  async function fetchFile(path) {
    const response = await fetch(new URL(path, location.href));
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    return { name: path.split('/').pop(), blob: await response.blob() };
  }

  async function openFromQuery() {
    const query = new URLSearchParams(location.search);
    const paths = ['map', 'source'].map((key) => query.get(key)).filter(Boolean);
    if (!paths.length) return;
    if (location.protocol === 'file:') {
      showMessage('?map= and ?source= need the page served over http (for example python3 -m http.server ' +
        'from the repository root); opened as a file, use Open or drop the files instead.');
      return;
    }
    const start = performance.now();
    try {
      const files = await Promise.all(paths.map(fetchFile));
      timings.fetch = performance.now() - start;
      await openFiles(files, start);
    } catch (failure) {
      showMessage(`Could not load ${paths.join(' and ')}: ${failure.message}`);
    }
  }

  // The picker and drop handlers leave their work here, for whoever needs to wait for it.
  function open(files) {
    viewer.app.loading = openFiles(files);
  }

  $('open').addEventListener('change', (event) => {
    open([...event.target.files].map((file) => ({ name: file.name, blob: file })));
    event.target.value = '';
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    open([...event.dataTransfer.files].map((file) => ({ name: file.name, blob: file })));
  });
  $('map').addEventListener('mousemove', showTile);
  $('map').addEventListener('mouseleave', () => setReadout({}));

  buildLayerSwitch();
  renderSummary();
  const ready = openFromQuery();

  viewer.app = { state, timings, view, ready, loading: ready, openFiles, switchLayer };
})(window.terrainViewer = window.terrainViewer || {});
