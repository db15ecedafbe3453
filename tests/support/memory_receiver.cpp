#include "tests/support/memory_receiver.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "tests/support/file_header.h"
#include "ymodem/blocks.h"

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
    if (_eots == 1 && !_script.ack_first_eot) return answer({NAK});
    _eots = 0;
    _current.clear();
    return answer({ACK, 'C'});
  }
  // A write is taken for a block by its length alone; the start byte is not looked at.
  if (const auto frame = test_support::parse_frame(data)) on_block(*frame);
}

void MemoryReceiver::on_block(const test_support::Frame& frame) {
  if (!frame.complement_holds || !frame.crc_holds) return answer({NAK});
  if (frame.number == 0 && _current.empty()) {
    if (frame.payload[0] != 0 && _script.c_for_first_header && !std::exchange(_header_asked_again, true)) {
      return answer({'C'});
    }
    return on_header(frame.payload);
  }
  on_data(frame);
}

void MemoryReceiver::on_header(std::span<const std::uint8_t> payload) {
  const test_support::FileHeader header = test_support::parse_file_header(payload);
  if (header.kind == test_support::FileHeader::Kind::end_of_batch) {
    batch_ended = true;
    if (_script.ack_end_of_batch) answer({ACK});
    return;
  }
  // A malformed header fails the write, as a line fault would, and the batch ends there.
  if (header.kind == test_support::FileHeader::Kind::invalid) throw std::invalid_argument(header.problem);
  _current = header.name;
  headers.push_back(header.fields);
  _expected_size = header.length;
  files[_current];
  _next_number = 1;
  answer({ACK, 'C'});
}

void MemoryReceiver::on_data(const test_support::Frame& frame) {
  const std::uint8_t number = frame.number;
  if (number == static_cast<std::uint8_t>(_next_number - 1)) return answer({ACK});  // a repeat
  if (number != _next_number) return answer({NAK});
  const int counted = _data_blocks + 1;
  if (counted == _script.nak_always_block) return answer({NAK});
  if (_script.nak_once_blocks.count(counted) && _naks_sent[counted]++ == 0) return answer({NAK});
  if (_script.c_once_blocks.count(counted) && _naks_sent[counted]++ == 0) return answer({'C'});
  _data_blocks = counted;
  if (counted == _script.cancel_at_block) return answer({CAN, CAN});
  if (silent()) return;
  std::string& content = files[_current];
  const std::size_t take = std::min<std::size_t>(frame.payload.size(), _expected_size - content.size());
  content.append(reinterpret_cast<const char*>(frame.payload.data()), take);
  ++_next_number;
  if (_script.stray_c_before_ack) answer({'C', 0x55, 0x00});
  answer({ACK});
}

ymodem::SenderTiming MemoryReceiver::timing() {
  ymodem::SenderTiming timing;
  timing.now = [this] { return std::chrono::steady_clock::time_point(_now); };
  return timing;
}

}  // namespace test
