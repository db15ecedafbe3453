// A receiver that behaves on the line as one family of bootloaders does,
// disturbed as one case says. It runs on a clock that its driver sets:
// bytes arrive with the time they reached it, and it is run up to a
// moment, answering with the time each byte left. The driver is the
// simulated line of the protocol's tests or a tty in real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tests/support/profiles/receiver_profile.h"

namespace receiver_profiles {

class ProfileReceiver {
 public:
  using Time = std::chrono::nanoseconds;  // since the receiver started
  static constexpr Time NEVER = Time::max();
  struct Timed {
    Time at;
    std::uint8_t byte;
  };
  enum class Outcome { running, batch_complete, gave_up, aborted, sender_cancelled };

  ProfileReceiver(const ReceiverProfile& profile, Case disturbance);

  // A disturbance of one block that it reads whole: flipped on the wire,
  // its answer lost on the line, a request of its own that crossed it, its
  // answer late (behind a flash write, or busy).
  struct FrameNoise {
    bool damaged = false;
    bool answer_lost = false;
    bool stale_request = false;
    std::chrono::milliseconds answer_delay{0};
  };
  // Asked once for each block it reads whole, after the case's own disturbance.
  void disturb_frames(std::function<FrameNoise()> noise) { _noise = std::move(noise); }

  // Bytes that reached it at `at`; never earlier than bytes before them.
  void arrive(Time at, std::span<const std::uint8_t> bytes);
  // Runs it through every moment up to and including `until`.
  void run_until(Time until);
  // When it next reads a byte or a timer of its own fires; NEVER when it
  // only waits for bytes that have not arrived.
  Time next_event() const;
  // What it has written since the last call, each byte with the time it left.
  std::vector<Timed> take_sent();

  Outcome outcome() const { return _outcome; }
  // name -> content, of each file whose end it took.
  const std::map<std::string, std::string>& files() const { return _files; }
  const std::string& log() const { return _log; }

 private:
  enum class Mode { reading, busy, draining, done };
  enum class Phase { header, data };

  void on_byte(const Timed& byte);
  void on_timer();
  void on_frame_start(std::uint8_t start);
  void on_frame();
  void on_header(std::span<const std::uint8_t> payload);
  void on_data(std::uint8_t number, std::span<const std::uint8_t> payload);
  void take_block(std::span<const std::uint8_t> payload);
  void answer_block(BlockAnswer answer, std::span<const std::uint8_t> payload);
  void on_eot();
  void on_damaged(bool noise);
  void on_wait_timed_out();
  void restart();
  void request_header();
  void request_data();

  void wait_for_block(Time timeout, std::function<void()> on_timeout);
  void wait_normally();
  void be_busy(Time span, std::function<void()> then);
  void drain(Time at_least, Time quiet, std::function<void()> then);
  void count_error();
  void give_up();
  void finish(Outcome outcome);
  void send(std::uint8_t byte);
  void send_text(const std::string& text);
  void acknowledge();
  bool disturbs(Case which, int block) const;

  const ReceiverProfile& _profile;
  const Case _case;
  std::deque<Timed> _input;
  std::vector<Timed> _sent;
  std::string _sent_before_sender;  // for the echo of a fresh port
  bool _sender_heard = false;
  Time _now{0};
  Mode _mode = Mode::reading;
  Time _timer = NEVER;  // the wait's deadline, or the end of being busy or draining
  std::function<void()> _on_timer;
  Time _drain_quiet{0};
  Time _purge_until{-1};
  Outcome _outcome = Outcome::running;
  std::string _log;

  // The block being read.
  std::vector<std::uint8_t> _frame;
  std::size_t _frame_length = 0;
  Time _frame_started{0};
  bool _after_can = false;

  Phase _phase = Phase::header;
  bool _session = false;  // a first header was taken since it (re)started
  int _errors = 0;
  std::string _name;
  std::uint64_t _length = 0;
  std::string _content;
  std::uint8_t _expected = 1;
  int _file_blocks = 0;    // data blocks taken of the current file
  int _batch_blocks = 0;   // data blocks taken across the batch
  bool _eot_refused = false;
  bool _disturbed = false;  // the case's disturbance has happened
  bool _answer_repeat_late = false;
  std::function<FrameNoise()> _noise;
  FrameNoise _frame_noise;  // of the block being answered
  std::map<std::string, std::string> _files;
};

}  // namespace receiver_profiles
