// The receiving state machine: wait for a header, take a file's blocks until
// EOT, repeat until the null header. Every wait is bounded, and every way a
// batch can end unwinds to run() as one Outcome.
#include "tests/support/receiver/receiver.h"

#include <thread>
#include <utility>

#include "tests/support/ymodem_frame.h"

namespace test_receiver {

using namespace std::chrono_literals;
using ymodem::ACK;
using ymodem::CAN;
using ymodem::CRC_REQUEST;
using ymodem::NAK;
using test_support::FileHeader;

namespace {

// A pause this long inside a block means the rest of it is not coming.
constexpr auto block_silence = 1000ms;
// After a broken block, this much quiet means its leftovers have passed.
constexpr auto purge_quiet = 100ms;

// Unwinds from wherever the batch ends to Receiver::run().
struct Finished {
  Outcome outcome;
};

// The system-wide monotonic clock, which a test can compare with its own.
long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void pause_for(std::chrono::milliseconds delay) {
  if (delay > 0ms) std::this_thread::sleep_for(delay);
}

// Names that could reach outside the output folder are refused before
// anything touches the disk.
FileHeader refuse_unsafe_name(FileHeader header) {
  const std::string& name = header.name;
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    return FileHeader::invalid("unsafe file name \"" + name + "\"");
  }
  return header;
}

}  // namespace

Receiver::Receiver(Line& line, ReceiverOptions options, std::ostream& log)
    : line_(line), options_(std::move(options)), log_(log) {}

// A normal return from receive_batch means the null header came; the other outcomes arrive as a
// thrown Finished. Exceptions of other types pass through to the caller. The file, byte and block
// counters are not reset here, so one Receiver serves one batch.
Outcome Receiver::run() {
  try {
    receive_batch();
  } catch (const Finished& finished) {
    return finished.outcome;
  }
  return Outcome::batch_complete;
}

void Receiver::receive_batch() {
  while (true) {
    const FileHeader header = receive_header();
    if (header.kind == FileHeader::Kind::invalid) {
      log_ << "refused header: " << header.problem << '\n';
      send(std::array{CAN, CAN});
      throw Finished{Outcome::bad_header};
    }
    // This delay precedes the answer to the null header as well as to a file's header.
    pause_for(options_.slow_ack);
    if (header.kind == FileHeader::Kind::end_of_batch) {
      if (options_.ack_end_of_batch) acknowledge();
      else log_ << "left the end of the batch unanswered at " << steady_ms() << " ms as scripted\n";
      return;
    }
    // The output file is constructed before the header is acknowledged, so if that throws, the
    // sender has not been told to go on.
    OutputFile file(options_.out_dir / header.name, header.length);
    acknowledge();
    receive_file(file);
    log_ << "received " << header.name << ' ' << file.written() << " bytes\n";
    // A length mismatch is only logged; the file still counts as received.
    if (file.written() != header.length) {
      log_ << "warning: the header of " << header.name << " announced " << header.length
           << " bytes\n";
    }
    ++files_;
    bytes_ += file.written();
    // An empty files_then_reset compares unequal to every count, so the reset happens only when
    // scripted.
    if (files_ == options_.files_then_reset) {
      // The line stays, as behind a USB serial bridge, but nothing answers.
      log_ << "resetting after " << files_ << " files at " << steady_ms() << " ms as scripted" << std::endl;
      while (true) discard_for(block_silence);
    }
    pause_for(options_.next_c_delay);
  }
}

FileHeader Receiver::receive_header() {
  // The scripted start request applies only until the first file is complete; later headers are
  // asked for with 'C'.
  const std::uint8_t request = files_ == 0 ? options_.start_request : CRC_REQUEST;
  send(request);
  if (files_ == 0) log_ << "asked for the first header at " << steady_ms() << " ms" << std::endl;
  if (files_ == 0 && options_.flush_after_first_request) {
    // The flush lasts a whole c_interval and throws away any answer to the first request, which is
    // why the request is then sent again.
    log_ << "flushed " << discard_for(options_.c_interval) << " bytes after the first request\n";
    send(request);
  }
  while (true) {
    const Frame frame = read_frame(options_.c_interval);
    switch (frame.kind) {
      case Frame::Kind::block:
        if (frame.number == 0) {
          log_ << "received a header at " << steady_ms() << " ms\n";
          return refuse_unsafe_name(test_support::parse_file_header(frame.payload));
        }
        send(NAK);
        break;
      case Frame::Kind::bad_block:
        purge();
        send(NAK);
        break;
      case Frame::Kind::eot:  // the sender missed the ACK of its last EOT
        send(ACK);
        break;
      case Frame::Kind::noise: purge(); break;
      case Frame::Kind::silence:
        // With ask_once, silence before the first file just starts another wait. Later headers are
        // requested again after each silent c_interval.
        if (!options_.ask_once || files_ > 0) send(request);
        break;
    }
  }
}

