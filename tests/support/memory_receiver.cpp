/*
 * Plays the receiving side of a YMODEM transfer without waiting for real time. A write is decoded
 * at once, and its answers go into _pending, each byte with the simulated time at which it
 * arrives; a read moves _now forward and hands out what is due. Blocks pass through on_block to
 * on_header or on_data, and on_eot stores the finished file. _free_at marks when the receiver is
 * done with its last answer and may lie ahead of _now, so answers given in quick succession still
 * leave one after another.
 */
#include "tests/support/memory_receiver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tests/support/file_header.h"
#include "tests/support/simulated_clock.h"
#include "ymodem/blocks.h"

namespace test_support {

using namespace ymodem;

namespace {
// lrzsz's rb: a 5 s time-out with nothing read, then 1 s of draining.
constexpr std::chrono::seconds LOST_WRITE_NAK_AFTER{6};
}  // namespace

MemoryReceiver::MemoryReceiver(ReceiverScript script) : _script(std::move(script)) {
  if (_script.start.empty()) _script.start = {'C'};
  for (std::uint8_t byte : _script.start) _pending.push_back({byte, Duration{}});
}

void MemoryReceiver::throw_if_gone(const char* doing) const {
  // The comparison is strict: at exactly _gone_at the device still works, which is why read()
  // steps a microsecond past it.
  if (_gone_at && _now > *_gone_at) throw std::runtime_error(std::string(doing) + " /dev/ttyACM0: the device is gone");
}

Bytes MemoryReceiver::read(std::size_t size, double timeout) {
  if (_script.throw_on_read_after_block >= 0 && _data_blocks >= _script.throw_on_read_after_block) {
    throw std::runtime_error("Reading from /dev/ttyACM0: the device is gone");
  }
  throw_if_gone("Reading from");
  // The wait passes, and never more than the line's read time-out.
  const Duration wait = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::min(timeout, 10.0)));
  // What the device sent before it went still arrives.
  const bool answer_first = !_pending.empty() && _gone_at && _pending.front().at <= *_gone_at;
  // With the device going at 2 s, a 1 s wait begun at 1.5 s stops just after 2 s and throws,
  // instead of running on to 2.5 s.
  if (_gone_at && !answer_first && _now + wait >= *_gone_at) {
    _now = *_gone_at + std::chrono::microseconds(1);
    throw_if_gone("Reading from");
  }
  // Has to run before _pending is looked at, so that a repeated request due within this wait ends
  // it.
  schedule_rerequest(_now + wait);
  // _pending is sorted by time, so its front alone tells whether anything arrives; if not, the
  // whole wait is spent.
  if (_pending.empty() || silent() || _pending.front().at > _now + wait) {
    _now += wait;
    return {};
  }
  _now = std::max(_now, _pending.front().at);
  Bytes out;
  // Takes only the bytes that are due by now; one arriving a millisecond later is left for the
  // next read.
  while (!_pending.empty() && _pending.front().at <= _now && out.size() < size) {
    out.push_back(_pending.front().byte);
    _pending.pop_front();
  }
  _now += std::chrono::microseconds(100);
  return out;
}

void MemoryReceiver::write(const Bytes& data) {
  if (_script.end_of_batch_write_fails && data == end_of_batch_block()) {
    throw std::runtime_error("Writing to /dev/ttyACM0: the device is gone");
  }
  throw_if_gone("Writing to");
  writes.push_back(data);
  // The sender's line discards the input that has arrived before each write;
  // what the receiver sends later is still to come.
  while (!_pending.empty() && _pending.front().at <= _now) _pending.pop_front();
  // A lost write is recorded in writes but never parsed or counted as a block.
  if (lost_in_clearing()) {
    answer_at(_now + LOST_WRITE_NAK_AFTER, {NAK});
    _now += std::chrono::microseconds(100);
    return;
  }
  _now += std::chrono::microseconds(100);
  if (done_answering()) return;
  if (data.size() == 1 && data[0] == EOT) return on_eot();
  // A write is taken for a block by its length alone; the start byte is not looked at.
  if (const auto frame = test_support::parse_frame(data)) on_block(*frame);
}

