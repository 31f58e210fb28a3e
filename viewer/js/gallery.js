// A folder of maps as its status: a card for every map and every source image, each with its
// thumbnail (the tool's own <Name>Thumb.webp), its size, its counts of removed islands and filled
// lakes (from the comparison of its .bin with its PNG), and a mark where something is amiss: a PNG
// without its map, a PNG changed after its map was made, a map without its source.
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
    return [...maps.values()].filter((map) => map.bin || map.mini || map.png).sort((a, b) => (a.name < b.name ? -1 : 1));
  }

  const modified = (file) => file.blob.lastModified;

  // What is amiss with a map's files, as the card's mark; '' when nothing is.
  function statusOf(map) {
    if (map.png && !map.bin) return 'no map yet';
    if (map.png && modified(map.png) > modified(map.bin)) return 'PNG newer than its map';
    if (!map.png) return 'map without a source';
    return '';
  }

  async function readSize(file) {
    const header = new Uint8Array(await file.blob.slice(0, 4).arrayBuffer());
    if (header.length < 4) return 'too short for a packed map';
    return `${header[0] | (header[1] << 8)} × ${header[2] | (header[3] << 8)} tiles`;
  }

  // A PNG's size from its header (the IHDR chunk comes first).
  async function readImageSize(file) {
    const bytes = new Uint8Array(await file.blob.slice(0, 24).arrayBuffer());
    const view = new DataView(bytes.buffer);
    if (bytes.length < 24 || String.fromCharCode(...bytes.subarray(12, 16)) !== 'IHDR') return 'not a PNG';
    return `${view.getUint32(16)} × ${view.getUint32(20)} pixels`;
  }

  // Fills container with one card per map. onOpen(map) when a card with a map is chosen; link(map)
  // gives its address; count(map) resolves to { islands, lakes } or { error } for a map with both
  // a .bin and a PNG, run one map at a time. Returns a function that stops the counting and
  // releases the thumbnails' object URLs.
  function renderGallery(container, maps, { onOpen, link, count }) {
    const urls = [];
    let stopped = false;
    const counting = [];
    const cards = maps.map((map) => {
      const opens = Boolean(map.bin || map.mini);
      const card = document.createElement(opens ? 'a' : 'div');
      card.className = 'card';
      card.dataset.name = map.name;
      const status = statusOf(map);
      card.dataset.status = status;
      if (opens) {
        card.href = link(map);
        card.addEventListener('click', (event) => {
          event.preventDefault();
          onOpen(map);
        });
      }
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
      const sized = map.bin || map.mini ? readSize(map.bin || map.mini) : readImageSize(map.png);
      sized.then((text) => { size.textContent = !map.bin && map.mini ? `${text} (mini)` : text; },
        () => { size.textContent = 'could not be read'; });
      const names = document.createElement('span');
      names.className = 'files';
      names.textContent = ['bin', 'mini', 'png', 'thumb'].filter((part) => map[part]).map((part) => map[part].name).join(', ');
      card.append(picture, title);
      if (status) {
        const mark = document.createElement('span');
        mark.className = 'mark';
        mark.textContent = status;
        card.append(mark);
      }
      card.append(size);
      if (map.bin && map.png) {
        const counts = document.createElement('span');
        counts.className = 'counts';
        counts.textContent = 'counting islands and lakes…';
        counting.push([map, counts]);
        card.append(counts);
      }
      card.append(names);
      return card;
    });
    container.replaceChildren(...cards);
    const done = (async () => {
      for (const [map, counts] of counting) {
        if (stopped) return;
        let result;
        try {
          result = await count(map);
        } catch (failure) {
          result = { error: failure.message || String(failure) };
        }
        if (stopped) return;
        counts.textContent = result.error ? `not compared: ${result.error}`
          : `${result.islands} ${result.islands === 1 ? 'island' : 'islands'} removed, ` +
            `${result.lakes} ${result.lakes === 1 ? 'lake' : 'lakes'} filled`;
      }
    })();
    return { done, release: () => { stopped = true; urls.forEach((url) => URL.revokeObjectURL(url)); } };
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

  viewer.gallery = { groupMaps, statusOf, renderGallery, filesOfEntries };
})(self.terrainViewer = self.terrainViewer || {});
