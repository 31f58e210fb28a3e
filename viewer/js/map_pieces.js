// Reads pieces of a packed map file without holding the whole of it: from a file on disk through
// Blob.slice, or over http through range requests. A reader is made from its origin, { blob } or
// { url, size }, which a worker can be sent to make its own.
(function mapPiecesScript(viewer) {
  'use strict';

  // Pieces of an http file closer than this are fetched as one range: fewer requests for a few
  // bytes more.
  const JOIN_GAP = 1 << 18;

  function openReader(origin, signal) {
    let bytesRead = 0;
    const counted = (bytes) => { bytesRead += bytes.length; return bytes; };
    const reader = origin.blob ? blobPieces(origin.blob) : rangePieces(origin.url, signal);
    return {
      origin,
      size: origin.blob ? origin.blob.size : origin.size,
      read: async (offset, length) => counted(await reader.read(offset, length)),
      // pieces: [offset, length] pairs; resolves to their bytes one after the other.
      readPieces: async (pieces) => counted(await reader.readPieces(pieces)),
      get bytesRead() { return bytesRead; },
    };
  }

  function blobPieces(blob) {
    return {
      read: async (offset, length) => new Uint8Array(await blob.slice(offset, offset + length).arrayBuffer()),
      // A blob made of slices is read in one go.
      readPieces: async (pieces) =>
        new Uint8Array(await new Blob(pieces.map(([offset, length]) => blob.slice(offset, offset + length))).arrayBuffer()),
    };
  }

  function rangePieces(url, signal) {
    async function read(offset, length) {
      const response = await fetch(url, { headers: { Range: `bytes=${offset}-${offset + length - 1}` }, signal });
      if (response.status !== 206) throw new Error(`the server answered a range request with ${response.status}`);
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (bytes.length !== length) throw new Error(`the server sent ${bytes.length} bytes for a range of ${length}`);
      return bytes;
    }
    async function readPieces(pieces) {
      const spans = [];
      for (const [offset, length] of pieces) {
        const last = spans.at(-1);
        if (last && offset - last.end <= JOIN_GAP) last.end = offset + length;
        else spans.push({ start: offset, end: offset + length });
      }
      const read_ = await Promise.all(spans.map((span) => read(span.start, span.end - span.start)));
      const total = pieces.reduce((sum, [, length]) => sum + length, 0);
      const out = new Uint8Array(total);
      let at = 0, k = 0;
      for (const [offset, length] of pieces) {
        while (offset + length > spans[k].end) k++;
        const from = offset - spans[k].start;
        out.set(read_[k].subarray(from, from + length), at);
        at += length;
      }
      return out;
    }
    return { read, readPieces };
  }

  // Over http: a map no larger than wholeLimit bytes is fetched whole, as before; a larger one is
  // read by ranges if the server answers them. One request either way when it does not: it asks
  // for the header, and a server that ignores the range sends the whole file, which is kept if
  // small enough. Resolves to { buffer } or { origin: { url, size } }.
  async function openUrl(url, wholeLimit, signal) {
    const probe = new AbortController();
    signal?.addEventListener('abort', () => probe.abort());
    const response = await fetch(url, { headers: { Range: 'bytes=0-3' }, signal: probe.signal });
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
    if (response.status === 206) {
      const size = Number((response.headers.get('Content-Range') || '').split('/')[1]);
      if (!(size >= 0)) throw new Error('the server answered a range request without the file\'s length');
      await response.arrayBuffer();
      if (size > wholeLimit) return { origin: { url, size } };
      const whole = await fetch(url, { signal });
      if (!whole.ok) throw new Error(`${whole.status} ${whole.statusText}`.trim());
      return { buffer: await whole.arrayBuffer() };
    }
    const length = Number(response.headers.get('Content-Length'));
    if (length > wholeLimit) {
      probe.abort();
      throw new Error(`it is ${length.toLocaleString('en')} bytes, more than this page reads whole ` +
        `(${wholeLimit.toLocaleString('en')}), and the server does not answer range requests: open the ` +
        'file from disk, or serve it with a server that answers them (see the README)');
    }
    return { buffer: await response.arrayBuffer() };
  }

  viewer.mapPieces = { openReader, openUrl };
  (viewer.workerScripts = viewer.workerScripts || []).push(mapPiecesScript);
})(self.terrainViewer = self.terrainViewer || {});
