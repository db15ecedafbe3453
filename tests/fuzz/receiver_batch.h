// One fuzzed batch against a family of real bootloaders' receivers, played
// on the simulated line, with the blocks it reads disturbed as the input
// says: flipped on the wire, their answers lost, crossed by a stale
// request of the receiver's own, answered late behind a flash write, by up
// to a whole try and beyond. Two properties are checked: a batch that the
// sender ends as sent has arrived identical, and the sender keeps no
// receiver waiting (answer_timing.h).
#pragma once

#include <cstdint>
#include <span>

#include "fuzz_files.h"

namespace fuzz {

// The input's first byte picks the batch (FileSet::batch), its second the
// family; each further byte disturbs one block that the receiver reads.
// Aborts when a property fails.
void run_receiver_batch(const FileSet& files, std::span<const std::uint8_t> input);

}  // namespace fuzz
