// The sender's view of the line: writes, and answers read one byte at a
// time against deadlines, so that no wait is longer than the caller allows.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "ymodem/failure.h"
#include "ymodem/transport.h"

namespace ymodem {

class Line {
 public:
  using TimePoint = SenderTiming::Clock::time_point;

  Line(const ReadFn& read, const WriteFn& write, const WarningCallback& on_warning,
       const SenderTiming& timing)
      : _read(read), _write(write), _on_warning(on_warning), _timing(timing) {}

  void write(const Bytes& data);
  // Reads until one of `wanted` arrives and returns it; other bytes are
  // skipped. Empty when a read brings nothing or `deadline` passes; a read
  // that brings nothing is warned of with `waiting_for`, unless that is
  // empty (silence was expected). Throws BatchFailure on two CAN bytes in a row.
  std::optional<std::uint8_t> await(std::span<const std::uint8_t> wanted, TimePoint deadline,
                                    const std::string& waiting_for);
  // Whether one of `wanted` is among the bytes that have already arrived,
  // read without waiting; CAN CAN among them ends the batch as in await.
  bool arrived(std::uint8_t wanted);
  void warn(WarningKind kind, const std::string& what) const;
  TimePoint now() const { return _timing.now(); }
  const SenderTiming& timing() const { return _timing; }

 private:
  const ReadFn& _read;
  const WriteFn& _write;
  const WarningCallback& _on_warning;
  const SenderTiming& _timing;
  bool _after_can = false;
  // Taken whole: what has arrived is read in one go, not byte by byte.
  static constexpr std::size_t WAITING_READ = 256;
  void take_cancel(std::uint8_t byte);
};

}  // namespace ymodem
