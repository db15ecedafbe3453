// The UPDATING screen's progress: a bar for the batch's bytes and, under it,
// a line with the percentage and the time left; before the transfer starts,
// the delay counting down. It follows the transfer's status texts and
// fractions, which the window hands on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ymodem_applet/window/batch_progress.h"

class QFont;
class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

class ProgressPanel {
 public:
  // Made hidden, as a child of `parent`, which owns its widgets.
  ProgressPanel(QWidget& parent, const QFont& font);

  QWidget& widget() const { return *_box; }
  // Shows the panel at 0, counting `delay` down until the transfer starts.
  // `sizes` are the bytes of the batch's files, where known.
  void start(std::vector<std::uint64_t> sizes, std::chrono::milliseconds delay);
  void hide();
  // Gives the bar the keyboard's focus, so that a screen reader follows it.
  void focus();
  // A status text of the transfer: one that names the file being sent
  // moves the bar on to that file.
  void on_status(std::string_view status);
  // The fraction of the file being sent.
  void on_fraction(double fraction);

 private:
  void tick_countdown();
  void show_progress();

  QWidget* _box = nullptr;
  QProgressBar* _bar = nullptr;
  QLabel* _line = nullptr;
  QTimer* _countdown = nullptr;
  BatchProgress _progress;
  BatchProgress::Clock::time_point _starts_at{};
};
