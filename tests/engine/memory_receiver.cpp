/*
 * Plays the receiving end of a YMODEM transfer in memory. Each write clears the queued answers,
 * then the block or EOT is judged and its answer queued, and read hands those bytes back. Block 0
 * outside a file goes to on_header, other intact blocks go to on_data, and EOT closes the current
 * file. Time passes only through read and write, so a test can step through long time-outs without
 * waiting.
 */
#include "memory_receiver.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "ymodem/blocks.h"
#include "ymodem/crc16.h"

namespace test {

using namespace ymodem;

MemoryReceiver::MemoryReceiver(ReceiverScript script) : _script(std::move(script)) {
  if (_script.start.empty()) _script.start = {'C'};
  _pending.assign(_script.start.begin(), _script.start.end());
}

Bytes MemoryReceiver::read(std::size_t size, double timeout) {
  if (_script.throw_on_read_after_block >= 0 && _data_blocks >= _script.throw_on_read_after_block) {
    throw std::runtime_error("Reading from /dev/ttyACM0: the device is gone");
  }
  if (_pending.empty() || silent()) {
    // The wait passes, and never more than the line's read time-out.
    _now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(timeout, 10.0)));
    return {};
  }
  Bytes out;
  // May return fewer bytes than asked for; the rest of a longer answer stays queued for the next
  // read.
  while (!_pending.empty() && out.size() < size) {
    out.push_back(_pending.front());
    _pending.pop_front();
  }
  _now += std::chrono::microseconds(100);
  return out;
}

void MemoryReceiver::write(const Bytes& data) {
  if (_script.end_of_batch_write_fails && data == end_of_batch_block()) {
    throw std::runtime_error("Writing to /dev/ttyACM0: the device is gone");
  }
  writes.push_back(data);
  _pending.clear();  // the sender's line discards stale input before each write
  _now += std::chrono::microseconds(100);
  if (silent()) return;
  if (data.size() == 1 && data[0] == EOT) {
    ++_eots;
    // The count restarts once an EOT is acknowledged, so each file of the batch gets its own NAK
    // first. Clearing _current is what lets the next block 0 count as a header again.
    if (_eots == 1 && !_script.ack_first_eot) return answer({NAK});
    _eots = 0;
    _current.clear();
    return answer({ACK, 'C'});
  }
  if (data.size() == 1 + 2 + SHORT_BLOCK + 2 || data.size() == 1 + 2 + LONG_BLOCK + 2) on_block(data);
}

void MemoryReceiver::on_block(const Bytes& block) {
  const std::size_t size = block.size() - BLOCK_OVERHEAD;
  const Bytes payload(block.begin() + 3, block.begin() + 3 + static_cast<std::ptrdiff_t>(size));
  const std::uint16_t crc = crc16_xmodem(payload);
  const bool intact = block[2] == static_cast<std::uint8_t>(0xFF - block[1]) &&
                      block[block.size() - 2] == (crc >> 8) && block.back() == (crc & 0xFF);
  if (!intact) return answer({NAK});
  // Block numbers wrap from 255 to 0, so inside a file number 0 is data; only with no file open is
  // it a header.
  if (block[1] == 0 && _current.empty()) {
    if (payload[0] != 0 && _script.c_for_first_header && !std::exchange(_header_asked_again, true)) {
      return answer({'C'});
    }
    return on_header(payload);
  }
  on_data(block);
}

void MemoryReceiver::on_header(const Bytes& payload) {
  if (payload[0] == 0) {
    batch_ended = true;
    if (_script.ack_end_of_batch) answer({ACK});
    return;
  }
  _current = reinterpret_cast<const char*>(payload.data());
  const char* fields = reinterpret_cast<const char*>(payload.data()) + _current.size() + 1;
  headers.emplace_back(fields);
  // stoull stops at the first character that is no digit, so only the leading size is read from
  // the fields.
  _expected_size = std::stoull(fields);
  // Creates the entry at once, so a file without data blocks still shows up as empty content.
  files[_current];
  _next_number = 1;
  answer({ACK, 'C'});
}

void MemoryReceiver::on_data(const Bytes& block) {
  const std::uint8_t number = block[1];
  // The cast makes this wrap too: when 0 is expected, 255 is the repeat. It is acknowledged but
  // not stored twice.
  if (number == static_cast<std::uint8_t>(_next_number - 1)) return answer({ACK});  // a repeat
  if (number != _next_number) return answer({NAK});
  // A refused block does not advance _data_blocks, so its resend gets the same count and finds its
  // entry in _naks_sent.
  const int counted = _data_blocks + 1;
  if (counted == _script.nak_always_block) return answer({NAK});
  if (_script.nak_once_blocks.count(counted) && _naks_sent[counted]++ == 0) return answer({NAK});
  if (_script.c_once_blocks.count(counted) && _naks_sent[counted]++ == 0) return answer({'C'});
  // Counted before the cancel and silence checks, so the block that triggers either is counted but
  // never stored.
  _data_blocks = counted;
  if (counted == _script.cancel_at_block) return answer({CAN, CAN});
  if (silent()) return;
  std::string& content = files[_current];
  // Cuts the padding of the last block: for a 1000-byte file in one 1024-byte block, 1000 bytes
  // are kept.
  const std::size_t take = std::min<std::size_t>(block.size() - BLOCK_OVERHEAD, _expected_size - content.size());
  content.append(reinterpret_cast<const char*>(block.data()) + 3, take);
  ++_next_number;
  if (_script.stray_c_before_ack) answer({'C', 0x55, 0x00});
  answer({ACK});
}

ymodem::SenderTiming MemoryReceiver::timing() {
  ymodem::SenderTiming timing;
  // Reads _now at each call, through this, so the receiver must outlive the timing it gave out.
  timing.now = [this] { return std::chrono::steady_clock::time_point(_now); };
  return timing;
}

}  // namespace test
