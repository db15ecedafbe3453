#include "ymodem_applet/cli/station_output.h"

#include "ymodem_applet/cli/terminal_screen.h"

namespace {

constexpr int FALLBACK_COLUMNS = 80;

// The block is drawn on standard error, whose width the terminal tells.
int block_columns() {
  const int columns = terminal_columns();
  return columns > 0 ? columns : FALLBACK_COLUMNS;
}

}  // namespace

void StationOutput::line(const std::string& text) {
  std::lock_guard lock(_mutex);
  write_above(_lines, text);
}

void StationOutput::record(const std::string& text) {
  std::lock_guard lock(_mutex);
  write_above(_records, text);
}

void StationOutput::show(std::vector<std::string> block) {
  if (!_block_out) return;
  std::lock_guard lock(_mutex);
  if (block == _block) return;
  erase_block();
  _block = std::move(block);
  draw_block();
}

void StationOutput::write_above(std::FILE* out, const std::string& text) {
  erase_block();
  std::fputs(text.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
  draw_block();
}

// The block's lines each end with a line break, so the cursor waits below
// the block: up as many lines, then everything to the screen's end goes.
void StationOutput::erase_block() {
  if (!_block_out || _block.empty()) return;
  std::fprintf(_block_out, "\x1b[%zuA\r\x1b[J", _block.size());
  std::fflush(_block_out);
}

// A line wider than the terminal would wrap and take two rows, which the
// erasing above would not count: each is cut to the width.
void StationOutput::draw_block() {
  if (!_block_out || _block.empty()) return;
  const std::size_t width = static_cast<std::size_t>(block_columns() - 1);
  for (const std::string& row : _block) {
    std::fputs(row.substr(0, width).c_str(), _block_out);
    std::fputc('\n', _block_out);
  }
  std::fflush(_block_out);
}
