// The second property of a fuzzed batch: the sender keeps no receiver
// waiting. Once an answer leaves no copy of a block on the line
// unanswered, the sender's next write follows within PROMPT and the pause
// it takes after a loss, unless that answer is the ACK of a header or of
// a file's end, after which the receiver must ask for what follows first.
//
// Copies and answers are counted per block as the line shows them: a
// block's copies are its writes in a row; its answers are the ACKs and
// NAKs read since its first copy, and each 'C' read later after the last
// copy's write than a request that crossed that copy on the wire could
// come: later than 500 ms and than the fastest ACK seen to a block of its
// length, of a copy written while no other copy was unanswered. A copy
// after which only such an early 'C' came, and then silence through the
// sender's whole try, counts as answered too.
#pragma once

#include <chrono>
#include <optional>

#include "tests/support/profiles/simulated_link.h"

namespace fuzz {

class AnswerTiming : public receiver_profiles::SimulatedLink::Watcher {
 public:
  using Time = receiver_profiles::SimulatedLink::Time;
  static constexpr Time PROMPT = std::chrono::milliseconds(5);

  explicit AnswerTiming(std::chrono::milliseconds pause_after_loss) : _allowed(PROMPT + pause_after_loss) {}

  void on_write(Time at, const ymodem::Bytes& data) override;
  void on_read(Time at, const ymodem::Bytes& data) override;

 private:
  void on_answer(Time at, std::uint8_t byte);
  Time stale_window() const;

  Time _allowed;
  ymodem::Bytes _block;  // the block being written, as its copies are
  bool _header_next = true;
  bool _is_header = false;
  int _copies = 0;
  int _answers = 0;
  bool _asked_since_write = false;
  bool _alone = false;  // no other copy of the block was unanswered at the last write
  Time _written{0};
  std::optional<Time> _fastest[2];
  std::optional<Time> _write_due;  // by when the next write must come
  Time _due_since{0};
};

}  // namespace fuzz
