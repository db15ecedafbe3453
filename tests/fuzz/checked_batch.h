// One fuzzed batch: the sender against the receiver's answers held in an
// input, over a simulated line and clock, with every property checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_files.h"

namespace fuzz {

struct Outcome {
  bool succeeded = false;
  std::size_t writes = 0;
  std::size_t bytes_written = 0;
};

// The input's first byte picks the batch (FileSet::batch); the rest is an
// AnswerScript. Aborts when a property fails.
Outcome run_checked_batch(const FileSet& files, std::span<const std::uint8_t> input);

}  // namespace fuzz