void Receiver::receive_file(OutputFile& file) {
  send(CRC_REQUEST);
  std::uint8_t expected = 1;  // block count modulo 256
  bool started = false;
  bool ack_next_eot = options_.ack_first_eot;
  while (true) {
    // The shorter or longer c_repeat applies only while a block asked for again with 'C' is
    // outstanding; otherwise silence is declared after block_silence.
    const Frame frame = read_frame(asked_again_at_ && options_.c_repeat.count() > 0 ? options_.c_repeat : block_silence);
    switch (frame.kind) {
      case Frame::Kind::block:
        if (frame.number == expected) {
          if (accept_block(frame.payload, file, !started)) {
            ++expected;
            started = true;
          }
        } else if (frame.number == static_cast<std::uint8_t>(expected - 1)) {
          // The cast keeps the comparison modulo 256: when expected has wrapped to 0, expected - 1
          // is the int -1 and becomes 255, the previous block's number. At the start expected is
          // 1, so a repeat of number 0 is the header.
          answer_repeat(started);
        } else if (!options_.ignore_unexpected) {
          send(NAK);
        }
        break;
      case Frame::Kind::eot:
        // Unless ack_first_eot is set, a file's first EOT is NAKed and the next one acknowledged.
        // The flag is local, so each file starts this exchange afresh.
        if (!ack_next_eot) {
          ack_next_eot = true;
          send(NAK);
          break;
        }
        acknowledge();
        return;
      case Frame::Kind::bad_block:
      case Frame::Kind::noise:
        // The leftovers must be gone before the NAK, or their bytes could be read as the start of
        // the repeated block.
        purge();
        send(NAK);
        break;
      case Frame::Kind::silence: ask_again_or_nak(started); break;
    }
  }
}

// The sender missed our answer; before any data the repeat is the header.
void Receiver::answer_repeat(bool started) {
  using Duplicates = ReceiverOptions::Duplicates;
  log_ << "data block " << data_blocks_ << " came again\n";
  pause_for(options_.duplicate_delay);
  if (options_.duplicates == Duplicates::nak) return send(NAK);
  if (options_.duplicates == Duplicates::none) return;
  if (started) return ack_data_block();
  // A sender repeating its header needs the ACK and also the 'C' that starts the data, so both are
  // sent again.
  send(std::array{ACK, CRC_REQUEST});
}

void Receiver::ask_again_or_nak(bool started) {
  if (!asked_again_at_ || options_.c_repeat.count() == 0) return send(started ? NAK : CRC_REQUEST);
  // The request sent by accept_block counts as the first. With a limit of 3, two silences raise
  // the count to 3 and send two more requests, and the third silence cancels.
  if (options_.c_requests_before_cancel > 0 && requests_for_block_ >= options_.c_requests_before_cancel) {
    log_ << "cancelling after " << requests_for_block_ << " requests for data block " << data_blocks_ + 1 << '\n';
    send(std::array{CAN, CAN, CAN});
    throw Finished{Outcome::scripted_cancel};
  }
  ++requests_for_block_;
  send(CRC_REQUEST);
}

