// The thumbnail raster as WebP with straight alpha, through libwebp's advanced interface: the same
// calls its simple encoder makes, so that a refusal comes with libwebp's reason.
#include "encode/webp_encode.h"

#include <webp/encode.h>
#include <webp/types.h>

#include <array>
#include <cstring>
#include <utility>

#include "encode/first_partition_bound.h"

namespace terrain {

namespace {

// Lossless effort: method 0 and quality 0 are libwebp's fastest and leanest. A thumbnail that
// falls back has up to a quarter of a billion pixels; more effort saves a fifth of its size for
// three times the time and more memory (figures in bench/README.md).
constexpr int losslessMethod = 0;
constexpr float losslessQuality = 0.0F;

// Written as divisions so that huge sides cannot overflow the products they stand for
// (stride >= 4 * width, size >= stride * height).
bool argumentsValid(std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height,
                    std::int64_t stride) {
  return !pixels.empty() && width > 0 && height > 0 && stride > 0 && width <= stride / 4 &&
         pixels.size() / static_cast<std::uint64_t>(stride) >= static_cast<std::uint64_t>(height);
}

int continueUnlessCancelled(int /*percent*/, const WebPPicture* picture) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(picture->user_data);
  return cancel->load(std::memory_order_relaxed) ? 0 : 1;
}

// What the lossy encoding's progress hook learns. libwebp fills the statistics' segment sizes as
// it starts coding the macroblocks, after its analysis; from then on they are those the frame is
// written with, and if they prove that its first partition cannot fit, the encoding stops there
// instead of retrying every macroblock with ever fewer 4x4 modes before it fails anyway.
struct OverflowWatch {
  std::int64_t macroblocks = 0;
  bool checked = false;
  bool mustOverflow = false;
};

int continueUnlessOverflowProven(int /*percent*/, const WebPPicture* picture) {
  auto* watch = static_cast<OverflowWatch*>(picture->user_data);
  if (watch->checked || picture->stats == nullptr) return 1;
  const std::array<std::int64_t, 4> segments = {
      picture->stats->segment_size[0], picture->stats->segment_size[1],
      picture->stats->segment_size[2], picture->stats->segment_size[3]};
  if (segments[0] + segments[1] + segments[2] + segments[3] != watch->macroblocks) return 1;
  watch->checked = true;
  watch->mustOverflow = vp8FirstPartitionMustOverflow(watch->macroblocks, segments);
  return watch->mustOverflow ? 0 : 1;
}

WebPFailure failureOf(WebPEncodingError reason) {
  switch (reason) {
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return WebPFailure::firstPartition;
    case VP8_ENC_ERROR_USER_ABORT:
      return WebPFailure::cancelled;
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return WebPFailure::outOfMemory;
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return WebPFailure::badDimension;
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return WebPFailure::partitionOverflow;
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return WebPFailure::fileTooBig;
    default:
      return WebPFailure::failed;
  }
}

// One encoding of the raster with `config`, as libwebp's simple encoder runs it: a fresh picture
// of the raster's size (ARGB for lossless, YUVA for lossy), the RGBA import, WebPEncode into a
// memory writer.
expected<std::vector<std::uint8_t>, WebPFailure> encode(std::span<const std::uint8_t> pixels,
                                                        std::int64_t width, std::int64_t height,
                                                        std::int64_t stride,
                                                        const WebPConfig& config,
                                                        const std::atomic<bool>* cancel,
                                                        OverflowWatch* watch = nullptr) {
  if (!argumentsValid(pixels, width, height, stride)) {
    return unexpected(WebPFailure::badArguments);
  }
  // libwebp takes int sides; anything beyond that is far past the format's 16383 limit, so it
  // fails like any other size libwebp refuses instead of being truncated into a valid call.
  if (!std::in_range<int>(width) || !std::in_range<int>(height) || !std::in_range<int>(stride)) {
    return unexpected(WebPFailure::failed);
  }

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return unexpected(WebPFailure::failed);
  picture.use_argb = config.lossless;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (cancel != nullptr) {
    // libwebp hands the pointer back unchanged to the hook, which only reads through it.
    picture.user_data = const_cast<std::atomic<bool>*>(cancel);
    picture.progress_hook = continueUnlessCancelled;
  }
  // Statistics and hook only watch: libwebp writes the same bytes with them as without.
  WebPAuxStats stats;
  if (watch != nullptr) watch->macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
  if (watch != nullptr && vp8FirstPartitionMayOverflow(watch->macroblocks)) {
    std::memset(&stats, 0, sizeof stats);
    picture.stats = &stats;
    picture.user_data = watch;
    picture.progress_hook = continueUnlessOverflowProven;
  }

  const bool ok = WebPPictureImportRGBA(&picture, pixels.data(), static_cast<int>(stride)) != 0 &&
                  WebPEncode(&config, &picture) != 0;
  const WebPEncodingError reason = picture.error_code;
  WebPPictureFree(&picture);
  std::vector<std::uint8_t> encoded;
  if (ok && writer.mem != nullptr) encoded.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok && watch != nullptr && watch->mustOverflow) {
    return unexpected(WebPFailure::firstPartition);
  }
  if (!ok) return unexpected(failureOf(reason));
  if (encoded.empty()) return unexpected(WebPFailure::failed);
  return encoded;
}

}  // namespace

