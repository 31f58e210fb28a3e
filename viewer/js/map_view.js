// Shows a grid-sized image on a canvas and lets the user pan and zoom it with mouse, wheel and
// keyboard, with the source image over it (faded or swiped) and overlays drawn on top. Positions
// are kept in device pixels so that tiles stay sharp on high-density screens.
(function (viewer) {
  'use strict';

  const MAX_SCALE = 64;  // device pixels per tile, or four times the whole map's view for tiny maps
  const KEY_PAN = 64;
  const ZOOM_STEP = 1.25;
  const KEEP_ON_SCREEN = 0.25;  // share of the canvas that the map never leaves, unless it is smaller
  const BACKGROUND = '#20242c';

  function createMapView(canvas, onViewChange) {
    const context = canvas.getContext('2d');
    let image = null;  // a picture (see drawPicture)
    let scale = 1, offsetX = 0, offsetY = 0, fitScale = 1;
    let drag = null;
    let overlay = null;  // draws over the map: overlay(context, view), view as passed below
    // The source image over the layer: mode 'off', 'fade' (amount is its opacity) or 'swipe'
    // (amount is where the line between them stands, as a share of the canvas's width).
    let source = null, sourceMode = 'off', sourceAmount = 0.5;
    let lastDraw = 0;  // milliseconds of script the last frame took
    let pendingFrame = 0;

    const ratio = () => window.devicePixelRatio || 1;

    function resize() {
      const width = Math.max(1, Math.round(canvas.clientWidth * ratio()));
      const height = Math.max(1, Math.round(canvas.clientHeight * ratio()));
      if (canvas.width !== width || canvas.height !== height) {
        // The tile at the centre stays there (a link holds it): a message shown or hidden above the
        // map, or the window resized, does not move the view. Halves cut the same way both ways, so
        // a message shown and hidden again leaves the view where it was.
        offsetX += Math.trunc((width - canvas.width) / 2);
        offsetY += Math.trunc((height - canvas.height) / 2);
        canvas.width = width;
        canvas.height = height;
      }
    }

    // Keeps part of the map on screen, whatever the drag or zoom.
    function clamp() {
      const width = image.width * scale, height = image.height * scale;
      const keepX = Math.min(width, canvas.width * KEEP_ON_SCREEN);
      const keepY = Math.min(height, canvas.height * KEEP_ON_SCREEN);
      offsetX = Math.round(Math.min(canvas.width - keepX, Math.max(keepX - width, offsetX)));
      offsetY = Math.round(Math.min(canvas.height - keepY, Math.max(keepY - height, offsetY)));
    }

    // A picture is a canvas or bitmap with one pixel per tile, or a map that draws itself from
    // pieces (see tiledMap).
    function drawPicture(picture) {
      if (picture.drawInto) picture.drawInto(context, offsetX, offsetY, scale, canvas.width, canvas.height);
      else context.drawImage(picture, offsetX, offsetY, image.width * scale, image.height * scale);
    }

    function draw() {
      const start = performance.now();
      cancelAnimationFrame(pendingFrame);
      pendingFrame = 0;
      resize();
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, canvas.width, canvas.height);
      if (!image) return;
      clamp();
      // Zoomed out, several tiles share a pixel and smoothing keeps one-tile features visible;
      // zoomed in, every tile is a sharp square.
      context.imageSmoothingEnabled = scale < 1;
      context.imageSmoothingQuality = 'medium';
      drawPicture(image);
      if (source && sourceMode === 'fade' && sourceAmount > 0) {
        context.globalAlpha = sourceAmount;
        drawPicture(source);
        context.globalAlpha = 1;
      } else if (source && sourceMode === 'swipe') {
        const line = Math.round(canvas.width * sourceAmount);
        context.save();
        context.beginPath();
        context.rect(0, 0, line, canvas.height);
        context.clip();
        // The source's transparent pixels show the page behind, not the layer.
        context.fillStyle = BACKGROUND;
        context.fillRect(0, 0, line, canvas.height);
        drawPicture(source);
        context.restore();
        context.fillStyle = '#fff';
        context.fillRect(line - ratio(), 0, 2 * ratio(), canvas.height);
      }
      if (overlay) overlay(context, { scale, offsetX, offsetY, ratio: ratio(), width: canvas.width, height: canvas.height });
      lastDraw = performance.now() - start;
      if (onViewChange) onViewChange();
    }

    // For changes that need no new position (the hovered tile): one draw per frame at most.
    function redrawSoon() {
      if (!pendingFrame) pendingFrame = requestAnimationFrame(draw);
    }

    function fit() {
      resize();
      if (!image) return;
      fitScale = Math.min(canvas.width / image.width, canvas.height / image.height);
      scale = fitScale;
      offsetX = Math.round((canvas.width - image.width * scale) / 2);
      offsetY = Math.round((canvas.height - image.height * scale) / 2);
      draw();
    }

    const limitScale = (next) => Math.min(Math.max(MAX_SCALE, 4 * fitScale), Math.max(fitScale / 4, next));

    function zoomAt(factor, deviceX, deviceY) {
      if (!image) return;
      const next = limitScale(scale * factor);
      offsetX = Math.round(deviceX - ((deviceX - offsetX) * next) / scale);
      offsetY = Math.round(deviceY - ((deviceY - offsetY) * next) / scale);
      scale = next;
      draw();
    }

    function panBy(dx, dy) {
      offsetX = Math.round(offsetX + dx);
      offsetY = Math.round(offsetY + dy);
      draw();
    }

    // The view as a page address keeps it: CSS pixels per tile and the tile at the canvas's centre.
    function getView() {
      return {
        zoom: scale / ratio(),
        x: (canvas.width / 2 - offsetX) / scale,
        y: (canvas.height / 2 - offsetY) / scale,
      };
    }

    function setView({ zoom, x, y }) {
      if (!image) return;
      scale = limitScale(zoom * ratio());
      offsetX = Math.round(canvas.width / 2 - x * scale);
      offsetY = Math.round(canvas.height / 2 - y * scale);
      draw();
    }

    // Zooms to tiles minX..maxX, minY..maxY (inclusive) with room around them; never out further
    // than the whole map, never in further than 16 pixels per tile.
    function showBox({ minX, minY, maxX, maxY }) {
      if (!image) return;
      const width = maxX - minX + 1, height = maxY - minY + 1;
      const next = Math.min(16 * ratio(), Math.max(fitScale, Math.min(canvas.width / (3 * width), canvas.height / (3 * height))));
      scale = limitScale(next);
      offsetX = Math.round(canvas.width / 2 - ((minX + maxX + 1) / 2) * scale);
      offsetY = Math.round(canvas.height / 2 - ((minY + maxY + 1) / 2) * scale);
      draw();
    }

    function toDevice(event) {
      const box = canvas.getBoundingClientRect();
      return [(event.clientX - box.left) * ratio(), (event.clientY - box.top) * ratio()];
    }

    // The tile under a mouse event, or null outside the map.
    function tileAt(event) {
      if (!image) return null;
      const [dx, dy] = toDevice(event);
      const x = Math.floor((dx - offsetX) / scale);
      const y = Math.floor((dy - offsetY) / scale);
      return x >= 0 && y >= 0 && x < image.width && y < image.height ? { x, y } : null;
    }

    // Where tile (x, y) lies, in CSS pixels from the canvas's top left corner: its centre and size.
    function tileBox(x, y) {
      const r = ratio();
      return { centreX: (offsetX + (x + 0.5) * scale) / r, centreY: (offsetY + (y + 0.5) * scale) / r, size: scale / r };
    }

    // Keys for the view; returns whether the key was one of them.
    function handleKey(event) {
      const centre = [canvas.width / 2, canvas.height / 2];
      const actions = {
        '+': () => zoomAt(ZOOM_STEP, ...centre), '=': () => zoomAt(ZOOM_STEP, ...centre),
        '-': () => zoomAt(1 / ZOOM_STEP, ...centre), '0': fit,
        ArrowLeft: () => panBy(KEY_PAN, 0), ArrowRight: () => panBy(-KEY_PAN, 0),
        ArrowUp: () => panBy(0, KEY_PAN), ArrowDown: () => panBy(0, -KEY_PAN),
      };
      if (!actions[event.key] || !image) return false;
      actions[event.key]();
      return true;
    }

    canvas.addEventListener('mousedown', (event) => {
      drag = { x: event.clientX, y: event.clientY };
      canvas.focus();
    });
    window.addEventListener('mousemove', (event) => {
      if (!drag) return;
      panBy((event.clientX - drag.x) * ratio(), (event.clientY - drag.y) * ratio());
      drag = { x: event.clientX, y: event.clientY };
    });
    window.addEventListener('mouseup', () => { drag = null; });
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const [dx, dy] = toDevice(event);
      zoomAt(event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, dx, dy);
    }, { passive: false });
    new ResizeObserver(() => draw()).observe(canvas);

    return {
      // Shows an image with one pixel per tile; keepView keeps pan and zoom when the size is the same.
      setImage(next, keepView) {
        const keep = keepView && image && image.width === next.width && image.height === next.height;
        image = next;
        if (keep) draw(); else fit();
      },
      clear() { image = null; source = null; draw(); },
      setOverlay(next) { overlay = next; },
      setSource(picture, mode, amount) {
        source = picture;
        sourceMode = mode;
        sourceAmount = amount;
        draw();
      },
      fit, zoomAt, panBy, tileAt, tileBox, getView, setView, showBox, handleKey, draw, redrawSoon,
      get scale() { return scale / ratio(); },
      get lastDraw() { return lastDraw; },
    };
  }

  viewer.mapView = { createMapView };
})(self.terrainViewer = self.terrainViewer || {});