// False when the block was refused and must come again.
bool Receiver::accept_block(std::span<const std::uint8_t> payload, OutputFile& file, bool first) {
  // The number this block gets if accepted. A refusal leaves data_blocks_ alone, so the repeat has
  // the same number, and erasing it from a set makes that fault strike once. A number in several
  // sets is refused once for each, in the order of the checks below.
  const std::uint64_t count = data_blocks_ + 1;
  if (asked_again_at_) {
    // Clearing the time here ends the 'C' repeat mode, so later silences are handled the ordinary
    // way again.
    const auto waited = std::chrono::steady_clock::now() - *std::exchange(asked_again_at_, std::nullopt);
    log_ << "data block " << count << " came again after "
         << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
  }
  if (count == options_.vanish_at_block) {
    log_ << "vanishing at data block " << count << " as scripted\n";
    throw Finished{Outcome::scripted_vanish};
  }
  if (count == options_.cancel_at_block) {
    log_ << "cancelling at data block " << count << " as scripted\n";
    send(std::array{CAN, CAN, CAN});
    throw Finished{Outcome::scripted_cancel};
  }
  if (options_.nak_blocks.erase(count) != 0) {
    log_ << "NAKing data block " << count << " as scripted\n";
    send(NAK);
    return false;
  }
  if (options_.damaged_blocks.erase(count) != 0) {
    log_ << "taking data block " << count << " for damaged as scripted\n";
    purge();
    send(NAK);
    return false;
  }
  if (options_.c_blocks.erase(count) != 0) {
    log_ << "asking for data block " << count << " again with 'C' as scripted\n";
    send(CRC_REQUEST);
    asked_again_at_ = std::chrono::steady_clock::now();
    requests_for_block_ = 1;
    return false;
  }
  // The data is appended before the block is counted or acknowledged, so the sender moves on only
  // after append has returned.
  file.append(payload);
  ++data_blocks_;
  if (first) pause_for(options_.slow_ack);
  if (count == options_.stale_c_at_block) {
    for (unsigned i = 0; i < options_.stale_c_count; ++i) send(CRC_REQUEST);
    pause_for(options_.stale_ack);
  }
  ack_data_block();
  return true;
}

void Receiver::ack_data_block() {
  if (options_.extra_c_before_ack) send(CRC_REQUEST);
  acknowledge();
}

void Receiver::acknowledge() {
  send(ACK);
  if (options_.second_ack.count() == 0) return;
  pause_for(options_.second_ack);
  send(ACK);
}

Receiver::Frame Receiver::read_frame(std::chrono::milliseconds timeout) {
  const auto start = read_byte(timeout);
  if (!start) return Frame(Frame::Kind::silence);
  switch (*start) {
    case ymodem::SOH: return read_block(*start, ymodem::SHORT_BLOCK);
    case ymodem::STX: return read_block(*start, ymodem::LONG_BLOCK);
    case ymodem::EOT: return Frame(Frame::Kind::eot);
    case CAN:
      // A lone CAN is noise: silence gives an empty optional, which does not equal CAN, and a
      // different second byte is consumed along with the first.
      if (read_byte(block_silence) == CAN) throw Finished{Outcome::sender_cancelled};
      return Frame(Frame::Kind::noise);
    default: return Frame(Frame::Kind::noise);
  }
}

Receiver::Frame Receiver::read_block(std::uint8_t start, std::size_t size) {
  // The payload returned below views block_, so it must be used before another block is read over
  // it.
  const auto whole = std::span(block_).first(size + ymodem::BLOCK_OVERHEAD);
  whole[0] = start;
  for (auto rest = whole.subspan(1); !rest.empty();) {
    // A read may return only part of the block, so the loop continues with the rest. The silence
    // limit starts anew with each read and does not bound the whole block.
    const std::size_t got = line_.read_some(rest, block_silence);
    if (got == 0) return Frame(Frame::Kind::bad_block);
    rest = rest.subspan(got);
  }
  // The span has the length of a short or long block, which parse_frame accepts, so the optional
  // is used unchecked.
  const auto frame = test_support::parse_frame(whole);
  if (!frame->complement_holds || !frame->crc_holds) return Frame(Frame::Kind::bad_block);
  return Frame(Frame::Kind::block, frame->number, frame->payload);
}

std::optional<std::uint8_t> Receiver::read_byte(std::chrono::milliseconds timeout) {
  std::uint8_t byte = 0;
  if (line_.read_some(std::span(&byte, 1), timeout) == 0) return std::nullopt;
  return byte;
}

void Receiver::purge() {
  std::array<std::uint8_t, 256> leftovers{};
  // Each read that returns bytes starts the quiet period again, so this ends only after a gap of
  // purge_quiet.
  while (line_.read_some(leftovers, purge_quiet) != 0) {
  }
}

std::size_t Receiver::discard_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  std::array<std::uint8_t, 256> discarded{};
  std::size_t count = 0;
  // Unlike purge, this runs to a fixed deadline however much arrives. The cast truncates, so with
  // less than a millisecond left the reads get a zero timeout until the deadline passes.
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    count += line_.read_some(discarded, std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
  }
  return count;
}

void Receiver::send(std::span<const std::uint8_t> bytes) { line_.write(bytes); }

void Receiver::send(std::uint8_t byte) { line_.write(std::span(&byte, 1)); }

}  // namespace test_receiver
