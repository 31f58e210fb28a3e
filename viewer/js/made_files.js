// The maps made in the page: for each, the line the tool's run summary gives for it and its three
// files as links to download under the tool's own names, one by one or all at once.
(function (viewer) {
  'use strict';

  const FILES = [['bin', (name) => `${name}.bin`], ['mini', (name) => `${name}Mini.bin`],
    ['thumb', (name) => `${name}Thumb.webp`]];

  // section: shown once a map is made; list: one item a map, the newest first.
  function createMadeFiles(section, list) {
    const urls = new Map();  // map name -> its files' object URLs, released when made again

    function add(name, made) {
      for (const url of urls.get(name) || []) URL.revokeObjectURL(url);
      urls.delete(name);
      list.querySelector(`li[data-name="${CSS.escape(name)}"]`)?.remove();
      const item = document.createElement('li');
      item.dataset.name = name;
      const line = document.createElement('code');
      line.className = 'summary-line';
      line.textContent = made.summary;
      item.append(line);
      if (made.files) {
        const links = [];
        for (const [key, fileName] of FILES) {
          const type = key === 'thumb' ? 'image/webp' : 'application/octet-stream';
          const link = document.createElement('a');
          link.href = URL.createObjectURL(new Blob([made.files[key]], { type }));
          link.download = fileName(name);
          link.textContent = fileName(name);
          link.dataset.file = key;
          links.push(link);
        }
        urls.set(name, links.map((link) => link.href));
        const all = document.createElement('button');
        all.type = 'button';
        all.className = 'button';
        all.textContent = 'Download all three';
        all.addEventListener('click', () => links.forEach((link) => link.click()));
        const files = document.createElement('div');
        files.className = 'made-files';
        files.append(...links, all);
        item.append(files);
      }
      list.prepend(item);
      section.hidden = false;
    }

    return { add };
  }

  viewer.madeFiles = { createMadeFiles };
})(self.terrainViewer = self.terrainViewer || {});
