// The UPDATING screen's progress: a bar for the batch's bytes and, under it,
// a line with the percentage and the time left; before the transfer starts,
// the delay counting down. It follows the transfer's events, which the
// window hands on.
#pragma once

#include <chrono>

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
  void start(std::chrono::milliseconds delay);
  void hide();
  // Gives the bar the keyboard's focus, so that a screen reader follows it.
  void focus();
  // A file is on its way: the countdown ends.
  void on_file_started();
  void on_bytes_sent(const BytesSent& bytes);
  // The remote has stopped answering; the time left is unknown until bytes move.
  void on_remote_silent();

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
