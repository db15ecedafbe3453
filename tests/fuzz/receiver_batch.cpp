#include "receiver_batch.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

#include "batch_checker.h"
#include "tests/support/memory_receiver.h"
#include "ymodem/ymodem_sender.h"

namespace fuzz {

namespace {

using std::chrono::milliseconds;

// Late answers up to 3 s: later than that, a receiver's answer outlasts
// the sender's try and no sender could tell which copy it was for.
constexpr std::array<milliseconds, 8> DELAYS{milliseconds(0),    milliseconds(0),    milliseconds(0),
                                             milliseconds(0),    milliseconds(250),  milliseconds(1000),
                                             milliseconds(2000), milliseconds(3000)};
constexpr std::uint8_t LOST = 0xE0;  // a byte at or above this loses the answer

test_support::AnswerNoise noise_of(std::uint8_t byte) {
  return {.stale_requests = (byte & 3) == 3 ? 0 : byte & 3, .delay = DELAYS[(byte >> 2) & 7], .lost = byte >= LOST};
}

test_support::DuplicateAnswer duplicates_of(std::uint8_t byte) {
  switch (byte % 3) {
    case 0: return test_support::DuplicateAnswer::ack;
    case 1: return test_support::DuplicateAnswer::nak;
    default: return test_support::DuplicateAnswer::none;
  }
}

}  // namespace

void run_receiver_batch(const FileSet& files, std::span<const std::uint8_t> input) {
  if (input.size() < 2) return;
  const std::vector<const FuzzFile*> batch = files.batch(input[0]);
  std::size_t next = 2;
  test_support::MemoryReceiver receiver({.duplicate_answer = duplicates_of(input[1]),
                                 .answer_latency = std::chrono::microseconds(1000),
                                 .noise = [&] { return next < input.size() ? noise_of(input[next++]) : test_support::AnswerNoise{}; }});
  ymodem::Sender sender([&](std::size_t size, double timeout) { return receiver.read(size, timeout); },
                        [&](const ymodem::Bytes& data, double) { receiver.write(data); }, ymodem::Protocol::YModem,
                        {}, receiver.timing());
  std::vector<ymodem::FileToSend> paths;
  for (const FuzzFile* file : batch) paths.push_back({file->path, std::nullopt});
  bool failed = false;
  bool last_complete = false;
  sender.send(paths, [&](int index, const std::string&, int total, int acknowledged) {
    failed = failed || index < 0;
    last_complete = index + 1 == static_cast<int>(batch.size()) && acknowledged == total;
  });
  if (failed || !last_complete) return;
  for (const FuzzFile* file : batch) {
    const std::string& stored = receiver.files[file->name];
    if (stored != std::string(file->content.begin(), file->content.end())) {
      property_failed("the batch ended as sent, but " + file->name + " was stored with " +
                      std::to_string(stored.size()) + " of its " + std::to_string(file->content.size()) +
                      " bytes or with other bytes");
    }
  }
}

}  // namespace fuzz
