/*
 * Chooses, once per image, the function that turns an unfiltered scanline into two output bytes
 * per pixel, and prepares the data it reads. makeRowConverter works from the colour type, bit
 * depth and transparency: grey up to 8 bits and indexed images get a filled sample table, the
 * other formats a dedicated loop, with a transparent colour where there is one. It also records
 * which bytes of a pixel need unfiltering. The loops read no byte outside that selection, so a
 * converter and its lanes have to change together.
 */
#include "decode/png_row_convert.h"

#include "decode/png_premultiply.h"

namespace terrain::detail {

namespace {

// Rows and outputs never overlap; saying so (`__restrict`) lets the compiler vectorise the loops.

std::uint16_t load16(const std::uint8_t* p) {
  // PNG stores 16-bit samples high byte first: bytes 0x12, 0x34 give 0x1234.
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Greyscale up to 8 bits and indexed: every sample goes through the sample table.
template <unsigned Depth>
void convertLookup(const RowConverter& self, const std::uint8_t* __restrict row,
                   std::uint32_t width, std::uint8_t* __restrict out) {
  const std::uint8_t* table = self.sampleTable.data();
  if constexpr (Depth == 8) {
    for (std::size_t x = 0; x < width; ++x) {
      // Entries are two bytes wide, so sample 255 reads bytes 510 and 511, the last of the
      // 512-byte table.
      const std::uint8_t* pair = table + 2 * row[x];
      out[2 * x] = pair[0];
      out[2 * x + 1] = pair[1];
    }
  } else {
    constexpr unsigned perByte = 8 / Depth;
    constexpr unsigned mask = (1U << Depth) - 1;
    std::uint32_t x = 0;
    // Only the inner loop advances x, and it also stops at width. At depth 1 a width of 10 reads
    // two bytes and ignores the last six bits of the second.
    for (std::size_t i = 0; x < width; ++i) {
      const unsigned byte = row[i];
      // Samples are packed from the most significant bit down.
      for (unsigned k = 0; k < perByte && x < width; ++k, ++x) {
        // At depth 2 the byte 0b11100100 is shifted by 6, 4, 2 and 0 and yields samples 3, 2, 1,
        // 0.
        const unsigned sample = (byte >> (8 - Depth * (k + 1))) & mask;
        out[2 * x] = table[2 * sample];
        out[2 * x + 1] = table[2 * sample + 1];
      }
    }
  }
}

void convertGrey16(const RowConverter&, const std::uint8_t* __restrict row, std::uint32_t width,
                   std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    out[2 * x] = 0xff;
    // With full alpha, premultiplying leaves the sample unchanged, so its high byte is already the
    // result.
    out[2 * x + 1] = row[2 * x];
  }
}

void convertGrey16Transparent(const RowConverter& self, const std::uint8_t* __restrict row,
                              std::uint32_t width, std::uint8_t* __restrict out) {
  const std::uint16_t key = self.transparent[0];
  for (std::size_t x = 0; x < width; ++x) {
    // Both bytes take part in the comparison: with key 0x1234, a grey of 0x1235 stays opaque and
    // outputs 0x12.
    const bool clear = load16(row + 2 * x) == key;
    out[2 * x] = clear ? 0 : 0xff;
    out[2 * x + 1] = clear ? 0 : row[2 * x];
  }
}

void convertGreyAlpha8(const RowConverter&, const std::uint8_t* __restrict row, std::uint32_t width,
                       std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t alpha = row[2 * x + 1];
    out[2 * x] = alpha;
    // Grey stands in for blue. Grey 200 with alpha 128 gives 200 * 128 * 257 / 65280 = 100,
    // rounded down; with alpha 255 the grey comes back unchanged.
    out[2 * x + 1] = premultipliedBlue8(row[2 * x], alpha);
  }
}

void convertGreyAlpha16(const RowConverter&, const std::uint8_t* __restrict row,
                        std::uint32_t width, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint16_t alpha = load16(row + 4 * x + 2);
    out[2 * x] = static_cast<std::uint8_t>(alpha >> 8);
    // The product uses the full 16-bit alpha, not the high byte just written, so precision is
    // dropped only once, at the end.
    out[2 * x + 1] = premultipliedBlue16(load16(row + 4 * x), alpha);
  }
}

