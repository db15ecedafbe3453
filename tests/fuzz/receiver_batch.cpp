#include "receiver_batch.h"

#include <array>
#include <chrono>
#include <string>

#include "answer_timing.h"
#include "batch_checker.h"
#include "tests/support/profiles/profile_receiver.h"
#include "tests/support/profiles/simulated_link.h"
#include "ymodem/ymodem_sender.h"

namespace fuzz {

namespace {

using std::chrono::milliseconds;
using receiver_profiles::ProfileReceiver;

// How late an answer comes: none, behind a flash write, within the
// sender's 10 s try, and beyond it (the sender then writes a copy).
constexpr std::array<milliseconds, 8> DELAYS{milliseconds(0),    milliseconds(0),    milliseconds(0),
                                             milliseconds(250),  milliseconds(1000), milliseconds(3000),
                                             milliseconds(9500), milliseconds(15000)};
constexpr milliseconds ONE_TRY = std::chrono::duration_cast<milliseconds>(ymodem::LINE_READ_TIMEOUT);

// A family that takes a copy of a block as new data stores a block twice
// whenever the sender writes a copy after a lost or late answer: no sender
// can tell, so it is spared those. A request that crossed a block is
// followed by its answer within a second, as behind a flash write.
ProfileReceiver::FrameNoise noise_of(std::uint8_t byte, const receiver_profiles::ReceiverProfile& family) {
  const bool stores_copies = family.on_repeat == receiver_profiles::BlockAnswer::store;
  ProfileReceiver::FrameNoise noise{.damaged = (byte & 3) == 1,
                                    .answer_lost = (byte & 3) == 2 && !stores_copies,
                                    .stale_request = (byte & 3) == 3,
                                    .answer_delay = DELAYS[(byte >> 2) & 7]};
  if (noise.stale_request) noise.answer_delay = std::min(noise.answer_delay, milliseconds(1000));
  if (stores_copies && noise.answer_delay >= ONE_TRY) noise.answer_delay = milliseconds(1000);
  return noise;
}

}  // namespace

void run_receiver_batch(const FileSet& files, std::span<const std::uint8_t> input) {
  if (input.size() < 2) return;
  const std::vector<const FuzzFile*> batch = files.batch(input[0]);
  const auto& families = receiver_profiles::families();
  const receiver_profiles::ReceiverProfile& family = families[input[1] % families.size()];
  ProfileReceiver receiver(family, receiver_profiles::Case::clean);
  std::size_t next = 2;
  receiver.disturb_frames([&] {
    return next < input.size() ? noise_of(input[next++], family) : ProfileReceiver::FrameNoise{};
  });
  receiver_profiles::SimulatedLink link(receiver);
  const ymodem::SenderTiming timing = link.timing();
  AnswerTiming answer_timing(timing.pause_after_loss);
  link.watch(&answer_timing);
  ymodem::Sender sender([&](std::size_t size, double timeout) { return link.read(size, timeout); },
                        [&](const ymodem::Bytes& data, double) { link.write(data); }, {}, timing);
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
    const auto stored = receiver.files().find(file->name);
    if (stored == receiver.files().end()) {
      property_failed("the batch ended as sent, but " + file->name + " never ended at the " + family.name);
    }
    if (stored->second != std::string(file->content.begin(), file->content.end())) {
      property_failed("the batch ended as sent, but " + file->name + " was stored by the " + family.name + " with " +
                      std::to_string(stored->second.size()) + " of its " + std::to_string(file->content.size()) +
                      " bytes or with other bytes");
    }
  }
}

}  // namespace fuzz
