// The bootloader's side of a YMODEM batch in CRC mode, with the faults a
// test can script into it. It receives one batch into a folder and reports
// how the batch ended.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <span>

#include "tests/support/file_header.h"
#include "tests/support/receiver/line.h"
#include "tests/support/receiver/output_file.h"
#include "ymodem/blocks.h"

namespace test_receiver {

struct ReceiverOptions {
  std::filesystem::path out_dir;
  std::chrono::milliseconds c_interval{1000};  // between 'C's while no header comes
  std::chrono::milliseconds next_c_delay{0};   // after a file's EOT ACK
  std::chrono::milliseconds slow_ack{0};       // before header ACKs and a file's first block ACK
  bool ack_first_eot = false;
  bool extra_c_before_ack = false;
  // The request repeated while waiting for the first header: 'C' for CRC
  // mode, NAK for checksum mode, 'G' for YMODEM-g.
  std::uint8_t start_request = 'C';
  // Discards whatever arrives between its first and second start request,
  // as a receiver that flushes its line on start does.
  bool flush_after_first_request = false;
  // Data blocks are counted across the batch from 1, each new block once.
  std::set<std::uint64_t> nak_blocks;            // NAKed the first time they arrive intact
  std::set<std::uint64_t> c_blocks;              // asked for again with 'C' the first time
  std::optional<std::uint64_t> cancel_at_block;  // answered with CAN CAN CAN
  std::optional<std::uint64_t> vanish_at_block;  // not answered at all
  // A block asked for again with 'C' is asked for again this often while it
  // does not come (0: NAKed after a second of silence instead), and the
  // transfer is cancelled after this many requests (0: never).
  std::chrono::milliseconds c_repeat{0};
  unsigned c_requests_before_cancel = 0;
  // A block whose number is not the one expected gets no answer at all.
  bool ignore_unexpected = false;
  // The first header is asked for once, then waited for without end.
  bool ask_once = false;
  // A 'C' sent just before this data block's ACK, which comes this much
  // later, as behind a flash write; nothing is read meanwhile.
  std::optional<std::uint64_t> stale_c_at_block;
  std::chrono::milliseconds stale_ack{0};
  unsigned stale_c_count = 1;  // 0: the ACK is only held
  // A repeated block is answered this long after it was read.
  std::chrono::milliseconds duplicate_delay{0};
  // Every ACK is sent again this long after it (0: once).
  std::chrono::milliseconds second_ack{0};
  // Taken as damaged the first time: the rest of it is purged, then NAKed.
  std::set<std::uint64_t> damaged_blocks;
  // How a block already acknowledged is answered when it comes again.
  enum class Duplicates { ack, nak, none } duplicates = Duplicates::ack;
  // After this many files the receiver asks for nothing more and stays
  // silent until its time limit, as a remote that resets once it has its
  // files behind a USB serial bridge.
  std::optional<std::size_t> files_then_reset;
  bool ack_end_of_batch = true;
};

enum class Outcome {
  batch_complete,
  sender_cancelled,
  scripted_cancel,
  scripted_vanish,
  bad_header
};

class Receiver {
 public:
  // Progress goes to `log`, one line per file.
  Receiver(Line& line, ReceiverOptions options, std::ostream& log);

  Outcome run();
  std::size_t files_received() const { return files_; }
  std::uint64_t bytes_received() const { return bytes_; }

 private:
  struct Frame {
    enum class Kind { block, bad_block, eot, silence, noise };
    explicit Frame(Kind frame_kind, std::uint8_t block_number = 0,
                   std::span<const std::uint8_t> block_payload = {})
        : kind(frame_kind), number(block_number), payload(block_payload) {}

    Kind kind = Kind::silence;
    std::uint8_t number = 0;
    std::span<const std::uint8_t> payload;  // valid until the next read
  };

  void receive_batch();
  test_support::FileHeader receive_header();
  void receive_file(OutputFile& file);
  bool accept_block(std::span<const std::uint8_t> payload, OutputFile& file, bool first);
  void ack_data_block();
  void acknowledge();
  void answer_repeat(bool started);
  void ask_again_or_nak(bool started);

  Frame read_frame(std::chrono::milliseconds timeout);
  Frame read_block(std::uint8_t start, std::size_t size);
  std::optional<std::uint8_t> read_byte(std::chrono::milliseconds timeout);
  void purge();
  std::size_t discard_for(std::chrono::milliseconds span);
  void send(std::span<const std::uint8_t> bytes);
  void send(std::uint8_t byte);

  Line& line_;
  ReceiverOptions options_;
  std::ostream& log_;
  // the block being read, start byte to CRC
  std::array<std::uint8_t, ymodem::LONG_BLOCK + ymodem::BLOCK_OVERHEAD> block_{};
  std::uint64_t data_blocks_ = 0;
  // When the block being waited for was last asked for again with 'C'.
  std::optional<std::chrono::steady_clock::time_point> asked_again_at_;
  unsigned requests_for_block_ = 0;
  std::size_t files_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace test_receiver
