/*
 * One timer separates two phases of the text line: while it runs, the line counts down to the
 * start time, and afterwards it is built from the batch's progress. start() resets both, and a
 * started file or a count that reaches zero ends the countdown. Transfer events update the batch
 * state first; the bar and line are then redrawn from it.
 */
#include "ymodem_applet/window/progress_panel.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "ymodem_applet/engine/qtext.h"

namespace {

constexpr int BAR_STEPS = 1000;
constexpr int BAR_HEIGHT = 10;
constexpr int BAR_WIDTH = 400;
// Often enough that the count never skips a second.
constexpr std::chrono::milliseconds COUNTDOWN_TICK{200};

}  // namespace

ProgressPanel::ProgressPanel(QWidget& parent, const QFont& font) {
  _box = new QWidget(&parent);
  _box->setObjectName("progress_panel");
  auto* column = new QVBoxLayout(_box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  _bar = new QProgressBar(_box);
  _bar->setObjectName("progress_bar");
  _bar->setRange(0, BAR_STEPS);
  _bar->setTextVisible(false);
  _bar->setFixedSize(BAR_WIDTH, BAR_HEIGHT);
  _bar->setAccessibleName("Update progress");
  _bar->setFocusPolicy(Qt::TabFocus);
  column->addWidget(_bar, 0, Qt::AlignHCenter);
  _line = new QLabel(_box);
  _line->setObjectName("progress_line");
  _line->setFont(font);
  _line->setTextFormat(Qt::PlainText);
  _line->setAlignment(Qt::AlignCenter);
  column->addWidget(_line);
  _countdown = new QTimer(_box);
  QObject::connect(_countdown, &QTimer::timeout, _box, [this] { tick_countdown(); });
  _box->hide();
}

void ProgressPanel::start(std::chrono::milliseconds delay) {
  _progress = BatchProgress();
  _bar->setValue(0);
  _starts_at = BatchProgress::Clock::now() + delay;
  _countdown->start(COUNTDOWN_TICK);
  // The timer first fires after 200 ms, so the line is filled here at once; a zero delay goes
  // straight to the progress line.
  tick_countdown();
  _box->show();
}

void ProgressPanel::hide() {
  _countdown->stop();
  _box->hide();
}

void ProgressPanel::focus() { _bar->setFocus(Qt::OtherFocusReason); }

void ProgressPanel::on_file_started() {
  // Otherwise a file that starts before the delay is over would have its line overwritten by the
  // next tick.
  _countdown->stop();
  _progress.file_started(BatchProgress::Clock::now());
  show_progress();
}

void ProgressPanel::on_bytes_sent(const BytesSent& bytes) {
  _progress.bytes_sent(bytes);
  show_progress();
}

void ProgressPanel::on_remote_silent() {
  _progress.remote_silent();
  // Before the first file the countdown's line stays.
  if (!_countdown->isActive()) show_progress();
}

void ProgressPanel::tick_countdown() {
  const std::chrono::duration<double> left = _starts_at - BatchProgress::Clock::now();
  if (left.count() <= 0) {
    _countdown->stop();
    return show_progress();
  }
  // Rounded up, so 2.3 s left reads 3, and 0 is never shown.
  _line->setText(QStringLiteral("Starting in %1 s").arg(static_cast<int>(std::ceil(left.count()))));
}

void ProgressPanel::show_progress() {
  // A fraction of 0.2567 becomes step 257 of 1000.
  _bar->setValue(static_cast<int>(std::lround(_progress.fraction() * BAR_STEPS)));
  _line->setText(to_qstring(progress_line(_progress.fraction(), _progress.time_left(BatchProgress::Clock::now()),
                                          _progress.is_silent())));
}