void MemoryReceiver::answer(std::initializer_list<std::uint8_t> bytes, bool after_storing,
                            std::chrono::milliseconds busy) {
  const AnswerNoise noise = _script.noise ? _script.noise() : AnswerNoise{};
  // With _now at 10 ms, _free_at at 30 ms and a latency of 5 ms, the answer leaves at 35 ms.
  _free_at = std::max(_now, _free_at) + _script.answer_latency + busy;
  for (int i = 0; i < noise.stale_requests; ++i) answer_at(_free_at, {'C'});
  if (after_storing) _free_at += noise.delay;
  // Stale requests queued above still arrive, and the time spent on the lost answer still counts.
  if (noise.lost) return;
  for (std::uint8_t byte : bytes) {
    answer_at(_free_at, {byte});
    if (byte != ACK || _script.second_ack_after.count() == 0) continue;
    // Moves the rest of the answer too: for ACK, 'C' and 20 ms, the second ACK and then the 'C'
    // both come 20 ms after the first ACK.
    _free_at += _script.second_ack_after;
    answer_at(_free_at, {ACK});
  }
}

void MemoryReceiver::answer_duplicate() {
  if (_script.duplicate_answer == DuplicateAnswer::none) return;
  answer({_script.duplicate_answer == DuplicateAnswer::ack ? ACK : NAK}, false, _script.duplicate_answer_delay);
}

// _last_answer_at may lie ahead of _now, so a write made before the answer has left is lost as
// well.
bool MemoryReceiver::lost_in_clearing() const {
  return _script.clears_input_after_answer.count() > 0 && _last_answer_at &&
         _now < *_last_answer_at + _script.clears_input_after_answer;
}

void MemoryReceiver::answer_at(Duration at, std::initializer_list<std::uint8_t> bytes) {
  _last_answer_at = std::max(at, _last_answer_at.value_or(at));
  for (std::uint8_t byte : bytes) {
    // Inserting before the first later byte keeps _pending sorted, and bytes with equal times in
    // the order they were queued.
    const auto later = std::find_if(_pending.begin(), _pending.end(), [at](const Timed& t) { return t.at > at; });
    _pending.insert(later, {byte, at});
  }
}

// The receiver's own repeated requests for a block it asked for again: the
// next one is put on the line once the sender waits long enough to see it.
void MemoryReceiver::schedule_rerequest(Duration until) {
  // Queues at most one request per read; that request ends the read, and the next read schedules
  // the following one.
  if (!_rerequest || _rerequest->next_at > until) return;
  if (_rerequest->left == 0) {
    answer_at(_rerequest->next_at, {CAN, CAN});
    _rerequest.reset();
    return;
  }
  answer_at(_rerequest->next_at, {'C'});
  _rerequest->next_at += _script.c_repeat_interval;
  --_rerequest->left;
}

void MemoryReceiver::ask_again(Duration first_at) {
  answer_at(first_at, {'C'});
  if (_script.c_repeat_interval.count() == 0) return;
  // With 3 requests and interval i, left starts at 2: 'C' at t, t+i and t+2i, then CAN CAN at
  // t+3i. Starting at -1, the count moves away from zero and no cancel comes.
  const int left = _script.c_requests_before_cancel > 0 ? _script.c_requests_before_cancel - 1 : -1;
  _rerequest = Rerequest{first_at + _script.c_repeat_interval, left};
}

