#include "decode/png_structure.h"

#include "decode/png_chunks.h"

namespace terrain::detail {

namespace {

constexpr std::uint32_t typeIHDR = chunkType("IHDR");
constexpr std::uint32_t typePLTE = chunkType("PLTE");
constexpr std::uint32_t typeTRNS = chunkType("tRNS");
constexpr std::uint32_t typeIDAT = chunkType("IDAT");
constexpr std::uint32_t typeIEND = chunkType("IEND");

constexpr std::uint32_t maxDimension = 0x7fffffffU;

bool bitDepthAllowed(std::uint8_t colorType, std::uint8_t depth) {
  switch (colorType) {
    case pngGrey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case pngIndexed:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case pngTruecolour:
    case pngGreyAlpha:
    case pngTruecolourAlpha:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

expected<PngHeader, Error> readHeaderChunk(std::span<const std::uint8_t> png,
                                                std::size_t& offset) {
  if (!hasPngSignature(png)) return unexpected(makeError("not a PNG file"));
  offset = pngSignatureSize;
  auto chunk = readChunk(png, offset);
  if (!chunk) return unexpected(chunk.error());
  if (chunk->type != typeIHDR) {
    return unexpected(makeError("first chunk is {}, not IHDR", chunkName(chunk->type)));
  }
  return parseIhdr(chunk->data);
}

expected<void, Error> checkPalette(const PngStructure& png,
                                        std::span<const std::uint8_t> data) {
  const auto& header = png.header;
  if (header.colorType == pngGrey || header.colorType == pngGreyAlpha) {
    return unexpected(
        makeError("PLTE chunk not allowed for colour type {}", header.colorType));
  }
  if (data.empty() || data.size() % 3 != 0 || data.size() > 256 * 3) {
    return unexpected(makeError("bad PLTE length {}", data.size()));
  }
  if (header.colorType == pngIndexed && data.size() / 3 > (std::size_t{1} << header.bitDepth)) {
    return unexpected(makeError("PLTE has {} entries, more than bit depth {} can index",
                                     data.size() / 3, header.bitDepth));
  }
  return {};
}

expected<void, Error> checkTransparency(const PngStructure& png,
                                             std::span<const std::uint8_t> data) {
  switch (png.header.colorType) {
    case pngGrey:
      if (data.size() != 2) return unexpected(makeError("bad tRNS length {}", data.size()));
      return {};
    case pngTruecolour:
      if (data.size() != 6) return unexpected(makeError("bad tRNS length {}", data.size()));
      return {};
    case pngIndexed:
      if (png.palette.empty()) return unexpected(makeError("tRNS chunk before PLTE"));
      // Longer than the palette is tolerated: the extra alphas apply to indexes past its end.
      if (data.size() > 256) return unexpected(makeError("bad tRNS length {}", data.size()));
      return {};
    default:
      return unexpected(
          makeError("tRNS chunk not allowed for colour type {}", png.header.colorType));
  }
}

}  // namespace

expected<PngHeader, Error> parseIhdr(std::span<const std::uint8_t> data) {
  if (data.size() != 13) return unexpected(makeError("bad IHDR length {}", data.size()));
  PngHeader header;
  header.width = readBigEndian32(data.data());
  header.height = readBigEndian32(data.data() + 4);
  header.bitDepth = data[8];
  header.colorType = data[9];
  if (header.width == 0 || header.width > maxDimension) {
    return unexpected(makeError("bad IHDR: width {} out of range", header.width));
  }
  if (header.height == 0 || header.height > maxDimension) {
    return unexpected(makeError("bad IHDR: height {} out of range", header.height));
  }
  if (header.colorType > 6 || header.colorType == 1 || header.colorType == 5) {
    return unexpected(makeError("bad IHDR: colour type {} not allowed", header.colorType));
  }
  if (!bitDepthAllowed(header.colorType, header.bitDepth)) {
    return unexpected(makeError("bad IHDR: bit depth {} not allowed for colour type {}",
                                     header.bitDepth, header.colorType));
  }
  if (data[10] != 0) return unexpected(makeError("bad IHDR: compression method {}", data[10]));
  if (data[11] != 0) return unexpected(makeError("bad IHDR: filter method {}", data[11]));
  if (data[12] > 1) return unexpected(makeError("bad IHDR: interlace method {}", data[12]));
  header.interlaced = data[12] == 1;
  return header;
}

expected<PngHeader, Error> readPngHeaderChunk(std::span<const std::uint8_t> png) {
  std::size_t offset = 0;
  return readHeaderChunk(png, offset);
}

expected<PngStructure, Error> readPngStructure(std::span<const std::uint8_t> png) {
  std::size_t offset = 0;
  auto header = readHeaderChunk(png, offset);
  if (!header) return unexpected(header.error());
  PngStructure result;
  result.header = *header;
  bool imageDataEnded = false;  // a chunk other than IDAT followed the IDAT run
  while (true) {
    if (offset == png.size()) return unexpected(makeError("missing IEND chunk"));
    auto chunk = readChunk(png, offset);
    if (!chunk) return unexpected(chunk.error());
    const bool inImageData = !result.imageData.empty();
    if (chunk->type == typeIDAT) {
      if (imageDataEnded) return unexpected(makeError("IDAT chunks not consecutive"));
      if (result.header.colorType == pngIndexed && result.palette.empty()) {
        return unexpected(makeError("missing PLTE chunk"));
      }
      result.imageData.push_back(chunk->data);
      result.imageDataBytes += chunk->data.size();
      continue;
    }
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
      if (result.hasTransparency) return unexpected(makeError("PLTE chunk after tRNS"));
      if (auto ok = checkPalette(result, chunk->data); !ok) return unexpected(ok.error());
      result.palette = chunk->data;
    } else if (chunk->type == typeTRNS) {
      if (inImageData) return unexpected(makeError("tRNS chunk after IDAT"));
      if (result.hasTransparency) return unexpected(makeError("duplicate tRNS chunk"));
      if (auto ok = checkTransparency(result, chunk->data); !ok) return unexpected(ok.error());
      result.hasTransparency = true;
      result.transparency = chunk->data;
    }
    // Every other chunk, unknown critical ones included, carries nothing that decoding uses.
  }
  if (result.imageData.empty()) return unexpected(makeError("no IDAT chunk"));
  return result;
}

}  // namespace terrain::detail
