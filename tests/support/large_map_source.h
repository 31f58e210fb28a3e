// A map-like source image of any size, computed row by row so that no image is ever held whole:
// continents and coastlines from a few octaves of value noise, thousands of natural islands and
// lakes from the finer octaves, and stamped shapes of exactly 29, 30, 199 and 200 tiles at the
// removal thresholds. Every pixel is a pure function of its position, so the checker can compute
// the same rows again to know what each tile was made from.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace terrain::test_support {

// A stamp fills one cell of `stampCell` x `stampCell` pixels with a background of one kind and a
// shape of the other kind in it, well clear of the cell's edges.
inline constexpr std::uint32_t stampCell = 64;

enum class Stamp : std::uint8_t {
  None,
  Island29,      // 29 land tiles at sea: removed (becomes water)
  Island30,      // 30 land tiles at sea: stays land
  Island30Lake,  // 30 land tiles around a one-tile lake: stays land, the lake becomes land
  Lake199,       // 199 water tiles inside land: removed (becomes land)
  Lake200,       // 200 water tiles inside land: stays water
  Lake199Isle,   // 199 water tiles around a one-tile island: the island goes, the lake stays
};
inline constexpr int stampKinds = 7;
const char* stampName(Stamp stamp);

// What a tile of the finished map must be, where the source decides it locally.
enum class Expect : std::int8_t { Nothing = -1, Water = 0, Land = 1 };

class MapSource {
 public:
  MapSource(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Row y as 8-bit RGBA, 4 * width bytes.
  void rgbaRow(std::uint32_t y, std::span<std::uint8_t> out);

  // For each tile of row y: Water or Land where a stamp's outcome fixes the finished tile's kind,
  // Nothing elsewhere.
  void expectedRow(std::uint32_t y, std::span<Expect> out);

  // The stamp of every cell in the cell row holding pixel row y.
  std::span<const Stamp> stampsOfRow(std::uint32_t y);

 private:
  struct Octave {
    std::uint32_t spacing;
    float amplitude;
    std::vector<std::uint32_t> cellOfX;  // lattice column left of each x
    std::vector<float> weightOfX;        // smoothed position of x between two lattice columns
  };

  float heightAt(std::uint32_t x, std::uint32_t y) const;
  void heightRow(std::uint32_t y, std::span<float> out);
  // The cell (cx, cy)'s shape in shape-local coordinates: whether (u, v) is in the shape (1), in
  // its hole (2) or outside (0).
  static int shapeAt(Stamp stamp, std::uint32_t shapeWidth, std::uint32_t u, std::uint32_t v);
  std::uint32_t shapeWidth(std::uint32_t cx, std::uint32_t cy, Stamp stamp) const;

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<Octave> octaves_;
  std::vector<float> lattice_;  // one octave's column values interpolated to the current row
  std::vector<float> heights_;
  std::vector<float> elevations_;
  std::uint32_t stampsCellRow_ = UINT32_MAX;
  std::vector<Stamp> stamps_;
};

}  // namespace terrain::test_support