void convertTruecolour8(const RowConverter&, const std::uint8_t* __restrict row,
                        std::uint32_t width, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    out[2 * x] = 0xff;
    out[2 * x + 1] = row[3 * x + 2];
  }
}

void convertTruecolour8Transparent(const RowConverter& self, const std::uint8_t* __restrict row,
                                   std::uint32_t width, std::uint8_t* __restrict out) {
  // Compared by the low byte of each 16-bit tRNS sample.
  const auto r = static_cast<std::uint8_t>(self.transparent[0]);
  const auto g = static_cast<std::uint8_t>(self.transparent[1]);
  const auto b = static_cast<std::uint8_t>(self.transparent[2]);
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t* p = row + 3 * x;
    // All three channels must match, which is why a keyed image keeps every lane unfiltered
    // although only blue is output. A match writes zero blue as well, as premultiplying by alpha 0
    // would.
    const bool clear = p[0] == r && p[1] == g && p[2] == b;
    out[2 * x] = clear ? 0 : 0xff;
    out[2 * x + 1] = clear ? 0 : p[2];
  }
}

void convertTruecolour16(const RowConverter&, const std::uint8_t* __restrict row,
                         std::uint32_t width, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    out[2 * x] = 0xff;
    // Byte 4 is the high byte of blue. The other five bytes of the pixel may still be filtered
    // here, so they must not be read.
    out[2 * x + 1] = row[6 * x + 4];
  }
}

void convertTruecolour16Transparent(const RowConverter& self, const std::uint8_t* __restrict row,
                                    std::uint32_t width, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t* p = row + 6 * x;
    const bool clear = load16(p) == self.transparent[0] && load16(p + 2) == self.transparent[1] &&
                       load16(p + 4) == self.transparent[2];
    out[2 * x] = clear ? 0 : 0xff;
    out[2 * x + 1] = clear ? 0 : p[4];
  }
}

void convertTruecolourAlpha8(const RowConverter&, const std::uint8_t* __restrict row,
                             std::uint32_t width, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t alpha = row[4 * x + 3];
    out[2 * x] = alpha;
    // Bytes 2 and 3, blue and alpha, are the only unfiltered ones in each pixel.
    out[2 * x + 1] = premultipliedBlue8(row[4 * x + 2], alpha);
  }
}

void convertTruecolourAlpha16(const RowConverter&, const std::uint8_t* __restrict row,
                              std::uint32_t width, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint16_t alpha = load16(row + 8 * x + 6);
    out[2 * x] = static_cast<std::uint8_t>(alpha >> 8);
    out[2 * x + 1] = premultipliedBlue16(load16(row + 8 * x + 4), alpha);
  }
}

// Makes the depth a template argument, so shift and mask are constants inside the loop. Grey of 16
// bits never gets here, as makeRowConverter handles it first.
RowConverter::Convert lookupConverter(unsigned depth) {
  switch (depth) {
    case 1:
      return convertLookup<1>;
    case 2:
      return convertLookup<2>;
    case 4:
      return convertLookup<4>;
    default:
      return convertLookup<8>;
  }
}

// Greyscale of up to 8 bits: the sample scaled to 8 bits; the tRNS grey (its low byte) is scaled
// by the same factor in 8-bit arithmetic, so a value past the depth's range may wrap onto a grey.
void fillGreyTable(RowConverter& converter, const PngStructure& png) {
  const unsigned depth = png.header.bitDepth;
  // The division is exact for depths 1, 2, 4 and 8, giving 255, 85, 17 and 1, so the largest
  // sample always maps to 255.
  const unsigned scale = 255U / ((1U << depth) - 1U);
  const bool keyed = png.hasTransparency;
  // The cast keeps the low 8 bits of the product. At depth 4 a key of 5 becomes 85 and clears
  // sample 5, while a key byte of 20 gives 340, kept as 84, which equals no scaled grey.
  const auto key = static_cast<std::uint8_t>(keyed ? png.transparency[1] * scale : 0);
  for (unsigned sample = 0; sample < (1U << depth); ++sample) {
    const auto grey = static_cast<std::uint8_t>(sample * scale);
    const bool clear = keyed && grey == key;
    converter.sampleTable[2 * sample] = clear ? 0 : 0xff;
    converter.sampleTable[2 * sample + 1] = clear ? 0 : grey;
  }
}

