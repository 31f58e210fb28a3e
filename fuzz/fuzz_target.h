// The entry point every fuzz target defines: called by libFuzzer, or by replay_main.cpp for each
// file of a corpus.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
