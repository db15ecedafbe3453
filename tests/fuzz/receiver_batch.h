// One fuzzed batch against a receiver that stores each file whose end it
// takes, with its answers disturbed as the input says: stale 'C's
// anywhere, answers late by up to a whole try and beyond, lost answers,
// duplicates answered at any time within a try, every ACK sent twice. A
// batch that the sender ends as sent must have arrived identical.
#pragma once

#include <cstdint>
#include <span>

#include "fuzz_files.h"

namespace fuzz {

// The input's first byte picks the batch (FileSet::batch), its second how
// the receiver answers duplicates and ACKs; each further byte disturbs one answer.
// Aborts when a batch that ended as sent differs from its files.
void run_receiver_batch(const FileSet& files, std::span<const std::uint8_t> input);

}  // namespace fuzz
