/*
 * Measures on the simulated link's clock how soon the sender writes once its block has been
 * answered, and fails the property when it is late. Reads are split into bytes that raise the
 * answer count and may set a deadline; the next write tests that deadline, clears it and updates
 * the copy count. Both sides share the state of the current block, which starts afresh when
 * different bytes are written.
 */
#include "answer_timing.h"

#include <algorithm>
#include <string>

#include "batch_checker.h"

namespace fuzz {

namespace {
constexpr std::size_t SHORT_FRAME = ymodem::SHORT_BLOCK + ymodem::BLOCK_OVERHEAD;
int length_class(const ymodem::Bytes& block) { return block.size() > SHORT_FRAME ? 1 : 0; }
constexpr AnswerTiming::Time ONE_TRY = ymodem::LINE_READ_TIMEOUT;
double ms(AnswerTiming::Time t) { return std::chrono::duration<double, std::milli>(t).count(); }
}  // namespace

void AnswerTiming::on_write(Time at, const ymodem::Bytes& data) {
  if (_write_due && at > *_write_due) {
    property_failed("the sender wrote " + std::to_string(ms(at - _due_since)) +
                    " ms after the answer that left no copy of its block unanswered");
  }
  _write_due.reset();
  // Equal bytes are what marks a resend.
  const bool again = data == _block;
  if (!again) {
    const bool end_of_file = _block.size() == 1 && _block[0] == ymodem::EOT;
    _header_next = _header_next || end_of_file;
    _block = data;
    _is_header = data.size() > 1 && _header_next;
    if (_is_header) _header_next = false;
    _copies = 0;
    _answers = 0;
  }
  // A lone request that may have crossed the copy, and silence to the end
  // of the try after it, answer the copy.
  if (again && _asked_since_write && at - _written >= ONE_TRY) ++_answers;
  // Taken before this copy is counted: a first copy has 0 answers to 0 copies and is alone, a
  // resend after silence has 0 to 1 and is not.
  _alone = _answers >= _copies;
  ++_copies;
  _written = at;
  _asked_since_write = false;
}

void AnswerTiming::on_read(Time at, const ymodem::Bytes& data) {
  for (const std::uint8_t byte : data) on_answer(at, byte);
}

void AnswerTiming::on_answer(Time at, std::uint8_t byte) {
  if (_copies == 0) return;
  const bool request = byte == ymodem::CRC_REQUEST;
  if (request && at - _written <= stale_window()) {
    _asked_since_write = true;
    return;
  }
  if (!request && byte != ymodem::ACK && byte != ymodem::NAK) return;
  if (byte == ymodem::ACK && _alone && !_asked_since_write) {
    std::optional<Time>& fastest = _fastest[length_class(_block)];
    fastest = std::min(fastest.value_or(at - _written), at - _written);
  }
  ++_answers;
  // With two copies out, one NAK leaves a copy unanswered and sets no deadline; the second answer
  // does.
  if (_answers < _copies) return;
  const bool end = _block.size() == 1 && _block[0] == ymodem::EOT;
  if (byte == ymodem::ACK && (_is_header || end)) return;
  // A later answer must not push back a deadline already running.
  if (!_write_due) {
    _write_due = at + _allowed;
    _due_since = at;
  }
}

AnswerTiming::Time AnswerTiming::stale_window() const {
  const Time floor = std::chrono::milliseconds(500);
  const std::optional<Time>& fastest = _fastest[length_class(_block)];
  return fastest ? std::max(floor, *fastest) : floor;
}

}  // namespace fuzz
