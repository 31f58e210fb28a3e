// A folder of maps as cards: each map's thumbnail (the tool's own <Name>Thumb.webp), its size read
// from the .bin's header, and the files that belong to it. A card opens the map with its source.
(function (viewer) {
  'use strict';

  // files: { name, blob }. <Name>.bin, <Name>Mini.bin, <Name>.png and <Name>Thumb.webp go
  // together by name; other files are left out.
  const PARTS = [['bin', /^(.+)\.bin$/i], ['mini', /^(.+)Mini\.bin$/i], ['png', /^(.+)\.png$/i], ['thumb', /^(.+)Thumb\.webp$/i]];

  function groupMaps(files) {
    const maps = new Map();
    for (const file of files) {
      // The more specific patterns come later and win: "HawaiiMini.bin" is Hawaii's mini map.
      let found = null;
      for (const [part, pattern] of PARTS) {
        const match = pattern.exec(file.name);
        if (match) found = [part, match[1]];
      }
      if (!found) continue;
      const [part, name] = found;
      if (!maps.has(name)) maps.set(name, { name });
      maps.get(name)[part] = file;
    }
    return [...maps.values()].filter((map) => map.bin || map.mini).sort((a, b) => (a.name < b.name ? -1 : 1));
  }

  async function readSize(file) {
    const header = new Uint8Array(await file.blob.slice(0, 4).arrayBuffer());
    if (header.length < 4) return 'too short for a packed map';
    return `${header[0] | (header[1] << 8)} × ${header[2] | (header[3] << 8)} tiles`;
  }

  // Fills container with one card per map; onOpen(map) when a card is chosen. Returns a function
  // that releases the thumbnails' object URLs.
  function renderGallery(container, maps, onOpen) {
    const urls = [];
    const cards = maps.map((map) => {
      const card = document.createElement('button');
      card.type = 'button';
      card.className = 'card';
      card.dataset.name = map.name;
      const picture = document.createElement('div');
      picture.className = 'thumb';
      if (map.thumb) {
        const image = document.createElement('img');
        image.alt = `${map.name}Thumb.webp`;
        image.src = URL.createObjectURL(map.thumb.blob);
        urls.push(image.src);
        picture.append(image);
      } else {
        picture.textContent = 'no thumbnail';
      }
      const title = document.createElement('strong');
      title.textContent = map.name;
      const size = document.createElement('span');
      size.className = 'size';
      readSize(map.bin || map.mini).then((text) => { size.textContent = map.bin ? text : `${text} (mini)`; });
      const names = document.createElement('span');
      names.className = 'files';
      names.textContent = ['bin', 'mini', 'png', 'thumb'].filter((part) => map[part]).map((part) => map[part].name).join(', ');
      card.append(picture, title, size, names);
      card.addEventListener('click', () => onOpen(map));
      return card;
    });
    container.replaceChildren(...cards);
    return () => urls.forEach((url) => URL.revokeObjectURL(url));
  }

  // The files of a dropped folder (and of folders in it), through the drop's file system entries.
  async function filesOfEntries(entries) {
    const files = [];
    const readAll = (reader) => new Promise((resolve, reject) => {
      const found = [];
      const next = () => reader.readEntries((batch) => {
        if (!batch.length) resolve(found);
        else { found.push(...batch); next(); }
      }, reject);
      next();
    });
    for (const entry of entries) {
      if (entry.isFile) files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
      else if (entry.isDirectory) files.push(...await filesOfEntries(await readAll(entry.createReader())));
    }
    return files;
  }

  viewer.gallery = { groupMaps, renderGallery, filesOfEntries };
})(self.terrainViewer = self.terrainViewer || {});
