// An in-memory YMODEM receiver that answers each block the sender writes,
// on a simulated clock, with scripted misbehaviour. It lets the sender's
// tests run in microseconds and inspect every byte written.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ymodem/ymodem_sender.h"

namespace test {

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
};

class MemoryReceiver {
 public:
  explicit MemoryReceiver(ReceiverScript script = {});

  // Waits at most `timeout` seconds of the simulated clock, as the line would.
  ymodem::Bytes read(std::size_t size, double timeout);
  void write(const ymodem::Bytes& data);

  ymodem::SenderTiming timing();
  std::chrono::steady_clock::duration elapsed() const { return _now; }

  std::map<std::string, std::string> files;       // name -> content received
  std::vector<std::string> headers;                // header text as sent (fields after the name)
  std::vector<ymodem::Bytes> writes;               // every write, whole
  bool batch_ended = false;

 private:
  void on_block(const ymodem::Bytes& block);
  void on_header(const ymodem::Bytes& payload);
  void on_data(const ymodem::Bytes& block);
  void answer(std::initializer_list<std::uint8_t> bytes) { _pending.insert(_pending.end(), bytes); }
  bool silent() const { return _script.silent_after_block >= 0 && _data_blocks >= _script.silent_after_block; }

  ReceiverScript _script;
  std::deque<std::uint8_t> _pending;
  std::chrono::steady_clock::duration _now{};
  std::string _current;
  std::uint64_t _expected_size = 0;
  int _data_blocks = 0;
  int _eots = 0;
  std::uint8_t _next_number = 1;
  std::map<int, int> _naks_sent;
  bool _header_asked_again = false;
};

}  // namespace test
