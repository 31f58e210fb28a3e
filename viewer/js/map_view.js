// Shows a grid-sized image on a canvas and lets the user pan and zoom it with mouse, wheel and
// keyboard. Positions are kept in device pixels so that tiles stay sharp on high-density screens.
(function (viewer) {
  'use strict';

  const MAX_SCALE = 64;  // device pixels per tile, or four times the whole map's view for tiny maps
  const KEY_PAN = 64;
  const ZOOM_STEP = 1.25;

  function createMapView(canvas, onViewChange) {
    const context = canvas.getContext('2d');
    let image = null;  // a canvas with one pixel per tile
    let scale = 1, offsetX = 0, offsetY = 0, fitScale = 1;
    let drag = null;
    let overlay = null;  // draws over the map: overlay(context, tileToDevice, devicePixelRatio)

    const ratio = () => window.devicePixelRatio || 1;

    function resize() {
      const width = Math.max(1, Math.round(canvas.clientWidth * ratio()));
      const height = Math.max(1, Math.round(canvas.clientHeight * ratio()));
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
    }

    function draw() {
      resize();
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, canvas.width, canvas.height);
      if (!image) return;
      // Zoomed out, several tiles share a pixel and smoothing keeps one-tile features visible;
      // zoomed in, every tile is a sharp square.
      context.imageSmoothingEnabled = scale < 1;
      context.imageSmoothingQuality = 'medium';
      context.drawImage(image, offsetX, offsetY, image.width * scale, image.height * scale);
      if (overlay) overlay(context, (x, y) => [offsetX + x * scale, offsetY + y * scale], ratio());
      if (onViewChange) onViewChange();
    }

    function fit() {
      resize();
      if (!image) return;
      fitScale = Math.min(canvas.width / image.width, canvas.height / image.height);
      // Whole device pixels per tile when that still shows the whole map.
      scale = fitScale >= 1 ? Math.floor(fitScale) : fitScale;
      offsetX = Math.round((canvas.width - image.width * scale) / 2);
      offsetY = Math.round((canvas.height - image.height * scale) / 2);
      draw();
    }

    function zoomAt(factor, deviceX, deviceY) {
      if (!image) return;
      const next = Math.min(Math.max(MAX_SCALE, 4 * fitScale), Math.max(fitScale / 4, scale * factor));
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
    canvas.addEventListener('keydown', (event) => {
      const centre = [canvas.width / 2, canvas.height / 2];
      const actions = {
        '+': () => zoomAt(ZOOM_STEP, ...centre), '=': () => zoomAt(ZOOM_STEP, ...centre),
        '-': () => zoomAt(1 / ZOOM_STEP, ...centre), '0': fit,
        ArrowLeft: () => panBy(KEY_PAN, 0), ArrowRight: () => panBy(-KEY_PAN, 0),
        ArrowUp: () => panBy(0, KEY_PAN), ArrowDown: () => panBy(0, -KEY_PAN),
      };
      if (actions[event.key]) {
        event.preventDefault();
        actions[event.key]();
      }
    });
    new ResizeObserver(() => draw()).observe(canvas);

    return {
      // Shows an image with one pixel per tile; keepView keeps pan and zoom when the size is the same.
      setImage(next, keepView) {
        const keep = keepView && image && image.width === next.width && image.height === next.height;
        image = next;
        if (keep) draw(); else fit();
      },
      clear() { image = null; draw(); },
      setOverlay(next) { overlay = next; },
      fit, zoomAt, panBy, tileAt, tileBox,
      get scale() { return scale / ratio(); },
    };
  }

  viewer.mapView = { createMapView };
})(window.terrainViewer = window.terrainViewer || {});