Error webpFailureError(WebPFailure failure, std::string_view adapter) {
  std::string_view reason = "failed";
  switch (failure) {
    case WebPFailure::badArguments:
      reason = "bad arguments";
      break;
    case WebPFailure::firstPartition:
      reason = "partition 0 overflow";
      break;
    case WebPFailure::cancelled:
      reason = "cancelled";
      break;
    case WebPFailure::outOfMemory:
      reason = "out of memory";
      break;
    case WebPFailure::badDimension:
      reason = "bad dimension";
      break;
    case WebPFailure::partitionOverflow:
      reason = "partition overflow";
      break;
    case WebPFailure::fileTooBig:
      reason = "file too big";
      break;
    case WebPFailure::failed:
      break;
  }
  return makeError("{}: {}", adapter, reason);
}

expected<std::vector<std::uint8_t>, WebPFailure> webpEncodeRGBA(
    std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height,
    std::int64_t stride, float quality) {
  if (quality < 0.0F) return unexpected(WebPFailure::badArguments);
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality)) {
    return unexpected(WebPFailure::failed);
  }
  // libwebp's own threads compress the alpha plane beside the VP8 data and split the analysis of
  // the macroblocks in two: the bytes of one thread, sooner. The lossless encoder gains nothing
  // from them at method 0 and stays on one (figures in bench/README.md).
  config.thread_level = 1;
  OverflowWatch watch;
  auto encoded = encode(pixels, width, height, stride, config, nullptr, &watch);
  // libwebp reports a thread that would not start as a failure of the whole encoding (out of
  // memory, or no reason); one thread gives the same bytes. Refusals of the picture itself stand.
  if (!encoded &&
      (encoded.error() == WebPFailure::outOfMemory || encoded.error() == WebPFailure::failed)) {
    config.thread_level = 0;
    OverflowWatch alone;
    encoded = encode(pixels, width, height, stride, config, nullptr, &alone);
  }
  return encoded;
}

expected<std::vector<std::uint8_t>, WebPFailure> webpEncodeLosslessRGBA(
    std::span<const std::uint8_t> pixels, std::int64_t width, std::int64_t height,
    std::int64_t stride, const std::atomic<bool>* cancel) {
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, losslessQuality)) {
    return unexpected(WebPFailure::failed);
  }
  config.lossless = 1;
  config.method = losslessMethod;
  // Transparent water keeps its colour, as the raster has it.
  config.exact = 1;
  return encode(pixels, width, height, stride, config, cancel);
}

}  // namespace terrain
