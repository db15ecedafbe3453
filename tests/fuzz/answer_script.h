// The fuzz input after its first byte (which picks the batch): what each
// read of the sender gets from the receiver's side of the line. A byte
// stands for itself; ESCAPE and a code stand for a read that times out, a
// read that fails, or a next write that fails; ESCAPE and any other byte
// stand for the byte ESCAPE. Once the input is used up every read times out.
// The seed generator writes this format and the fuzzer reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ymodem/blocks.h"

namespace fuzz {

inline constexpr std::uint8_t ESCAPE = 0xFF;

enum class LineEvent : std::uint8_t { TimeOut = 0, ReadFails = 1, NextWriteFails = 2 };

struct ReadResult {
  enum class Kind { Data, TimeOut, Failure };
  Kind kind = Kind::TimeOut;
  ymodem::Bytes data;
};

class AnswerScript {
 public:
  explicit AnswerScript(std::span<const std::uint8_t> input) : _input(input) {}

  // What a read of up to `size` bytes gets.
  ReadResult next_read(std::size_t size);
  // Whether the next write fails, as an event met while reading asked.
  bool take_write_failure();

 private:
  std::span<const std::uint8_t> _input;
  std::size_t _next = 0;
  bool _write_fails = false;
};

// Writes the format, for seeds recorded from whole sessions.
class AnswerRecorder {
 public:
  void data(const ymodem::Bytes& bytes);
  void event(LineEvent event);
  const ymodem::Bytes& bytes() const { return _bytes; }

 private:
  ymodem::Bytes _bytes;
};

}  // namespace fuzz