// Indexes past the palette are opaque black unless tRNS reaches them.
void fillPaletteTable(RowConverter& converter, const PngStructure& png) {
  const std::size_t entries = png.palette.size() / 3;
  // All 256 entries are filled whatever the palette size, so any index a row can hold finds a
  // defined pair.
  for (std::size_t index = 0; index < 256; ++index) {
    const std::uint8_t blue = index < entries ? png.palette[3 * index + 2] : 0;
    // A tRNS chunk shorter than the palette leaves the remaining entries opaque; without one the
    // span is empty and every entry is opaque.
    const std::uint8_t alpha = index < png.transparency.size() ? png.transparency[index] : 0xff;
    converter.sampleTable[2 * index] = alpha;
    converter.sampleTable[2 * index + 1] = premultipliedBlue8(blue, alpha);
  }
}

}  // namespace

RowConverter makeRowConverter(const PngStructure& png) {
  RowConverter converter;
  const unsigned depth = png.header.bitDepth;
  const bool keyed = png.hasTransparency;
  if (keyed && (png.header.colourType == pngGrey || png.header.colourType == pngTruecolour)) {
    // checkTransparency has limited the data to 2 bytes for grey and 6 for truecolour, so at most
    // three keys are written to the three-element array. Grey of up to 8 bits applies its key
    // through the table instead.
    for (std::size_t i = 0; i < png.transparency.size() / 2; ++i) {
      converter.transparent[i] = load16(png.transparency.data() + 2 * i);
    }
  }
  const unsigned pixelBytes = bytesPerPixel(png.header);
  const unsigned sampleBytes = depth == 16 ? 2 : 1;
  // By default every byte is unfiltered; the branches below narrow this only where the chosen
  // converter ignores some channels.
  converter.lanes = {pixelBytes, 0, pixelBytes};
  if (png.header.colourType == pngTruecolour && !keyed) {
    // Only blue, and of 16-bit blue only the high byte, since an opaque pixel reports it as is.
    converter.lanes = {pixelBytes, 2 * sampleBytes, 1};
  } else if (png.header.colourType == pngTruecolourAlpha) {
    // Blue and alpha in full: {4, 2, 2} for 8-bit and {8, 4, 4} for 16-bit samples, whose low
    // bytes count in the premultiplication. selectUnfilter has a dedicated loop for each of these
    // selections; a partial one it does not list unfilters every byte.
    converter.lanes = {pixelBytes, 2 * sampleBytes, 2 * sampleBytes};
  }
  switch (png.header.colourType) {
    case pngGrey:
      if (depth == 16) {
        converter.convert = keyed ? convertGrey16Transparent : convertGrey16;
      } else {
        fillGreyTable(converter, png);
        converter.convert = lookupConverter(depth);
      }
      break;
    case pngIndexed:
      fillPaletteTable(converter, png);
      converter.convert = lookupConverter(depth);
      break;
    case pngGreyAlpha:
      converter.convert = depth == 16 ? convertGreyAlpha16 : convertGreyAlpha8;
      break;
    case pngTruecolour:
      if (depth == 16) {
        converter.convert = keyed ? convertTruecolour16Transparent : convertTruecolour16;
      } else {
        converter.convert = keyed ? convertTruecolour8Transparent : convertTruecolour8;
      }
      break;
    // Truecolour with alpha, which needs neither a table nor a key.
    default:
      converter.convert = depth == 16 ? convertTruecolourAlpha16 : convertTruecolourAlpha8;
      break;
  }
  return converter;
}

}  // namespace terrain::detail
