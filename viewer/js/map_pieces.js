// Reads pieces of a packed map file without holding the whole of it: from a file on disk through
// Blob.slice, or over http through range requests. A reader is made from its origin, { blob } or
// { url, size }, which a worker can be sent to make its own.
(function mapPiecesScript(viewer) {
  'use strict';

  // Pieces closer than this are read as one span, gap included: each read has a cost of its own
  // (some 0.4 ms for a slice of a file, a request over http) worth about that many bytes.
  const JOIN_GAP = 1 << 18;

  function openReader(origin, signal) {
    let bytesRead = 0;
    const readSpan = origin.blob ? blobSpan(origin.blob) : rangeSpan(origin.url, signal);
    const read = async (offset, length) => {
      const bytes = await readSpan(offset, length);
      bytesRead += bytes.length;
      return bytes;
    };
    // pieces: [offset, length] pairs in order; resolves to their bytes one after the other.
    async function readPieces(pieces) {
      const spans = [];
      for (const [offset, length] of pieces) {
        const last = spans.at(-1);
        if (last && offset - last.end <= JOIN_GAP) last.end = offset + length;
        else spans.push({ start: offset, end: offset + length });
      }
      const bytes = await Promise.all(spans.map((span) => read(span.start, span.end - span.start)));
      if (pieces.length === 1) return bytes[0];
      const out = new Uint8Array(pieces.reduce((sum, [, length]) => sum + length, 0));
      let at = 0, k = 0;
      for (const [offset, length] of pieces) {
        while (offset + length > spans[k].end) k++;
        const from = offset - spans[k].start;
        out.set(bytes[k].subarray(from, from + length), at);
        at += length;
      }
      return out;
    }
    // The bytes from offset on, length of them, as a stream.
    async function stream(offset, length) {
      if (origin.blob) return origin.blob.slice(offset, offset + length).stream();
      return (await rangeResponse(origin.url, offset, length, signal)).body;
    }
    return {
      origin, read, readPieces, stream,
      size: origin.blob ? origin.blob.size : origin.size,
      get bytesRead() { return bytesRead; },
    };
  }

  const blobSpan = (blob) => async (offset, length) =>
    new Uint8Array(await blob.slice(offset, offset + length).arrayBuffer());

  async function rangeResponse(url, offset, length, signal) {
    const response = await fetch(url, { headers: { Range: `bytes=${offset}-${offset + length - 1}` }, signal });
    if (response.status !== 206) throw new Error(`the server answered a range request with ${response.status}`);
    return response;
  }

  function rangeSpan(url, signal) {
    return async (offset, length) => {
      const response = await rangeResponse(url, offset, length, signal);
      const bytes = new Uint8Array(await response.arrayBuffer());
      if (bytes.length !== length) throw new Error(`the server sent ${bytes.length} bytes for a range of ${length}`);
      return bytes;
    };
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

  // Tiles (x0 + i * s, y0 + j * s) for i < cols, j < rows of a width-wide map, row by row: one
  // piece of the file per row.
  async function readSamples(reader, width, x0, y0, cols, rows, s) {
    const length = (cols - 1) * s + 1;
    const pieces = [];
    for (let j = 0; j < rows; j++) pieces.push([4 + x0 + width * (y0 + j * s), length]);
    const bytes = await reader.readPieces(pieces);
    if (s === 1) return bytes;
    const samples = new Uint8Array(cols * rows);
    for (let j = 0, k = 0; j < rows; j++) {
      for (let i = 0, at = j * length; i < cols; i++, at += s) samples[k++] = bytes[at];
    }
    return samples;
  }

  viewer.mapPieces = { openReader, openUrl, readSamples };
  (viewer.workerScripts = viewer.workerScripts || []).push(mapPiecesScript);
})(self.terrainViewer = self.terrainViewer || {});
