/*
 * Walks the chunks behind the PNG header in one pass and keeps views of the few that decoding
 * needs, refusing the file at the first broken rule. The partly filled result doubles as the
 * walk's state: what it already holds decides whether the next chunk may come. The two check
 * functions judge a chunk's length against the colour type, while the walk itself judges order and
 * duplicates. The result borrows its spans, so the file's bytes must outlive it.
 */
#include "decode/png_structure.h"

#include "decode/png_chunks.h"

namespace terrain::detail {

namespace {

constexpr std::uint32_t typeIHDR = chunkType("IHDR");
constexpr std::uint32_t typePLTE = chunkType("PLTE");
constexpr std::uint32_t typeTRNS = chunkType("tRNS");
constexpr std::uint32_t typeIDAT = chunkType("IDAT");
constexpr std::uint32_t typeIEND = chunkType("IEND");

// Refusing empty data here lets the walk take a non-empty palette as proof that PLTE was seen.
expected<void, Error> checkPalette(const PngStructure& png, std::span<const std::uint8_t> data) {
  const auto& header = png.header;
  if (header.colourType == pngGrey || header.colourType == pngGreyAlpha) {
    return unexpected(makeError("PLTE chunk not allowed for colour type {}", header.colourType));
  }
  if (data.empty() || data.size() % 3 != 0 || data.size() > 256 * 3) {
    return unexpected(makeError("bad PLTE length {}", data.size()));
  }
  // Bit depth 2 can index 4 colours, so 12 bytes pass and 15 bytes (5 entries) fail. Truecolour
  // images skip this test and are held only to 256 entries.
  if (header.colourType == pngIndexed && data.size() / 3 > (std::size_t{1} << header.bitDepth)) {
    return unexpected(makeError("PLTE has {} entries, more than bit depth {} can index",
                                data.size() / 3, header.bitDepth));
  }
  return {};
}

expected<void, Error> checkTransparency(const PngStructure& png,
                                        std::span<const std::uint8_t> data) {
  switch (png.header.colourType) {
    case pngGrey:
      if (data.size() != 2) return unexpected(makeError("bad tRNS length {}", data.size()));
      return {};
    case pngTruecolour:
      if (data.size() != 6) return unexpected(makeError("bad tRNS length {}", data.size()));
      return {};
    // Fewer alphas than palette entries, even none, are accepted.
    case pngIndexed:
      if (png.palette.empty()) return unexpected(makeError("tRNS chunk before PLTE"));
      // Longer than the palette is tolerated: the extra alphas apply to indexes past its end.
      if (data.size() > 256) return unexpected(makeError("bad tRNS length {}", data.size()));
      return {};
    default:
      return unexpected(
          makeError("tRNS chunk not allowed for colour type {}", png.header.colourType));
  }
}

}  // namespace

expected<PngStructure, Error> readPngStructure(std::span<const std::uint8_t> png,
                                               const PngHeader& header, std::size_t offset) {
  PngStructure result;
  result.header = header;
  bool imageDataEnded = false;  // a chunk other than IDAT followed the IDAT run
  while (true) {
    if (offset == png.size()) return unexpected(makeError("missing IEND chunk"));
    auto chunk = readChunk(png, offset);
    if (!chunk) return unexpected(chunk.error());
    // Taken before this chunk is stored. It counts spans, not bytes, so even a zero-length IDAT
    // starts the image data.
    const bool inImageData = !result.imageData.empty();
    if (chunk->type == typeIDAT) {
      if (imageDataEnded) return unexpected(makeError("IDAT chunks not consecutive"));
      if (result.header.colourType == pngIndexed && result.palette.empty()) {
        return unexpected(makeError("missing PLTE chunk"));
      }
      result.imageData.push_back(chunk->data);
      result.imageDataBytes += chunk->data.size();
      continue;
    }
    // Stays false for chunks ahead of the first IDAT. After IDAT, tEXt, the flag is true and a
    // further IDAT is refused.
    imageDataEnded = inImageData;
    if (chunk->type == typeIEND) {
      if (!chunk->data.empty())
        return unexpected(makeError("bad IEND length {}", chunk->data.size()));
      break;
    }
    if (chunk->type == typeIHDR) return unexpected(makeError("duplicate IHDR chunk"));
    if (chunk->type == typePLTE) {
      if (inImageData) return unexpected(makeError("PLTE chunk after IDAT"));
      if (!result.palette.empty()) return unexpected(makeError("duplicate PLTE chunk"));
      // Reached for grey and truecolour only, since an indexed image cannot have tRNS without a
      // palette.
      if (result.hasTransparency) return unexpected(makeError("PLTE chunk after tRNS"));
      if (auto ok = checkPalette(result, chunk->data); !ok) return unexpected(ok.error());
      result.palette = chunk->data;
    } else if (chunk->type == typeTRNS) {
      if (inImageData) return unexpected(makeError("tRNS chunk after IDAT"));
      if (result.hasTransparency) return unexpected(makeError("duplicate tRNS chunk"));
      if (auto ok = checkTransparency(result, chunk->data); !ok) return unexpected(ok.error());
      // A separate flag, because an indexed image's tRNS may be empty and its span would then look
      // absent.
      result.hasTransparency = true;
      result.transparency = chunk->data;
    }
    // Every other chunk, unknown critical ones included, carries nothing that decoding uses.
  }
  if (result.imageData.empty()) return unexpected(makeError("no IDAT chunk"));
  return result;
}

expected<PngStructure, Error> readPngStructure(std::span<const std::uint8_t> png) {
  std::size_t offset = 0;
  auto header = readPngHeader(png, offset);
  if (!header) return unexpected(header.error());
  return readPngStructure(png, *header, offset);
}

}  // namespace terrain::detail
