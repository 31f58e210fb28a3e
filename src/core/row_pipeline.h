// Rows through two serial stages at once: a producer makes each row into a slot of a small ring
// and a consumer takes the rows in order, on two threads of a band pool, or in turn on the caller.
// How it hands rows over, and why neither side can wait for a thread that may not come:
// docs/decoding.md.
// Cost: two atomic stores and an uncontended mutex per row; a sleep and a wake per quarter ring.
// Correctness: tests/row_pipeline_test.cpp (every hand-over case, also under TSan).
#pragma once

#include <cstdint>

#include "core/band_pool.h"
#include "core/error.h"

namespace terrain {

// How a pipeline runs: `pool` null runs both stages in turn on the caller; otherwise the caller
// and one idle worker of `pool` run them at once, through `slots` slots (at least 2).
struct RowPipelinePlan {
  BandPool* pool = nullptr;
  std::uint32_t slots = 2;
};

// For `rows` rows of `rowBytes` bytes each: on two threads when `split` cuts their bytes into two
// bands or more, through a ring of about 256 KiB (8 to 256 slots); else in turn.
RowPipelinePlan planRowPipeline(Split split, std::uint64_t rows, std::uint64_t rowBytes);

namespace detail {
// A stage called through a pointer, so that the hand-over lives in one place (row_pipeline.cpp).
struct RowStage {
  void* fn;
  expected<void, Error> (*call)(void* fn, std::uint32_t row, std::uint32_t slot);
};
template <typename Fn>
RowStage rowStage(Fn& fn) {
  return {const_cast<void*>(static_cast<const void*>(&fn)),
          [](void* f, std::uint32_t row, std::uint32_t slot) -> expected<void, Error> {
            return (*static_cast<Fn*>(f))(row, slot);
          }};
}
expected<void, Error> runRowPipeline(const RowPipelinePlan& plan, std::uint32_t rows,
                                     RowStage produce, RowStage consume);
}  // namespace detail

// Calls produce(y, slot) and then consume(y, slot) for every row y of [0, rows), slot being
// y % plan.slots. Each stage sees its rows in order, one call at a time; consume may run on
// either thread. A slot keeps its row from the row's produce until the next row's consume has
// returned, so consume(y) may read row y - 1's slot too. A stage returns an error to stop both;
// the result is the first failure in row order. An exception from either stage stops both and is
// rethrown here once both have ended.
template <typename Produce, typename Consume>
expected<void, Error> runRowPipeline(const RowPipelinePlan& plan, std::uint32_t rows,
                                     Produce&& produce, Consume&& consume) {
  return detail::runRowPipeline(plan, rows, detail::rowStage(produce), detail::rowStage(consume));
}

}  // namespace terrain
