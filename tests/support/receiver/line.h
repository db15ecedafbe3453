// The byte line the receiver talks over. The protocol code sees only this,
// so a faulty line can be slipped in between it and the tty.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace test_receiver {

class Line {
 public:
  virtual ~Line() = default;

  // Waits at most `timeout` for bytes and reads up to out.size() of them;
  // 0 means the line stayed silent. Throws when the line is gone.
  virtual std::size_t read_some(std::span<std::uint8_t> out, std::chrono::milliseconds timeout) = 0;

  // Writes every byte or throws.
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace test_receiver
