// libFuzzer's entry points for the YMODEM sender: each input is one batch
// of the fixed files against the receiver's answers it holds, and one
// against a storing receiver whose answers it disturbs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "checked_batch.h"
#include "fuzz_files.h"
#include "receiver_batch.h"

namespace {

std::optional<fuzz::FileSet> files;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  files.emplace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_checked_batch(*files, std::span(data, size));
  fuzz::run_receiver_batch(*files, std::span(data, size));
  return 0;
}
