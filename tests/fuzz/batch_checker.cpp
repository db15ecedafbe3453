/*
 * Checks a fuzzed batch from two sides and aborts at the first broken property. WriteChecker
 * follows the bytes on the line: each write must be the unit due next or a repeat of the last one,
 * and an ACK read afterwards moves it on. ReportChecker holds the sender's progress reports
 * against what WriteChecker has recorded, so the writes and reads behind a report must reach
 * WriteChecker before the report is checked. When the sender has returned, finish() tells a
 * reported failure from a complete batch.
 */
#include "batch_checker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "tests/support/ymodem_frame.h"
#include "ymodem/ymodem_sender.h"

namespace fuzz {

using ymodem::Bytes;

// Never returns, and callers rely on it: they go on to use a frame or unit whose absence they have
// just reported here.
void property_failed(const std::string& what) {
  std::fprintf(stderr, "\nsender property failed: %s\n", what.c_str());
  std::abort();
}

namespace {

// A CAN run and a little more: what a failure may add to the blocks' bytes.
constexpr std::size_t CANCEL_ALLOWANCE = 16;

std::string shape(const Bytes& data) {
  if (data.empty()) return "an empty write";
  char first[8];
  std::snprintf(first, sizeof first, "0x%02X", data[0]);
  return std::to_string(data.size()) + " bytes starting with " + first;
}

// The shape is tested first, since number, complement and CRC mean something only in a frame whose
// length fits its start byte.
test_support::Frame intact_frame(const Bytes& data, const std::string& what) {
  const std::optional<test_support::Frame> frame = test_support::parse_frame(data);
  if (!frame || !frame->start_fits) property_failed(what + " was written as " + shape(data));
  if (!frame->complement_holds) property_failed(what + ": its number's complement is wrong");
  if (!frame->crc_holds) property_failed(what + ": its CRC is wrong");
  return *frame;
}

// Whether `payload` is `text` followed by nothing but `fill`.
bool holds(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> text, std::uint8_t fill) {
  // The size test comes first because first() and subspan() need a payload at least as long as the
  // text. With an empty text the whole payload must be fill.
  return payload.size() >= text.size() && std::ranges::equal(payload.first(text.size()), text) &&
         std::ranges::all_of(payload.subspan(text.size()), [fill](std::uint8_t b) { return b == fill; });
}

}  // namespace

void WriteChecker::on_write(const Bytes& data) {
  if (_cancelled) property_failed("wrote " + shape(data) + " after cancelling the batch");
  ++_writes;
  _bytes += data.size();
  check_byte_bound();
  // A run of two or more CANs ends the batch and is no unit, so it leaves the last unit and its
  // tries alone. Its bytes are already counted, which is what CANCEL_ALLOWANCE makes room for. A
  // single CAN is checked as a unit and fails.
  if (data.size() >= 2 && std::ranges::all_of(data, [](std::uint8_t b) { return b == ymodem::CAN; })) {
    _cancelled = true;
    return;
  }
  // An EOT is written again after an ACK that may not have been its own,
  // when the receiver refuses it or stays silent; what follows it needs no
  // further ACK.
  const bool acked = _acked || _end_written_again;
  const bool end_again = _last && acked && _last->kind == Unit::Kind::End && data == Bytes{ymodem::EOT};
  // Without an ACK only the last unit may be written again; with one, the next is due, except that
  // an EOT may still be repeated. After EOT, ACK, EOT, the next header or closing block is
  // accepted without another ACK.
  const bool resend = _last && (!acked || end_again);
  const std::optional<Unit> unit = resend ? _last : due();
  if (!unit) property_failed("wrote " + shape(data) + " after the closing block was acknowledged");
  check_unit(*unit, data);
  // An EOT repeated after its ACK starts again at 1, as its earlier tries were already answered.
  _tries = resend && !end_again ? _tries + 1 : 1;
  if (_tries > ymodem::MAX_TRIES) property_failed("wrote " + describe(*unit) + " " + std::to_string(_tries) + " times");
  _end_written_again = end_again || (resend && _end_written_again);
  _last = unit;
  _acked = false;
  if (unit->kind == Unit::Kind::Closing) _closing_written = true;
}

void WriteChecker::on_line_failure() {
  // Losing the line once every EOT is acknowledged is remembered as an end of the batch without a
  // closing block. all_of holds for an empty list, so an empty batch is excluded by its own test.
  const bool every_end = std::ranges::all_of(_end_acked, [](bool acked) { return acked; });
  _gone_after_every_end = _gone_after_every_end || (every_end && !_batch.empty());
}

void WriteChecker::on_read(const Bytes& data) {
  // One ACK settles one write: further ACKs, in this read or later ones, change nothing until the
  // next write clears _acked.
  if (!_last || _acked || _cancelled || std::ranges::find(data, ymodem::ACK) == data.end()) return;
  _acked = true;
  ++_acknowledged_writes;
  // Blocks are numbered from 1 and acknowledged in order, so the last number is also the count.
  if (_last->kind == Unit::Kind::Data) _blocks_acked[_last->file] = _last->block;
  if (_last->kind == Unit::Kind::End) _end_acked[_last->file] = true;
}

std::optional<WriteChecker::Unit> WriteChecker::due() const {
  if (_last) return after(*_last);
  if (_batch.empty()) return Unit{Unit::Kind::Closing};
  return Unit{Unit::Kind::Header, 0};
}

// The order the batch must keep. One file of two data blocks gives header, block 1, block 2, EOT,
// closing block, then nothing; a file without data goes from its header straight to its EOT.
std::optional<WriteChecker::Unit> WriteChecker::after(const Unit& unit) const {
  using Kind = Unit::Kind;
  // The closing block belongs to no file, and the batch may be empty, so _batch must not be
  // indexed for it.
  const int blocks = unit.kind == Kind::Closing ? 0 : _batch[unit.file]->data_blocks();
  switch (unit.kind) {
    case Kind::Header:
      return blocks > 0 ? Unit{Kind::Data, unit.file, 1} : Unit{Kind::End, unit.file};
    case Kind::Data:
      return unit.block < blocks ? Unit{Kind::Data, unit.file, unit.block + 1} : Unit{Kind::End, unit.file};
    case Kind::End:
      return unit.file + 1 < _batch.size() ? Unit{Kind::Header, unit.file + 1} : Unit{Kind::Closing};
    case Kind::Closing:
      break;
  }
  return std::nullopt;
}

std::string WriteChecker::describe(const Unit& unit) const {
  switch (unit.kind) {
    case Unit::Kind::Header:
      return "the header of " + _batch[unit.file]->name;
    case Unit::Kind::Data:
      return "block " + std::to_string(unit.block) + " of " + _batch[unit.file]->name;
    case Unit::Kind::End:
      return "the EOT of " + _batch[unit.file]->name;
    case Unit::Kind::Closing:
      break;
  }
  return "the closing block of the batch";
}

// Runs before on_write updates _last and _acked, so these still describe the write before this
// one.
void WriteChecker::check_unit(const Unit& unit, const Bytes& data) const {
  const std::string what = (_last && !_acked && !_end_written_again ? "the resend (no ACK since its last write) of " : "") + describe(unit);
  if (unit.kind == Unit::Kind::End) {
    if (data != Bytes{ymodem::EOT}) property_failed(what + " was written as " + shape(data));
    return;
  }
  const test_support::Frame frame = intact_frame(data, what);
  if (unit.kind == Unit::Kind::Closing) {
    if (frame.number != 0 || !holds(frame.payload, {}, 0)) property_failed(what + " is not a null block 0");
    return;
  }
  const FuzzFile& file = *_batch[unit.file];
  if (unit.kind == Unit::Kind::Header) {
    // The receiver finds the end of the fields by a NUL, so one must follow them.
    if (frame.number != 0 || frame.payload.size() == file.header.size() || !holds(frame.payload, file.header, 0)) {
      property_failed(what + " does not hold its name, size, time and mode, then a NUL");
    }
    return;
  }
  // Block 3 starts at byte 2048. In a file of 1500 bytes, block 2 holds the last 476 and must be
  // filled up with 548 pad bytes.
  const std::size_t offset = static_cast<std::size_t>(unit.block - 1) * ymodem::LONG_BLOCK;
  const auto content =
      std::span(file.content).subspan(offset, std::min(ymodem::LONG_BLOCK, file.content.size() - offset));
  if (frame.start != ymodem::STX) property_failed(what + " is not a 1024-byte block");
  // The number is one byte and wraps within a file: block 256 carries 0 and block 257 carries 1.
  if (frame.number != static_cast<std::uint8_t>(unit.block & 0xFF))
    property_failed(what + " has the number " + std::to_string(frame.number));
  if (!holds(frame.payload, content, ymodem::DATA_PAD))
    property_failed(what + " does not hold the file's bytes at " + std::to_string(offset));
}

void WriteChecker::check_byte_bound() const {
  // Each acknowledged write, and the one still open, may have cost MAX_TRIES long frames. After 3
  // acknowledged writes that makes 4 times MAX_TRIES frames, and the allowance.
  const std::size_t bound =
      (_acknowledged_writes + 1) * ymodem::MAX_TRIES * (ymodem::LONG_BLOCK + ymodem::BLOCK_OVERHEAD) + CANCEL_ALLOWANCE;
  if (_bytes > bound) {
    property_failed("wrote " + std::to_string(_bytes) + " bytes for " + std::to_string(_acknowledged_writes) +
                    " acknowledged writes");
  }
}

void ReportChecker::on_report(int index, const std::string& name, int total, int acknowledged) {
  const std::string report = "reported (" + std::to_string(index) + ", " + name + ", " + std::to_string(total) + ", " +
                             std::to_string(acknowledged) + ")";
  if (_failed) property_failed(report + " after its failure");
  if (_batch_complete) property_failed(report + " after the last file was complete");
  // Index -1 reports a failure, with the reason in place of the name, so it is taken before the
  // range test would refuse it.
  if (index == -1) {
    if (name.empty()) property_failed("reported a failure without a reason");
    _failed = true;
    return;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= _batch.size()) property_failed(report + " out of the batch");
  // Going back to an earlier file fails here; a file skipped on the way forward is found by
  // finish().
  if (index < _index) property_failed(report + " after file " + std::to_string(_index));
  // Each file counts from its own start, or a new file's 0 would seem to fall below the last
  // file's count.
  if (index > _index) _acknowledged = 0;
  _index = index;
  const auto file = static_cast<std::size_t>(index);
  if (name != _batch[file]->name || total != _batch[file]->packets()) {
    property_failed(report + " for " + _batch[file]->name + " of " + std::to_string(_batch[file]->packets()) +
                    " packets");
  }
  if (acknowledged < _acknowledged || acknowledged > total) {
    property_failed(report + " after " + std::to_string(_acknowledged) + " acknowledged");
  }
  _acknowledged = acknowledged;
  // A full count claims more than blocks, so it is held to the acknowledged EOT as well.
  if (acknowledged == total) return check_complete(file);
  // A partial count may lag behind the blocks acknowledged on the line but not run ahead of them.
  if (acknowledged > _writes.acknowledged_blocks(file)) {
    property_failed(report + " with " + std::to_string(_writes.acknowledged_blocks(file)) + " blocks acknowledged");
  }
}

void ReportChecker::check_complete(std::size_t index) {
  const FuzzFile& file = *_batch[index];
  const std::string what = "reported " + file.name + " complete";
  if (_writes.acknowledged_blocks(index) < file.data_blocks()) {
    property_failed(what + " with " + std::to_string(_writes.acknowledged_blocks(index)) + " of its " +
                    std::to_string(file.data_blocks()) + " blocks acknowledged");
  }
  if (!_writes.end_acknowledged(index)) property_failed(what + " before its EOT was acknowledged");
  if (_writes.cancelled()) property_failed(what + " after cancelling the batch");
  // The last file also stands for the batch: its completion must wait for the closing block or the
  // lost line, and no report may follow it.
  if (index + 1 == _batch.size()) {
    if (!_writes.batch_closed())
      property_failed(what + ", the last of the batch, before writing the closing block or losing the line");
    _batch_complete = true;
  }
  _complete[index] = true;
}

bool ReportChecker::finish() const {
  // After a reported failure, files may be left incomplete and the batch unclosed.
  if (_failed) return false;
  for (std::size_t i = 0; i < _batch.size(); ++i) {
    if (!_complete[i])
      property_failed("returned with no failure reported and " + _batch[i]->name + " never reported complete");
  }
  if (!_writes.batch_closed() || _writes.cancelled())
    property_failed("returned with no failure reported, but the batch was not closed");
  return true;
}

}  // namespace fuzz
