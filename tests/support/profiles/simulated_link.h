// The serial line between the sender and a profile receiver, on a simulated
// clock: each byte takes its time on the wire at 115200 baud and a USB
// round trip's latency, the sender's writes discard what has arrived
// before them, as the serial line's do, and the sender's waits pass in no
// time. The sender opens the port a while after the receiver started, so
// the receiver's first requests are waiting for it.
#pragma once

#include <chrono>
#include <deque>

#include "tests/support/profiles/profile_receiver.h"
#include "ymodem/transport.h"

namespace receiver_profiles {

class SimulatedLink {
 public:
  using Time = ProfileReceiver::Time;
  static constexpr Time OPENED_AT = std::chrono::milliseconds(2500);
  static constexpr Time LATENCY = std::chrono::microseconds(1000);
  static constexpr Time BYTE_TIME = std::chrono::nanoseconds(86806);  // 10 bits at 115200 baud

  explicit SimulatedLink(ProfileReceiver& receiver);

  ymodem::Bytes read(std::size_t size, double timeout);
  void write(const ymodem::Bytes& data);
  ymodem::SenderTiming timing();
  Time now() const { return _now; }

  // Called with each write and each read that brought bytes, with the time.
  struct Watcher {
    virtual ~Watcher() = default;
    virtual void on_write(Time at, const ymodem::Bytes& data) = 0;
    virtual void on_read(Time at, const ymodem::Bytes& data) = 0;
  };
  void watch(Watcher* watcher) { _watcher = watcher; }

 private:
  using Timed = ProfileReceiver::Timed;
  void run_receiver(Time until);

  ProfileReceiver& _receiver;
  std::deque<Timed> _to_sender;
  Time _now{0};
  Time _wire_free{0};  // when the sender's last byte will have left
  Time _answer_wire_free{0};
  Watcher* _watcher = nullptr;
};

}  // namespace receiver_profiles
