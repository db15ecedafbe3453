// Remakes the fuzzer's seed corpus: `make_fuzz_seeds DIR` runs whole
// sessions of the sender against the unit tests' in-memory receiver, saves
// each as the answers the sender read, and replays every seed through the
// fuzzer's checks to be sure it still drives the very same session.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "answer_script.h"
#include "checked_batch.h"
#include "fuzz_files.h"
#include "tests/support/memory_receiver.h"
#include "ymodem/ymodem_sender.h"

namespace {

// The name becomes the seed's file name, so two sessions sharing one would overwrite each other's
// seed.
struct Session {
  const char* name;
  std::uint8_t selection;  // see FileSet::batch
  test_support::ReceiverScript script;
};

std::vector<Session> sessions() {
  // count + 5 * order, where order's digits (base 4, 3, 2) pick each next
  // file among those left.
  constexpr std::uint8_t ALL_IN_ORDER = 4;
  // Works out to 4 + 5 * 23 = 119. FileSet::batch takes 119 % 5 = 4 files and order 23, whose
  // picks are 23 % 4 = 3, then 5 % 3 = 2, then 1 % 2 = 1, then the one left: the last remaining
  // file each time.
  constexpr std::uint8_t ALL_REVERSED = 4 + 5 * (3 + 4 * (2 + 3 * 1));
  // Works out to 64: order 12 picks 0, 0, then 1, so only the third and fourth files change
  // places.
  constexpr std::uint8_t LAST_TWO_SWAPPED = 4 + 5 * (0 + 4 * (0 + 3 * 1));
  return {
      {"clean", ALL_IN_ORDER, {}},
      {"naks", ALL_REVERSED, {.nak_once_blocks = {1, 2, 5, 7}}},
      {"cancel", ALL_IN_ORDER, {.cancel_at_block = 5}},
      {"noise", LAST_TWO_SWAPPED, {.ack_first_eot = true, .stray_c_before_ack = true}},
      {"unacknowledged_close", ALL_IN_ORDER, {.ack_end_of_batch = false}},
      {"device_removed", ALL_REVERSED, {.throw_on_read_after_block = 3}},
      {"resend_on_c", ALL_IN_ORDER, {.c_once_blocks = {2, 4}, .c_for_first_header = true}},
      {"checksum_start", ALL_IN_ORDER, {.start = {0x15}}},
      {"streaming_start", ALL_IN_ORDER, {.start = {'G', 'G'}}},
      {"checksum_then_crc_start", ALL_IN_ORDER, {.start = {0x15, 'C'}}},
  };
}

struct Recording {
  ymodem::Bytes input;
  fuzz::Outcome outcome;
};

// Runs the session live, logging each answer as the sender reads it; the outcome is counted from
// the receiver's side, independently of the checker that later judges the replay.
Recording record(const fuzz::FileSet& files, const Session& session) {
  test_support::MemoryReceiver receiver(session.script);
  fuzz::AnswerRecorder answers;
  auto read = [&](std::size_t size, double timeout) {
    try {
      ymodem::Bytes got = receiver.read(size, timeout);
      if (got.empty()) answers.event(fuzz::LineEvent::TimeOut);
      answers.data(got);
      return got;
    } catch (const std::exception&) {
      // Logged before rethrowing, so the sender still meets the failure here and the replay can
      // raise one at the same read.
      answers.event(fuzz::LineEvent::ReadFails);
      throw;
    }
  };
  Recording recording;
  // Starts true because the reports below can only clear it: one negative index, a failure,
  // settles it for good.
  recording.outcome.succeeded = true;
  ymodem::Sender sender(
      read, [&](const ymodem::Bytes& data, double) { receiver.write(data); }, {},
      receiver.timing());
  std::vector<ymodem::FileToSend> paths;
  for (const fuzz::FuzzFile* file : files.batch(session.selection)) paths.push_back({file->path, std::nullopt});
  sender.send(paths, [&](int index, const std::string&, int, int) { recording.outcome.succeeded &= index >= 0; });
  for (const ymodem::Bytes& write : receiver.writes) recording.outcome.bytes_written += write.size();
  recording.outcome.writes = receiver.writes.size();
  // The selection must come first: run_checked_batch takes byte 0 as the batch and the rest as the
  // script.
  recording.input.push_back(session.selection);
  recording.input.insert(recording.input.end(), answers.bytes().begin(), answers.bytes().end());
  return recording;
}

// Compares success and totals, not the bytes written; those are checked during the replay itself.
bool same(const fuzz::Outcome& a, const fuzz::Outcome& b) {
  return a.succeeded == b.succeeded && a.writes == b.writes && a.bytes_written == b.bytes_written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // Shared by recording and replay, so both send the same files.
  const fuzz::FileSet files;
  for (const Session& session : sessions()) {
    const Recording recording = record(files, session);
    const fuzz::Outcome replayed = fuzz::run_checked_batch(files, recording.input);
    // A mismatch stops before this seed is saved, though seeds from earlier sessions stay in the
    // directory. A broken property aborts inside the replay instead.
    if (!same(recording.outcome, replayed)) {
      std::fprintf(stderr, "%s: the replay wrote %zu bytes in %zu writes, the session %zu in %zu\n", session.name,
                   replayed.bytes_written, replayed.writes, recording.outcome.bytes_written, recording.outcome.writes);
      return 1;
    }
    std::ofstream(dir / (std::string(session.name) + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(recording.input.data()),
               static_cast<std::streamsize>(recording.input.size()));
    std::printf("%-22s %4zu bytes, %s, %zu writes\n", session.name, recording.input.size(),
                replayed.succeeded ? "succeeds" : "fails", replayed.writes);
  }
  return 0;
}
