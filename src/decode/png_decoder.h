// PNG decoding reduced to the two bytes per pixel that classification reads: the alpha byte and the
// alpha-premultiplied blue byte (high bytes of A and floor(B * A / 65535) on 16-bit samples).
// Faces untrusted input: every read is bounds-checked and memory grows only with data that has
// actually been decoded, never with the size a header merely declares. How: docs/decoding.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/band_pool.h"
#include "core/error.h"
#include "decode/png_header.h"

namespace terrain {

// Receives each image row once, top to bottom: `alphaBlue` holds `width` pairs (alpha byte,
// premultiplied blue byte). Rows delivered before a failure are to be discarded by the caller.
using PngRowSink = std::function<void(std::uint32_t y, std::span<const std::uint8_t> alphaBlue)>;

// A PNG whose signature and header are read: enough to refuse an image by its size before any
// pixel work, and where decoding goes on from.
struct PngFile {
  std::span<const std::uint8_t> bytes;
  PngHeader header;
  std::size_t afterHeader = 0;  // offset of the first chunk after IHDR
};

expected<PngFile, Error> openPng(std::span<const std::uint8_t> png);

// Decodes the whole image, calling `onRow` for every row, in order. On a large image (by
// `split`: two bands or more) inflating and unfiltering run at once, `onRow` still one call at a
// time; the rows, their order and any error are the same as when decoding serially.
// Reads: `png.bytes` from `png.afterHeader` on. Writes: nothing but what `onRow` does.
// Pre: `png` from openPng, its bytes alive. Post: every row delivered once, top to bottom, and the
// whole stream checked (chunk CRCs, Adler-32), or an error and maybe some rows.
// Cost: linear in the file and the pixels; memory: a 128 KiB window and a few rows.
// Correctness: `PngContract.*` in tests/png_decoder_test.cpp decodes the corpus both ways.
expected<void, Error> decodePng(const PngFile& png, const PngRowSink& onRow, Split split = {});

// openPng, then decodePng.
expected<PngHeader, Error> decodePng(std::span<const std::uint8_t> png, const PngRowSink& onRow,
                                     Split split = {});

}  // namespace terrain