void MemoryReceiver::on_eot() {
  // An EOT again once the file ended: the sender did not hear that it was
  // taken, and is told again.
  if (_current.empty() && _files_ended > 0) return answer({ACK, 'C'});
  ++_eots;
  if (_eots == 1 && !_script.ack_first_eot) return answer({NAK});
  _eots = 0;
  files[_current] = std::exchange(_content, {});
  _current.clear();
  ++_files_ended;
  // The default of -1 never matches, as _files_ended is at least 1 here.
  if (_files_ended == _script.gone_after_files) {
    answer({ACK}, true);
    _gone_at = _free_at + _script.gone_after;
    return;
  }
  // Tested after the count went up, so the end that brings on the silence still gets its ACK, but
  // no 'C' for a next header.
  if (done_answering()) return answer({ACK});
  answer({ACK, 'C'}, true);
}

void MemoryReceiver::on_block(const test_support::Frame& frame) {
  if (!frame.complement_holds || !frame.crc_holds) return answer({NAK});
  // Block numbers wrap from 255 to 0, so number 0 is a header only while no file is open.
  if (frame.number == 0 && _current.empty()) {
    // The exchange stands last so that a closing block, whose payload starts with 0, does not use
    // up the one repeated request.
    if (frame.payload[0] != 0 && _script.c_for_first_header && !std::exchange(_header_asked_again, true)) {
      ask_again(_now);
      return;
    }
    return on_header(frame.payload);
  }
  on_data(frame);
}

void MemoryReceiver::on_header(std::span<const std::uint8_t> payload) {
  const test_support::FileHeader header = test_support::parse_file_header(payload);
  if (header.kind == test_support::FileHeader::Kind::end_of_batch) {
    batch_ended = true;
    if (_script.ack_end_of_batch) answer({ACK}, true);
    return;
  }
  // A malformed header fails the write, as a line fault would, and the batch ends there.
  if (header.kind == test_support::FileHeader::Kind::invalid) throw std::invalid_argument(header.problem);
  _rerequest.reset();
  _current = header.name;
  headers.push_back(header.fields);
  _expected_size = header.length;
  _content.clear();
  _next_number = 1;
  answer({ACK, 'C'}, true);
}

void MemoryReceiver::on_data(const test_support::Frame& frame) {
  const std::uint8_t number = frame.number;
  // The cast makes the number before 0 come out as 255. Right after a header the expected number
  // is 1, so a repeated header, number 0, is also answered as a duplicate.
  if (number == static_cast<std::uint8_t>(_next_number - 1)) return answer_duplicate();  // a repeat
  if (number != _next_number) return answer({NAK});
  // _data_blocks moves only once the block gets past the refusals below, so a resent block is
  // counted under the same number.
  const int counted = _data_blocks + 1;
  if (counted == _script.nak_always_block) return answer({NAK});
  // _naks_sent is shared with the 'C' case below: a block in both sets is refused once, with NAK.
  if (_script.nak_once_blocks.count(counted) && _naks_sent[counted]++ == 0) return answer({NAK});
  if (_script.c_once_blocks.count(counted) && _naks_sent[counted]++ == 0) return ask_again(_now);
  _rerequest.reset();
  _data_blocks = counted;
  if (counted == _script.cancel_at_block) return answer({CAN, CAN});
  // The block that starts the silence is counted but neither stored nor answered.
  if (silent()) return;
  std::string& content = _content;
  // Cuts off the padding: for a 1500-byte file in 1024-byte blocks, the second block adds 476
  // bytes.
  const std::size_t take = std::min<std::size_t>(frame.payload.size(), _expected_size - content.size());
  content.append(reinterpret_cast<const char*>(frame.payload.data()), take);
  ++_next_number;
  if (_script.stray_c_before_ack) answer({'C', 0x55, 0x00});
  if (counted == _script.stale_c_block) {
    for (int i = 0; i < _script.stale_c_count; ++i) answer({'C'});
    // Holds back only the ACK; the 'C's queued above keep their earlier times.
    _free_at += _script.stale_c_ack_delay;
  }
  answer({ACK}, true);
}

ymodem::SenderTiming MemoryReceiver::timing() { return simulated_timing(_now); }

}  // namespace test_support
