// The transfer's debug trace, held while the transfer runs and written out
// in one piece before it waits (for the remote, or for the line to take a
// block) and before anything else is said on standard output or in the log.
// Every line still appears, in order, and all of them are out whenever the
// program sits waiting, which is where it spends its time and where it is
// stopped when a line hangs; a line is held only for the microseconds of
// work between two waits. Written line by line, the trace cost three
// writes a block, two of them between the remote's acknowledgement and the
// next block; held, it costs one, made while the remote checks the block.
#pragma once

#include <string>
#include <string_view>

#include "ymodem_applet/engine/logging.h"

class HeldTrace {
 public:
  HeldTrace() = default;
  ~HeldTrace() { release(); }
  HeldTrace(const HeldTrace&) = delete;
  HeldTrace& operator=(const HeldTrace&) = delete;

  void hold(std::string_view line) {
    if (!_lines.empty()) _lines += '\n';
    _lines += line;
  }

  // Writes out what is held, as one write of whole lines.
  void release() {
    if (_lines.empty()) return;
    debug_trace(_lines);
    _lines.clear();
  }

 private:
  std::string _lines;
};
