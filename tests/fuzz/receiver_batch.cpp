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

// Answers late by any time within the sender's 10 s try, as behind a
// flash write. (One later than the try makes the sender write a copy; the
// sender's tests script those cases one by one.)
constexpr std::array<milliseconds, 8> DELAYS{milliseconds(0),    milliseconds(0),    milliseconds(0),
                                             milliseconds(250),  milliseconds(1000), milliseconds(3000),
                                             milliseconds(6000), milliseconds(9500)};
// When, after reading a duplicate, the receiver answers it: any time within its own try.
constexpr std::array<milliseconds, 6> DUPLICATE_DELAYS{milliseconds(0),    milliseconds(350),  milliseconds(1000),
                                                       milliseconds(3000), milliseconds(6000), milliseconds(9500)};
constexpr std::uint8_t LOST = 0xE0;  // a byte at or above this loses the answer

test_support::AnswerNoise noise_of(std::uint8_t byte) {
  return {.stale_requests = (byte & 3) == 3 ? 0 : byte & 3, .delay = DELAYS[(byte >> 2) & 7], .lost = byte >= LOST};
}

// The second byte: how a duplicate is answered, and when; whether every ACK is sent twice.
test_support::ReceiverScript receiver_of(std::uint8_t byte) {
  static constexpr std::array<test_support::DuplicateAnswer, 3> ANSWERS{
      test_support::DuplicateAnswer::ack, test_support::DuplicateAnswer::nak, test_support::DuplicateAnswer::none};
  return {.duplicate_answer = ANSWERS[byte % 3],
          .duplicate_answer_delay = DUPLICATE_DELAYS[(byte / 3) % DUPLICATE_DELAYS.size()],
          .second_ack_after = (byte / 18) % 2 == 1 ? milliseconds(50) : milliseconds(0),
          .answer_latency = std::chrono::microseconds(1000)};
}

}  // namespace

void run_receiver_batch(const FileSet& files, std::span<const std::uint8_t> input) {
  if (input.size() < 2) return;
  const std::vector<const FuzzFile*> batch = files.batch(input[0]);
  std::size_t next = 2;
  test_support::ReceiverScript script = receiver_of(input[1]);
  // A receiver that ACKs twice gives more answers than writes: once an
  // answer is also lost, late or stale, the answers to copies can no longer
  // be counted by any sender. Its answers are left undisturbed; the
  // sender's tests script a late ACK to such a receiver.
  const bool acks_twice = script.second_ack_after.count() > 0;
  script.noise = [&] {
    if (next >= input.size()) return test_support::AnswerNoise{};
    const test_support::AnswerNoise noise = noise_of(input[next++]);
    return acks_twice ? test_support::AnswerNoise{} : noise;
  };
  test_support::MemoryReceiver receiver(script);
  ymodem::Sender sender([&](std::size_t size, double timeout) { return receiver.read(size, timeout); },
                        [&](const ymodem::Bytes& data, double) { receiver.write(data); },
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
    const auto stored = receiver.files.find(file->name);
    if (stored == receiver.files.end()) property_failed("the batch ended as sent, but " + file->name + " never ended");
    if (stored->second != std::string(file->content.begin(), file->content.end())) {
      property_failed("the batch ended as sent, but " + file->name + " was stored with " +
                      std::to_string(stored->second.size()) + " of its " + std::to_string(file->content.size()) +
                      " bytes or with other bytes");
    }
  }
}

}  // namespace fuzz
