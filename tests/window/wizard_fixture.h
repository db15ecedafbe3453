// What the window tests share: a working directory with small pictures that
// tell apart by colour, event pumping on the UI thread, and a fixture that
// builds the window over a scripted port enumeration.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QRgb>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/model_fixture.h"
#include "tests/support/temporary_directory.h"
#include "ymodem_applet/appview.h"

class QLabel;
class QPushButton;

// A state prints as its name in a failed check and in a row's listing.
// Found by argument lookup, so beside AppState; every window test sees it,
// so that no test's printer of states differs from another's.
inline void PrintTo(AppState state, std::ostream* out) { *out << name(state); }

namespace window_test {

using namespace std::chrono_literals;

// A fresh working directory, which is the resource base directory while it
// lives: assets/ with every image (each PNG one flat colour of its own, the
// GIF from make_test_gif.py) and firmwarebins/ with one small file.
// Event data as a transfer raises it.
// "Sending `number` of `count`".
FileStarted sending(int number, int count);
// A file's fraction, with the batch's bytes where a case looks at them.
BytesSent fraction(double file_fraction, std::uint64_t sent = 0, std::uint64_t total = 0);
TransferEnded finished();
TransferEnded failed(std::string reason, FailureKind kind = FailureKind::unexpected_error);

class WizardDirectory {
 public:
  explicit WizardDirectory(int gif_frames = 40);
  ~WizardDirectory();
  WizardDirectory(const WizardDirectory&) = delete;
  WizardDirectory& operator=(const WizardDirectory&) = delete;

  const std::filesystem::path& path() const { return _directory.path(); }
  std::filesystem::path assets() const { return path() / "assets"; }

 private:
  test_support::TemporaryDirectory _directory{"wizard"};
  std::filesystem::path _previous = std::filesystem::current_path();
};

// A GIF of `frames` frames of `size` x `size` pixels, frame i coloured
// gif_frame_colour(i); made once per length and size and kept for the test
// program's run.
const std::filesystem::path& test_gif(int frames, int size = 24);
QRgb gif_frame_colour(int index);
QRgb png_colour(std::string_view image_name);

// What the panel shows: a PNG's file name, "frame N" of the GIF, or "?".
std::string shown_image(const QLabel& panel);

// Runs the UI thread's events until `done` holds or `limit` has passed.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);
void pump_for(std::chrono::milliseconds duration);

// Stands in for the desktop's opener of `file` links: QDesktopServices::
// setUrlHandler("file", &opened, "open") keeps each link opened.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

// Row and column of a widget in the window's grid.
struct Cell {
  int row = -1;
  int column = -1;
  bool operator==(const Cell&) const = default;
};

class WizardTest : public ::testing::Test {
 protected:
  // The port /dev/ttyS0 is there from the start; transfers start after `delay`.
  void start(std::chrono::milliseconds delay = 200ms, WindowTimings timings = {});

  QLabel& label(const char* name) const;
  QPushButton& button(const char* name) const;
  Cell cell_of(const QWidget& widget) const;
  std::string status() const;
  std::string shown() const;
  AppState state() const { return wizard->Model().State(); }
  // From WELCOME through the Next button's command; `target` must lie on
  // the way (WARNING, PUT_DUT_INUP or WAIT_PORT).
  void go_to(AppState target);
  // Hands an event over from a thread other than the UI thread, then
  // handles it.
  void report(ProgressEvents event, const ProgressData& data);
  // The records of the logger "View" from the `from`th log record on.
  std::vector<std::string> view_records(std::size_t from = 0);
  std::size_t record_count() { return logs.lines().size(); }

  WizardDirectory directory;
  test_support::LogCapture logs;
  test_support::ScriptedPorts ports{{{"/dev/ttyS0"}}};
  std::unique_ptr<YModelUpdateApp> wizard;
};

}  // namespace window_test
