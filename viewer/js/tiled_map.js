// A map too large to read whole, shown from pieces of its file: an overview sampled from every
// step-th row and column, read first and a batch of rows per task, then, zoomed in, blocks of the
// grid at the spacing the zoom needs (every tile at one device pixel a tile or more), read as the
// view asks for them and kept within a fixed budget. It is the map view's image: it draws itself.
(function (viewer) {
  'use strict';
  const { paintTiles } = viewer.layers;

  const BLOCK = 256;           // samples a side of a block
  const OVERVIEW_SIDE = 2048;  // the overview's longer side, in samples, at most
  const OVERVIEW_BATCH = 32;   // overview rows read per task
  const OVERVIEW_AHEAD = 4;    // overview batches asked for at once
  // 640 blocks of 64 KB of tiles and 256 KB of pixels: 200 MB, the most of the page's memory.
  const CACHE_BLOCKS = 640;
  const IN_FLIGHT = 4;         // block reads at once
  const COLOUR_PER_DRAW = 8;   // blocks coloured in one frame (all of them again after a layer switch)

  function colourCanvas(tiles, cols, rows, table, canvas = document.createElement('canvas')) {
    if (canvas.width !== cols || canvas.height !== rows) Object.assign(canvas, { width: cols, height: rows });
    const pixels = new ImageData(cols, rows);
    paintTiles(tiles, table, new Uint32Array(pixels.data.buffer));
    canvas.getContext('2d').putImageData(pixels, 0, 0);
    return canvas;
  }

  // pieces: see background.startPieces. onChange() is called when more of the map can be drawn,
  // onError(failure) when a piece could not be read.
  function createTiledMap(pieces, width, height, table, onChange, onError) {
    const step = 2 ** Math.max(0, Math.ceil(Math.log2(Math.max(width, height) / OVERVIEW_SIDE)));
    const overview = { cols: Math.ceil(width / step), rows: Math.ceil(height / step), read: 0 };
    overview.tiles = new Uint8Array(overview.cols * overview.rows);
    overview.canvas = colourCanvas(overview.tiles, overview.cols, overview.rows, table);
    const cache = new Map();  // least recently drawn first
    let wanted = [], inFlight = 0, closed = false;

    // The overview a batch of rows at a time, a few batches read ahead, drawn in order.
    async function readOverview() {
      const { cols, rows } = overview;
      const batches = [];
      const ask = (k) => {
        const top = k * OVERVIEW_BATCH;
        if (top < rows) batches[k] = pieces.read(0, top * step, cols, Math.min(OVERVIEW_BATCH, rows - top), step);
      };
      for (let k = 0; k < OVERVIEW_AHEAD; k++) ask(k);
      for (let k = 0; k * OVERVIEW_BATCH < rows && !closed; k++) {
        const samples = await batches[k];
        batches[k] = null;
        ask(k + OVERVIEW_AHEAD);
        if (closed) return;
        const top = k * OVERVIEW_BATCH, n = samples.length / cols;
        overview.tiles.set(samples, top * cols);
        overview.canvas.getContext('2d').drawImage(colourCanvas(samples, cols, n, table), 0, top);
        overview.read = top + n;
        onChange();
      }
    }

    function pump() {
      while (inFlight < IN_FLIGHT && wanted.length && !closed) {
        const block = wanted.pop();
        if (cache.has(block.key)) continue;
        cache.set(block.key, block);  // drawn as missing until its tiles come
        inFlight++;
        pieces.read(block.x0, block.y0, block.cols, block.rows, block.s).then((tiles) => {
          block.tiles = tiles;
          onChange();
        }, (failure) => {
          cache.delete(block.key);
          if (!closed) onError(failure);
        }).finally(() => {
          inFlight--;
          pump();
        });
      }
      for (const [key, block] of cache) {
        if (cache.size <= CACHE_BLOCKS) break;
        if (block.tiles) cache.delete(key);
      }
    }

    // Draws the map with its top left corner at (offsetX, offsetY), scale device pixels a tile,
    // on a canvas of canvasWidth × canvasHeight, and asks for the blocks it lacks.
    function drawInto(context, offsetX, offsetY, scale, canvasWidth, canvasHeight) {
      context.save();
      context.beginPath();
      context.rect(offsetX, offsetY, width * scale, height * scale);
      context.clip();
      const perSample = step * scale;
      // Only the part of the overview in view: a canvas drawn far larger than the screen is slow.
      const left = Math.max(0, Math.floor(-offsetX / perSample));
      const right = Math.min(overview.cols, Math.ceil((canvasWidth - offsetX) / perSample));
      const top = Math.max(0, Math.floor(-offsetY / perSample));
      const bottom = Math.min(overview.read, Math.ceil((canvasHeight - offsetY) / perSample));
      if (right > left && bottom > top) {
        context.drawImage(overview.canvas, left, top, right - left, bottom - top, offsetX + left * perSample,
          offsetY + top * perSample, (right - left) * perSample, (bottom - top) * perSample);
      }
      // The sparsest spacing that still gives every device pixel a sample of its own.
      const s = 2 ** Math.max(0, Math.floor(Math.log2(1 / scale)));
      const next = [];
      let coloured = 0, more = false;
      if (s < step) {
        const span = BLOCK * s;
        const firstX = Math.max(0, Math.floor(-offsetX / scale / span));
        const endX = Math.min(Math.ceil(width / span), Math.ceil((canvasWidth - offsetX) / scale / span));
        const firstY = Math.max(0, Math.floor(-offsetY / scale / span));
        const endY = Math.min(Math.ceil(height / span), Math.ceil((canvasHeight - offsetY) / scale / span));
        for (let by = firstY; by < endY; by++) {
          for (let bx = firstX; bx < endX; bx++) {
            const key = `${s}:${bx}:${by}`;
            const block = cache.get(key);
            if (!block) {
              const x0 = bx * span, y0 = by * span;
              next.push({ key, s, x0, y0, cols: Math.min(BLOCK, Math.ceil((width - x0) / s)),
                rows: Math.min(BLOCK, Math.ceil((height - y0) / s)) });
              continue;
            }
            cache.delete(key);
            cache.set(key, block);
            if (!block.tiles) continue;
            if (!block.canvas) {
              if (coloured++ === COLOUR_PER_DRAW) more = true;
              if (more) continue;
              block.canvas = colourCanvas(block.tiles, block.cols, block.rows, table);
            }
            context.drawImage(block.canvas, offsetX + block.x0 * scale, offsetY + block.y0 * scale,
              block.cols * s * scale, block.rows * s * scale);
          }
        }
      }
      context.restore();
      // The blocks nearest the centre of the view are read first (pump takes from the end).
      const centreX = (canvasWidth / 2 - offsetX) / scale, centreY = (canvasHeight / 2 - offsetY) / scale;
      const distance = (b) => Math.hypot(b.x0 + (b.cols * b.s) / 2 - centreX, b.y0 + (b.rows * b.s) / 2 - centreY);
      wanted = next.sort((a, b) => distance(b) - distance(a));
      pump();
      if (more) onChange();
    }

    return {
      width, height, drawInto,
      overview: readOverview(),
      // A new layer's colours: the overview now, the blocks as they are drawn.
      setTable(next) {
        table = next;
        colourCanvas(overview.tiles, overview.cols, overview.rows, table, overview.canvas);
        for (const block of cache.values()) block.canvas = null;
      },
      // The byte of tile (x, y): from a block at full resolution if one holds it, else read alone.
      async tile(x, y) {
        const block = cache.get(`1:${Math.floor(x / BLOCK)}:${Math.floor(y / BLOCK)}`);
        if (block?.tiles) return block.tiles[(x - block.x0) + block.cols * (y - block.y0)];
        return (await pieces.read(x, y, 1, 1, 1))[0];
      },
      close() {
        closed = true;
        pieces.close();
        wanted = [];
        cache.clear();
      },
      get bytesRead() { return pieces.bytesRead; },
      get blocks() { return cache.size; },
    };
  }

  viewer.tiledMap = { createTiledMap };
})(self.terrainViewer = self.terrainViewer || {});
