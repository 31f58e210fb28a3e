// The lossy thumbnail's early stop, checked against libwebp run to its end: for each picture, the
// thumbnails' lossy adapter (webpEncodeRGBA) and libwebp's encoder with the same settings but
// nothing watching it must agree on the outcome, and where lossy succeeds on every byte. Prints one
// line per picture with both outcomes and times, and exits 1 on any difference.
//
// Usage: lossy_overflow_check --maps DIR [--names A,B,...]        each map's own thumbnail (all 25)
//        lossy_overflow_check --maps DIR --name NAME --tile N      its thumbnail repeated to NxN
//        lossy_overflow_check --webp FILE --crop N                 the top-left NxN of a decoded
//                                                                  raster (a lossless thumbnail)
//        lossy_overflow_check --sea N                              NxN of open sea with a few
//                                                                  islands, which lossy holds
//                                                                  even at the largest sizes
// Pictures of the larger sizes take minutes each where lossy fails: libwebp retries every
// macroblock up to 17 times before it gives up.
#include <webp/decode.h>
#include <webp/encode.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "driver/batch.h"
#include "encode/webp_encode.h"
#include "support/log_capture.h"
#include "terrain_gen.h"

using namespace terrain;

namespace {

struct Picture {
  std::string name;
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Outcome {
  std::string what;  // "lossy", "partition 0 overflow" or another failure
  std::vector<std::uint8_t> bytes;
  double seconds = 0;
};

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libwebp's encoder as WebPEncodeRGBA runs it (default preset at the thumbnails' quality), with the
// adapter's thread setting and no hook or statistics.
Outcome plainLibwebp(const Picture& p) {
  const auto start = std::chrono::steady_clock::now();
  WebPConfig config;
  WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, thumbnailWebPQuality);
  config.thread_level = 1;
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.width = static_cast<int>(p.width);
  picture.height = static_cast<int>(p.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPPictureImportRGBA(&picture, p.rgba.data(), static_cast<int>(4 * p.width)) &&
                  WebPEncode(&config, &picture);
  Outcome out;
  if (ok) {
    out.what = "lossy";
    out.bytes.assign(writer.mem, writer.mem + writer.size);
  } else if (picture.error_code == VP8_ENC_ERROR_PARTITION0_OVERFLOW) {
    out.what = "partition 0 overflow";
  } else {
    out.what = "error " + std::to_string(picture.error_code);
  }
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  out.seconds = since(start);
  return out;
}

Outcome adapter(const Picture& p) {
  const auto start = std::chrono::steady_clock::now();
  auto encoded = webpEncodeRGBA(p.rgba, p.width, p.height, 4 * p.width, thumbnailWebPQuality);
  Outcome out;
  if (encoded) {
    out.what = "lossy";
    out.bytes = std::move(*encoded);
  } else if (encoded.error() == WebPFailure::firstPartition) {
    out.what = "partition 0 overflow";
  } else {
    out.what = webpFailureError(encoded.error()).message;
  }
  out.seconds = since(start);
  return out;
}

bool check(const Picture& p) {
  const Outcome ours = adapter(p);
  const Outcome plain = plainLibwebp(p);
  const bool same = ours.what == plain.what && ours.bytes == plain.bytes;
  std::printf("%-28s %6lldx%-6lld libwebp: %-21s %8.2f s   ours: %-21s %8.2f s   %s\n",
              p.name.c_str(), static_cast<long long>(p.width), static_cast<long long>(p.height),
              plain.what.c_str(), plain.seconds, ours.what.c_str(), ours.seconds,
              same ? (ours.bytes.empty() ? "same outcome" : "same bytes") : "DIFFERENT");
  std::fflush(stdout);
  return same;
}

std::optional<Picture> mapThumbnail(const std::string& dir, const std::string& name) {
  auto png = readWholeFile(dir + "/" + name + ".png");
  if (!png) {
    std::fprintf(stderr, "%s\n", png.error().message.c_str());
    return std::nullopt;
  }
  const test_support::LogCapture quiet;
  auto result = GenerateMap(
      GeneratorArgs{.Name = name, .ImageBuffer = std::move(*png), .MapInfo = "", .RemoveSmall = true});
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), result.error().message.c_str());
    return std::nullopt;
  }
  const auto& thumb = result->Thumb;
  const std::uint8_t* bytes = thumb.pixels.data();
  return Picture{name, thumb.width, thumb.height,
                 std::vector<std::uint8_t>(bytes, bytes + thumb.pixels.size())};
}

