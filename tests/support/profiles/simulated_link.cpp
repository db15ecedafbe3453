/*
 * Joins the sender's blocking reads and writes to the profile receiver by moving a simulated
 * clock. A read steps the receiver from event to event until a byte arrives or the time-out
 * passes; a write only stamps bytes for the receiver and leaves the clock alone. Each direction
 * keeps its own time at which the wire is free.
 */
#include "tests/support/profiles/simulated_link.h"

#include <algorithm>

#include "tests/support/simulated_clock.h"

namespace receiver_profiles {

SimulatedLink::SimulatedLink(ProfileReceiver& receiver) : _receiver(receiver) {
  run_receiver(OPENED_AT);
  _now = OPENED_AT;
}

// Runs the receiver up to `until` and puts what it wrote on the wire.
void SimulatedLink::run_receiver(Time until) {
  _receiver.run_until(until);
  for (const ProfileReceiver::Timed& sent : _receiver.take_sent()) {
    // Bytes queue behind one another: two sent at time 0 arrive after 1086.806 and 1173.612
    // microseconds.
    _answer_wire_free = std::max(_answer_wire_free, sent.at) + BYTE_TIME;
    _to_sender.push_back({_answer_wire_free + LATENCY, sent.byte});
  }
}

ymodem::Bytes SimulatedLink::read(std::size_t size, double timeout) {
  const Time end = _now + std::chrono::duration_cast<Time>(std::chrono::duration<double>(std::min(timeout, 10.0)));
  for (;;) {
    const Time arrival = _to_sender.empty() ? ProfileReceiver::NEVER : _to_sender.front().at;
    // Going one event at a time lets an answer written on the way end the wait early.
    const Time next = std::min({arrival, _receiver.next_event(), end});
    if (next == arrival && arrival <= end) {
      _now = std::max(_now, arrival);
      break;
    }
    run_receiver(next);
    if (next == end && (_to_sender.empty() || _to_sender.front().at > end)) {
      _now = end;
      return {};
    }
  }
  ymodem::Bytes got;
  while (!_to_sender.empty() && _to_sender.front().at <= _now && got.size() < size) {
    got.push_back(_to_sender.front().byte);
    _to_sender.pop_front();
  }
  if (_watcher) _watcher->on_read(_now, got);
  return got;
}

void SimulatedLink::write(const ymodem::Bytes& data) {
  // Catches up first, so that answers already due are there to be discarded.
  run_receiver(_now);
  // The serial line discards what has arrived unread before every write.
  while (!_to_sender.empty() && _to_sender.front().at <= _now) _to_sender.pop_front();
  if (_watcher) _watcher->on_write(_now, data);
  _wire_free = std::max(_wire_free, _now);
  Time at = _wire_free;
  for (const std::uint8_t byte : data) {
    at += BYTE_TIME;
    _receiver.arrive(at + LATENCY, std::span(&byte, 1));
  }
  _wire_free = at;
}

ymodem::SenderTiming SimulatedLink::timing() { return test_support::simulated_timing(_now); }

}  // namespace receiver_profiles
