// The per-map job: read the PNG, generate, replace the three outputs beside it.
#pragma once

#include <string_view>

#include "driver/task_sync.h"

namespace terrain {

// Puts at most one error on `queue` and lowers `counter` as its very last action.
void processMap(std::string_view mapName, CompletionCounter& counter, ErrorQueue& queue);

}  // namespace terrain