Picture tiled(const Picture& tile, std::int64_t side) {
  Picture p{tile.name + " repeated", side, side, {}};
  p.rgba.resize(static_cast<std::size_t>(4 * side * side));
  for (std::int64_t y = 0; y < side; ++y) {
    for (std::int64_t x = 0; x < side; ++x) {
      const std::size_t from = static_cast<std::size_t>(4 * ((y % tile.height) * tile.width + x % tile.width));
      std::memcpy(&p.rgba[static_cast<std::size_t>(4 * (y * side + x))], &tile.rgba[from], 4);
    }
  }
  return p;
}

std::optional<Picture> cropped(const std::string& file, std::int64_t side) {
  auto data = readWholeFile(file);
  if (!data) return std::nullopt;
  int width = 0, height = 0;
  std::uint8_t* decoded = WebPDecodeRGBA(data->data(), data->size(), &width, &height);
  if (decoded == nullptr || side > width || side > height) {
    WebPFree(decoded);
    std::fprintf(stderr, "%s: cannot decode a %lldx%lld part\n", file.c_str(),
                 static_cast<long long>(side), static_cast<long long>(side));
    return std::nullopt;
  }
  Picture p{"crop of " + file.substr(file.rfind('/') + 1), side, side, {}};
  p.rgba.resize(static_cast<std::size_t>(4 * side * side));
  for (std::int64_t y = 0; y < side; ++y) {
    std::memcpy(&p.rgba[static_cast<std::size_t>(4 * y * side)], decoded + 4 * y * width,
                static_cast<std::size_t>(4 * side));
  }
  WebPFree(decoded);
  return p;
}

// Transparent deep sea with a small square island every 1024 pixels:
// cheap macroblocks, so that lossy succeeds at sizes where the early stop is watching.
Picture sea(std::int64_t side) {
  Picture p{"sea with islands", side, side, {}};
  p.rgba.resize(static_cast<std::size_t>(4 * side * side));
  for (std::int64_t y = 0; y < side; ++y) {
    for (std::int64_t x = 0; x < side; ++x) {
      const bool land = x % 1024 < 40 && y % 1024 < 40;
      const std::uint8_t shade = static_cast<std::uint8_t>(100 + (x + y) % 32);
      const std::array<std::uint8_t, 4> pixel =
          land ? std::array<std::uint8_t, 4>{shade, 160, 90, 255}
               : std::array<std::uint8_t, 4>{0, 0, 106, 0};
      std::memcpy(&p.rgba[static_cast<std::size_t>(4 * (y * side + x))], pixel.data(), 4);
    }
  }
  return p;
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mapsDir, names, name, webp;
  std::int64_t tile = 0, crop = 0, seaSide = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--maps") mapsDir = value;
    else if (option == "--names") names = value;
    else if (option == "--name") name = value;
    else if (option == "--tile") tile = std::atoll(value.c_str());
    else if (option == "--webp") webp = value;
    else if (option == "--crop") crop = std::atoll(value.c_str());
    else if (option == "--sea") seaSide = std::atoll(value.c_str());
  }
  bool allSame = true;
  if (seaSide > 0) {
    allSame = check(sea(seaSide));
  } else if (!webp.empty() && crop > 0) {
    auto p = cropped(webp, crop);
    if (!p) return 2;
    allSame = check(*p);
  } else if (!mapsDir.empty() && !name.empty() && tile > 0) {
    auto thumb = mapThumbnail(mapsDir, name);
    if (!thumb) return 2;
    allSame = check(tiled(*thumb, tile));
  } else if (!mapsDir.empty()) {
    std::vector<std::string> list = split(names);
    if (list.empty()) list.assign(maps.begin(), maps.end());
    for (const std::string& map : list) {
      auto thumb = mapThumbnail(mapsDir, map);
      if (!thumb) return 2;
      allSame = check(*thumb) && allSame;
    }
  } else {
    std::fprintf(stderr, "usage: see the head of bench/lossy_overflow_check.cpp\n");
    return 2;
  }
  return allSame ? 0 : 1;
}
