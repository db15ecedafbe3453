// An in-memory YMODEM receiver that answers each block the sender writes,
// on a simulated clock, with scripted misbehaviour. It lets the sender's
// tests run in microseconds and inspect every byte written.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/support/ymodem_frame.h"
#include "ymodem/ymodem_sender.h"

namespace test_support {

// How a receiver answers a block that it has already acknowledged.
enum class DuplicateAnswer { ack, nak, none };

// A disturbance of one answer: stale 'C's sent before it, a delay before
// it (as behind a flash write, so only after storing), or the answer lost
// on the line.
struct AnswerNoise {
  int stale_requests = 0;
  std::chrono::milliseconds delay{0};
  bool lost = false;
};

struct ReceiverScript {
  bool ack_first_eot = false;         // otherwise NAK it and ACK the second
  bool stray_c_before_ack = false;    // a 'C' and some noise before each data ACK
  std::set<int> nak_once_blocks;      // data blocks (counted over the batch) NAKed once
  int nak_always_block = -1;          // this data block is never accepted
  int silent_after_block = -1;        // stop answering once this data block arrived
  int cancel_at_block = -1;           // answer this data block with CAN CAN
  bool ack_end_of_batch = true;
  bool end_of_batch_write_fails = false;  // the device goes as the closing block is written
  int throw_on_read_after_block = -1; // the line fails (device removed)
  std::set<int> c_once_blocks;        // data blocks asked for again with 'C' once, as bootloaders do
  bool c_for_first_header = false;    // the first header is asked for again with 'C'
  std::vector<std::uint8_t> start;    // the receiver's first requests (default: one 'C')
  // Once a data block has been asked for again with 'C', the receiver asks
  // again this often, and cancels after this many requests (0: never).
  std::chrono::milliseconds c_repeat_interval{0};
  int c_requests_before_cancel = 0;
  // A 'C' sent just before this data block's ACK, which comes this much
  // later (behind a flash write); the receiver reads nothing meanwhile.
  int stale_c_block = -1;
  int stale_c_count = 1;
  std::chrono::milliseconds stale_c_ack_delay{0};
  DuplicateAnswer duplicate_answer = DuplicateAnswer::ack;
  // How long after reading a duplicate it answers it: any time within its
  // own try, as a receiver busy with the copy before.
  std::chrono::milliseconds duplicate_answer_delay{0};
  // Every ACK is sent twice, the second this much later (0: once).
  std::chrono::milliseconds second_ack_after{0};
  // Once this many files ended, the device goes this long after the ACK of
  // the last end: every read and write fails, as a remote that resets.
  int gone_after_files = -1;
  std::chrono::milliseconds gone_after{0};
  int silent_after_files = -1;        // answers nothing once this many files ended
  // How long the receiver takes to answer what it has read.
  std::chrono::microseconds answer_latency{0};
  // The receiver clears its input this long after each answer, as lrzsz's
  // rb does right after it: what arrives meanwhile is lost, and it NAKs
  // once its own time-out and the drain after it have passed.
  std::chrono::microseconds clears_input_after_answer{0};
  // Asked before every answer, when set.
  std::function<AnswerNoise()> noise;
};

class MemoryReceiver {
 public:
  explicit MemoryReceiver(ReceiverScript script = {});

  // Waits at most `timeout` seconds of the simulated clock, as the line would.
  ymodem::Bytes read(std::size_t size, double timeout);
  void write(const ymodem::Bytes& data);

  ymodem::SenderTiming timing();
  std::chrono::steady_clock::duration elapsed() const { return _now; }

  // name -> content, for each file whose end the receiver took: a file it
  // never saw the end of is not stored.
  std::map<std::string, std::string> files;
  std::vector<std::string> headers;                // header text as sent (fields after the name)
  std::vector<ymodem::Bytes> writes;               // every write, whole
  bool batch_ended = false;

 private:
  using Duration = std::chrono::steady_clock::duration;
  struct Timed {
    std::uint8_t byte;
    Duration at;  // when it reaches the sender
  };
  struct Rerequest {
    Duration next_at;
    int left;
  };

  void on_block(const test_support::Frame& frame);
  void on_header(std::span<const std::uint8_t> payload);
  void on_data(const test_support::Frame& frame);
  void on_eot();
  // The receiver handles what it reads in order: an answer leaves once the
  // previous one has left and the answer's own latency has passed.
  // Only an answer given after storing what came (a header, a new block, an
  // end) may be late, as behind a flash write; a duplicate is answered once read.
  // `busy`: how long the receiver takes before it answers at all.
  void answer(std::initializer_list<std::uint8_t> bytes, bool after_storing = false,
              std::chrono::milliseconds busy = {});
  void answer_at(Duration at, std::initializer_list<std::uint8_t> bytes);
  void answer_duplicate();
  void throw_if_gone(const char* doing) const;
  bool lost_in_clearing() const;
  void ask_again(Duration first_at);
  void schedule_rerequest(Duration until);
  bool silent() const { return _script.silent_after_block >= 0 && _data_blocks >= _script.silent_after_block; }
  bool done_answering() const {
    return silent() || (_script.silent_after_files >= 0 && _files_ended >= _script.silent_after_files);
  }

  ReceiverScript _script;
  std::deque<Timed> _pending;
  Duration _now{};
  Duration _free_at{};
  std::optional<Rerequest> _rerequest;
  std::string _current;
  std::string _content;  // of the current file, so far
  std::optional<Duration> _gone_at;
  std::optional<Duration> _last_answer_at;
  std::uint64_t _expected_size = 0;
  int _data_blocks = 0;
  int _eots = 0;
  int _files_ended = 0;
  std::uint8_t _next_number = 1;
  std::map<int, int> _naks_sent;
  bool _header_asked_again = false;
};

}  // namespace test_support
