/*
 * Plays a YMODEM receiver as a state machine whose clock is set from outside. The driver queues
 * stamped bytes with arrive, run_until then takes bytes and timer expiries in time order, and what
 * the handlers write collects in _sent until take_sent hands it over. _mode says whether input is
 * read, left queued or dropped, and _phase whether a header or data is due. There is one timer
 * with one action: each new wait, drain or busy spell replaces the one before, and a handler that
 * sets none leaves the running one in force.
 */
#include "tests/support/profiles/profile_receiver.h"

#include <algorithm>
#include <utility>

#include "tests/support/file_header.h"
#include "tests/support/ymodem_frame.h"
#include "ymodem/blocks.h"

namespace receiver_profiles {

using namespace std::chrono_literals;
using ymodem::ACK;
using ymodem::CAN;
using ymodem::CRC_REQUEST;
using ymodem::EOT;
using ymodem::NAK;

namespace {
// A pause this long inside a block means the rest of it is not coming.
constexpr ProfileReceiver::Time BLOCK_SILENCE = 1s;
// A copy of a block it has is answered without a flash write: within the
// sender's try, however busy the receiver is.
constexpr ProfileReceiver::Time LONGEST_REPEAT_DELAY = 9500ms;
// The least quiet that ends the drain after bytes where a block should start.
constexpr ProfileReceiver::Time NOISE_QUIET = 10ms;

ProfileReceiver::Time as_time(Ms span) { return std::chrono::duration_cast<ProfileReceiver::Time>(span); }

// Rounds up to blocks of 1024 bytes: 1024 gives 1, 1025 gives 2 and 0 gives 0.
std::size_t blocks_of(std::uint64_t length) { return static_cast<std::size_t>((length + 1023) / 1024); }
}  // namespace

// The profile is kept by reference, so it must outlive the receiver. The text and the first
// request leave at time 0, before any byte is read, and are therefore remembered for the echo.
ProfileReceiver::ProfileReceiver(const ReceiverProfile& profile, Case disturbance)
    : _profile(profile), _case(disturbance) {
  send_text(_profile.text_before);
  request_header();
}

void ProfileReceiver::arrive(Time at, std::span<const std::uint8_t> bytes) {
  if (!_sender_heard && !bytes.empty()) {
    _sender_heard = true;
    // A fresh USB port echoes what the remote sent before it was opened:
    // it reaches the remote before anything the sender writes.
    for (const char c : _sent_before_sender) {
      const auto byte = static_cast<std::uint8_t>(c);
      // The echo takes the stamp of the sender's first byte and is queued ahead of it. Requests
      // are picked out by their value.
      if (_case == Case::echoed_text || (_case == Case::echoed_requests && byte == CRC_REQUEST)) {
        _input.push_back({at, byte});
      }
    }
  }
  for (const std::uint8_t byte : bytes) _input.push_back({at, byte});
}

ProfileReceiver::Time ProfileReceiver::next_event() const {
  if (_mode == Mode::done) return NEVER;
  // A busy receiver leaves its input queued, so only the timer counts. A byte that came in during
  // such a spell has a stamp in the past and is due at _now.
  const Time input = _mode == Mode::busy || _input.empty() ? NEVER : std::max(_now, _input.front().at);
  return std::min(input, _timer);
}

void ProfileReceiver::run_until(Time until) {
  // The limit must lie before NEVER: an idle receiver's next event is NEVER, and the loop ends
  // only when that is later than the limit.
  for (Time next = next_event(); next <= until; next = next_event()) {
    _now = std::max(_now, next);
    // On a tie the byte wins, so a wait of 1 s still takes a byte stamped exactly 1 s after its
    // start.
    const bool byte_first = _mode != Mode::busy && !_input.empty() && _input.front().at <= _now &&
                            (_timer == NEVER || _input.front().at <= _timer);
    if (byte_first) {
      const Timed byte = _input.front();
      _input.pop_front();
      on_byte(byte);
    } else {
      on_timer();
    }
  }
  _now = std::max(_now, until);
}

std::vector<ProfileReceiver::Timed> ProfileReceiver::take_sent() { return std::exchange(_sent, {}); }

void ProfileReceiver::on_timer() {
  // The timer and its action are cleared before the action runs, because it may arm the next ones;
  // clearing afterwards would wipe those out.
  _timer = NEVER;
  auto action = std::exchange(_on_timer, {});
  _mode = Mode::reading;
  if (action) action();
}

void ProfileReceiver::on_byte(const Timed& byte) {
  if (_mode == Mode::draining) {
    // Bytes are dropped here, and each can only push the end later. With 5 s to wait out and 1 s
    // of quiet the drain ends at 6 s: a byte at 2 s leaves that alone, one at 5.5 s moves it to
    // 6.5 s.
    _timer = std::max(_timer, byte.at + _drain_quiet);
    return;
  }
  // Stamps are compared instead of emptying the queue, as it may already hold bytes that arrive
  // after the answer, and those must be kept.
  if (byte.at <= _purge_until) return;  // cleared with its input after an answer
  // Inside a block no value is special: a CAN, an EOT or an 'a' is content until the full length
  // is in.
  if (!_frame.empty()) {
    _frame.push_back(byte.byte);
    if (_frame.size() == _frame_length) return on_frame();
    _timer = _now + BLOCK_SILENCE;
    _on_timer = [this] {
      _frame.clear();
      on_damaged(false);
    };
    return;
  }
  const std::uint8_t b = byte.byte;
  // Two CANs in a row cancel. Another byte between them starts the count anew, and a lone CAN
  // leaves the running wait as it is.
  if (b != CAN) _after_can = false;
  if (b == ymodem::SOH || b == ymodem::STX) return on_frame_start(b);
  if (b == EOT) return on_eot();
  if (b == CAN) {
    if (std::exchange(_after_can, true)) finish(Outcome::sender_cancelled);
    return;
  }
  if (_profile.abort_on_a && (b == 'a' || b == 'A')) {
    _log += "aborted by an 'a' where a block should start\n";
    for (int i = 0; i < _profile.cancel_bytes; ++i) send(CAN);
    return finish(Outcome::aborted);
  }
  on_damaged(true);
}

void ProfileReceiver::on_frame_start(std::uint8_t start) {
  // The start byte alone decides the length. From here the silence timer stands in for the wait
  // for a block, so one that begins just before the deadline can still be read to its end.
  _frame_length = (start == ymodem::SOH ? ymodem::SHORT_BLOCK : ymodem::LONG_BLOCK) + ymodem::BLOCK_OVERHEAD;
  _frame.assign(1, start);
  _frame_started = _now;
  _timer = _now + BLOCK_SILENCE;
  _on_timer = [this] {
    _frame.clear();
    on_damaged(false);
  };
}

bool ProfileReceiver::disturbs(Case which, int block) const {
  // _batch_blocks counts the blocks already taken, so block 3 matches while the counter is still
  // 2.
  return _case == which && !_disturbed && _batch_blocks + 1 == block;
}

void ProfileReceiver::on_frame() {
  std::vector<std::uint8_t> bytes = std::exchange(_frame, {});
  _timer = NEVER;
  const bool header_phase = _phase == Phase::header;
  const bool first_header = header_phase && !_session && _files.empty();
  // A first file of 2500 bytes makes three blocks, so this holds once two have been taken.
  const bool last_of_first_file = !header_phase && _files.empty() && _file_blocks + 1 == int(blocks_of(_length));
  // The flip comes before parsing, so the block takes the same path as one damaged for real.
  // _disturbed keeps the case from hitting the sender's next try as well.
  if (!_disturbed && ((_case == Case::damaged_header && first_header) ||
                      (_case == Case::damaged_block && !header_phase && _batch_blocks + 1 == DISTURBED_BLOCK) ||
                      (_case == Case::damaged_last_block && last_of_first_file))) {
    _disturbed = true;
    bytes[3] ^= 0x10;  // a bit of the payload flipped on the wire
  }
  _frame_noise = _noise ? _noise() : FrameNoise{};
  if (_frame_noise.damaged) bytes[3] ^= 0x10;
  const auto frame = test_support::parse_frame(bytes);
  if (!frame || !frame->complement_holds || !frame->crc_holds) return on_damaged(false);
  if (header_phase && frame->number == 0) return on_header(frame->payload);
  if (header_phase) {
    // Outside a file there is nowhere to put a block, so a family that would store it answers NAK.
    answer_block(_profile.on_out_of_turn == BlockAnswer::store ? BlockAnswer::nak : _profile.on_out_of_turn, {});
    return wait_normally();
  }
  on_data(frame->number, frame->payload);
}

void ProfileReceiver::on_header(std::span<const std::uint8_t> payload) {
  const test_support::FileHeader header = test_support::parse_file_header(payload);
  if (header.kind == test_support::FileHeader::Kind::end_of_batch) {
    acknowledge();
    return finish(Outcome::batch_complete);
  }
  if (header.kind == test_support::FileHeader::Kind::invalid) {
    _log += "refused header: " + header.problem + "\n";
    for (int i = 0; i < _profile.cancel_bytes; ++i) send(CAN);
    return finish(Outcome::gave_up);
  }
  // From here on errors count. The state of the file starts afresh, while _batch_blocks runs on
  // because the cases count across the batch.
  _session = true;
  _errors = 0;
  _phase = Phase::data;
  _name = header.name;
  _length = header.length;
  _content.clear();
  // This also makes block 0 the repeat, which is how on_data knows a header that is sent again.
  _expected = 1;
  _file_blocks = 0;
  _eot_refused = false;
  acknowledge();
  send_text(_profile.trace_after_header);
  request_data();
}

// What follows the header's ACK: the request for the file's data.
void ProfileReceiver::request_data() {
  if (_profile.drain_after_header.count() > 0) {
    return drain(0ns, as_time(_profile.drain_after_header), [this] {
      send(CRC_REQUEST);
      wait_normally();
    });
  }
  if (_profile.data_request_after_header.count() > 0) {
    // The request is only the time-out's action: with a wait of 4 s, a block that starts after 1 s
    // replaces the timer and this 'C' is not sent.
    return wait_for_block(as_time(_profile.data_request_after_header), [this] {
      send(CRC_REQUEST);
      wait_normally();
    });
  }
  send(CRC_REQUEST);
  wait_normally();
}

void ProfileReceiver::on_data(std::uint8_t number, std::span<const std::uint8_t> payload) {
  if (number == _expected) {
    if (disturbs(Case::restart, RESTART_BLOCK)) return restart();
    return take_block(payload);
  }
  // The cast wraps as the number on the wire does: when _expected is 0 after block 255, the repeat
  // is 255.
  const bool repeat = number == static_cast<std::uint8_t>(_expected - 1);
  const BlockAnswer answer = repeat ? _profile.on_repeat : _profile.on_out_of_turn;
  // Only a repeat spends the flag; another block in between leaves it set.
  Time late = repeat && std::exchange(_answer_repeat_late, false) ? as_time(LATE_DUPLICATE_DELAY) : 0ns;
  late += std::min(as_time(_frame_noise.answer_delay), LONGEST_REPEAT_DELAY);
  if (late > 0ns) {
    // The payload is only a view, so the delayed answer carries its own copy.
    return be_busy(late, [this, answer, copy = std::vector(payload.begin(), payload.end())] { answer_block(answer, copy); });
  }
  answer_block(answer, payload);
}

void ProfileReceiver::answer_block(BlockAnswer answer, std::span<const std::uint8_t> payload) {
  if (std::exchange(_frame_noise.answer_lost, false) && answer != BlockAnswer::store) {
    _log += "its answer to a block it did not take lost on the line\n";
    // The refusal counts against the limit even though the sender never hears it.
    if (answer == BlockAnswer::nak || answer == BlockAnswer::request) count_error();
    if (_mode != Mode::done) wait_normally();
    return;
  }
  switch (answer) {
    case BlockAnswer::ack:
      acknowledge();
      // The header again: its ACK was lost, and so was the request after it.
      if (_phase == Phase::data && _file_blocks == 0) send(CRC_REQUEST);
      break;
    case BlockAnswer::nak:
      count_error();
      send(NAK);
      break;
    case BlockAnswer::request:
      count_error();
      send(CRC_REQUEST);
      break;
    case BlockAnswer::none: break;
    case BlockAnswer::store:
      // No number is checked: with _expected at 3, block 2 sent again is appended as the third and
      // _expected becomes 4. The early return keeps the busy spell that take_block starts, which
      // wait_normally would replace.
      if (_phase == Phase::data) return take_block(payload);
      count_error();
      send(NAK);
      break;
  }
  if (_mode == Mode::done) return;
  if (_phase == Phase::data) wait_normally();
}

void ProfileReceiver::take_block(std::span<const std::uint8_t> payload) {
  // Cuts the padding off the last block: for a length of 1500, the first 1024 bytes leave room for
  // 476 of the next block.
  const std::size_t room = _length - std::min<std::uint64_t>(_length, _content.size());
  _content.append(reinterpret_cast<const char*>(payload.data()), std::min(room, payload.size()));
  ++_expected;
  ++_file_blocks;
  ++_batch_blocks;
  if (_profile.errors_in_a_row) _errors = 0;
  // The delays add up: a flash write of 15 ms and an erase of 1500 ms hold the first answer of a
  // file back by 1515 ms.
  Time busy = as_time(_profile.flash_write) + (_file_blocks == 1 ? as_time(_profile.first_block_erase) : 0ns) +
              as_time(_frame_noise.answer_delay);
  bool lose_answer = _frame_noise.answer_lost;
  // Its periodic request, sent as the block was still on the wire.
  if (_frame_noise.stale_request) _sent.push_back({_frame_started, CRC_REQUEST});
  // The counter already includes this block, unlike in disturbs.
  if (_batch_blocks == DISTURBED_BLOCK && !_disturbed) {
    if (_case == Case::lost_answer) lose_answer = _disturbed = true;
    if (_case == Case::stale_request) {
      _disturbed = true;
      _sent.push_back({_frame_started, CRC_REQUEST});
      busy += as_time(STALE_ACK_DELAY);
    }
    if (_case == Case::late_duplicate) {
      _disturbed = _answer_repeat_late = true;
      busy += as_time(LATE_ACK_DELAY);
    }
  }
  // The block is stored before its answer is due, so when the ACK is lost, a copy sent again
  // reaches on_data as a repeat.
  be_busy(busy, [this, lose_answer] {
    if (lose_answer) {
      _log += "its ACK of data block " + std::to_string(_batch_blocks) + " lost on the line\n";
    } else {
      acknowledge();
    }
    wait_normally();
  });
}

void ProfileReceiver::on_eot() {
  if (_phase == Phase::header) return acknowledge();  // the sender missed the ACK of its last EOT
  // The first EOT of a file sets the flag and gets NAK; the second finds it set and ends the file.
  if (_profile.nak_first_eot && !std::exchange(_eot_refused, true)) {
    send(NAK);
    return wait_normally();
  }
  // A file appears in files() only now, and a later one of the same name replaces it.
  _files[_name] = std::exchange(_content, {});
  // The phase must change before a wait is armed, because wait_normally picks its time-out by
  // phase.
  _phase = Phase::header;
  acknowledge();
  if (_profile.next_header_delay.count() > 0) {
    return wait_for_block(as_time(_profile.next_header_delay), [this] { request_header(); });
  }
  request_header();
}

// The answer to a damaged block, or to bytes where a block should start.
void ProfileReceiver::on_damaged(bool noise) {
  count_error();
  if (_mode == Mode::done) return;
  // Before a file's data every family asks for the header again with its
  // request; among the data, those that refuse with NAK do so.
  const auto answer = [this] {
    send(_phase == Phase::header ? CRC_REQUEST : NAK);
    wait_normally();
  };
  // A family that reads each byte as the start of a block answers each
  // one; the others drain what follows before they answer.
  if (noise && !_profile.abort_on_a) {
    // The floor matters for families without a drain_quiet: 0 becomes 10 ms, so a burst of stray
    // bytes gets one answer instead of one for each byte.
    return drain(0ns, std::max(NOISE_QUIET, as_time(_profile.drain_quiet)), [this, answer] {
      if (_profile.damaged == DamagedAnswer::request_at_once) {
        send(CRC_REQUEST);
        return wait_normally();
      }
      answer();
    });
  }
  switch (_profile.damaged) {
    case DamagedAnswer::wait_drain_nak: return drain(as_time(_profile.damaged_wait), as_time(_profile.drain_quiet), answer);
    case DamagedAnswer::request_at_once:
      send(CRC_REQUEST);
      return wait_normally();
    // These two differ only in the drain_quiet that the profile gives them.
    case DamagedAnswer::drain_nak:
    case DamagedAnswer::drop_nak: return drain(0ns, as_time(_profile.drain_quiet), answer);
    case DamagedAnswer::nak: return answer();
  }
}

void ProfileReceiver::wait_normally() {
  if (_phase == Phase::header) {
    if (_profile.header_interval.count() == 0) return wait_for_block(NEVER, {});
    return wait_for_block(as_time(_profile.header_interval), [this] {
      // Within a session an unanswered request is an error too, so the asking between files ends
      // at the limit.
      count_error();
      if (_mode != Mode::done) request_header();
    });
  }
  if (_profile.data_timeout.count() == 0) return wait_for_block(NEVER, {});
  wait_for_block(as_time(_profile.data_timeout), [this] { on_wait_timed_out(); });
}

void ProfileReceiver::on_wait_timed_out() {
  count_error();
  if (_mode == Mode::done) return;
  if (_profile.on_data_timeout == BlockAnswer::nak) send(NAK);
  if (_profile.on_data_timeout == BlockAnswer::request) send(CRC_REQUEST);
  wait_normally();
}

void ProfileReceiver::request_header() {
  send(CRC_REQUEST);
  wait_normally();
}

// A remote that resets: it goes quiet, forgets the batch, and asks for a new one.
void ProfileReceiver::restart() {
  // _batch_blocks is not reset, so without this flag the first data block of the new batch would
  // restart it again.
  _disturbed = true;
  _log += "restarting at data block " + std::to_string(_batch_blocks + 1) + "\n";
  be_busy(as_time(RESTART_QUIET), [this] {
    // What arrived during the quiet was only queued; a remote in reset would have missed it.
    _input.clear();
    _phase = Phase::header;
    _session = false;
    _errors = 0;
    _content.clear();
    request_header();
  });
}

void ProfileReceiver::wait_for_block(Time timeout, std::function<void()> on_timeout) {
  _mode = Mode::reading;
  // Adding _now to NEVER would overflow.
  _timer = timeout == NEVER ? NEVER : _now + timeout;
  _on_timer = std::move(on_timeout);
}

void ProfileReceiver::be_busy(Time span, std::function<void()> then) {
  // Input stays queued meanwhile and is read afterwards with its old stamps.
  _mode = Mode::busy;
  _timer = _now + span;
  _on_timer = std::move(then);
}

void ProfileReceiver::drain(Time at_least, Time quiet, std::function<void()> then) {
  _mode = Mode::draining;
  _drain_quiet = quiet;
  _timer = _now + at_least + quiet;
  _on_timer = std::move(then);
}

// Before its first header it waits without counting, as the person may
// start the sender long after the remote began asking.
void ProfileReceiver::count_error() {
  // A limit of 3 lets three errors pass and gives up at the fourth.
  if (_session && ++_errors > _profile.max_errors) give_up();
}

void ProfileReceiver::give_up() {
  _log += "giving up after " + std::to_string(_errors) + " errors\n";
  for (int i = 0; i < _profile.cancel_bytes; ++i) send(CAN);
  finish(Outcome::gave_up);
}

void ProfileReceiver::finish(Outcome outcome) {
  _outcome = outcome;
  // In this mode next_event answers NEVER, so queued bytes stay unread. Clearing _on_timer cannot
  // destroy an action that is running, as on_timer moved it out first.
  _mode = Mode::done;
  _timer = NEVER;
  _on_timer = {};
}

void ProfileReceiver::acknowledge() { send(ACK); }

void ProfileReceiver::send(std::uint8_t byte) {
  _sent.push_back({_now, byte});
  if (!_sender_heard) _sent_before_sender.push_back(static_cast<char>(byte));
  // A NAK does not move the mark, so input that is still unread survives it.
  if (_profile.clears_input_after_answer && (byte == ACK || byte == CRC_REQUEST)) _purge_until = _now;
}

void ProfileReceiver::send_text(const std::string& text) {
  for (const char c : text) send(static_cast<std::uint8_t>(c));
}

}  // namespace receiver_profiles
