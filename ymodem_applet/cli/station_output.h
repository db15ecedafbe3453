// Where the station writes: its lines on standard output, the log records
// on standard error, and, when standard error is a terminal, a live block
// of lines there below everything written so far. The block is taken away
// before any line or record is written and drawn again after it, so that
// neither is ever broken by it. Any thread may write.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class StationOutput {
 public:
  // `block` is where the live block is drawn, nullptr for none.
  StationOutput(std::FILE* lines, std::FILE* records, std::FILE* block)
      : _lines(lines), _records(records), _block_out(block) {}

  void line(const std::string& text);
  void record(const std::string& text);
  // Replaces the live block; nothing happens without a terminal for it.
  void show(std::vector<std::string> block);

 private:
  void write_above(std::FILE* out, const std::string& text);
  void erase_block();
  void draw_block();

  std::mutex _mutex;
  std::FILE* _lines;
  std::FILE* _records;
  std::FILE* _block_out;
  std::vector<std::string> _block;  // as drawn now
};
