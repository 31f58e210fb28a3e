// The layer "as the game sees it": the tool's own <Name>Thumb.webp, one image pixel to a device
// pixel, over a checkerboard that shows its transparent pixels (water, which the game draws
// itself). It shows the file the tool wrote, not a picture made here from the grid.
(function (viewer) {
  'use strict';

  const THUMB = {
    id: 'thumb', name: 'As the game sees it', short: 'Game view',
    legend: [
      { checker: true, label: 'transparent (water: the game draws its own)' },
      { label: 'The tool\'s <Name>Thumb.webp at its own size, one image pixel to a screen pixel.' },
    ],
  };

  // box holds an img and a figcaption. show(blob, name) resolves to '' or an error message.
  function createThumbView(box) {
    const image = box.querySelector('img');
    const caption = box.querySelector('figcaption');
    let url = null;
    const release = () => {
      if (url) URL.revokeObjectURL(url);
      url = null;
      image.removeAttribute('src');
      caption.textContent = '';
    };
    return {
      async show(blob, name) {
        release();
        url = URL.createObjectURL(blob);
        image.src = url;
        try {
          await image.decode();
        } catch {
          release();
          return `${name} could not be decoded as an image.`;
        }
        const ratio = window.devicePixelRatio || 1;
        image.style.width = `${image.naturalWidth / ratio}px`;
        image.style.height = `${image.naturalHeight / ratio}px`;
        image.alt = name;
        caption.textContent = `${name}: ${image.naturalWidth} × ${image.naturalHeight} pixels`;
        return '';
      },
      release,
      setVisible(visible) { box.hidden = !visible; },
    };
  }

  viewer.thumbLayer = { THUMB, createThumbView };
})(self.terrainViewer = self.terrainViewer || {});
