// Drives the wizard through one update as a person would, with the remote's
// port scripted to appear once the wizard waits for it and no delay before
// the transfer, and tells when each step happened:
//   wizard_transfer PORT    run in a directory that holds assets/ and firmwarebins/
// The last line on standard error reads
//   pressed P started S shown E state COMPLETED (or FAILED)
// in seconds of the system's monotonic clock (the one other processes read
// as CLOCK_MONOTONIC): the Update press, the model's "Starting update"
// (the UPDATING screen has been rendered, the transfer is scheduled) and
// the window's handling of SUCCESS or ABORTED. The wizard's log records and
// trace go where ymodemrunner's go.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string_view>
#include <vector>

#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/appview.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/window/theme.h"

namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
constexpr auto TRANSFER_LIMIT = 300s;

// The window logs each event it has handled, after its repaint; the record
// of an awaited one ends the wait, so no polling timer competes with the
// window for the UI thread. Records go on to standard error as usual.
class RecordWait {
 public:
  // Any thread: the transfer worker logs too.
  void see(const std::string& record) {
    std::cerr << record << '\n';
    std::lock_guard lock(_mutex);
    if (record.find(START_RECORD) != std::string::npos) _started = Clock::now();
    for (const std::string_view awaited : _awaited) {
      if (_loop && record.find(awaited) != std::string::npos) _loop->quit();
    }
  }
  void run(std::vector<std::string_view> awaited, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    {
      std::lock_guard lock(_mutex);
      _awaited = std::move(awaited);
      _loop = &loop;
    }
    loop.exec();
    std::lock_guard lock(_mutex);
    _loop = nullptr;
  }
  Clock::time_point started() {
    std::lock_guard lock(_mutex);
    return _started;
  }

 private:
  static constexpr std::string_view START_RECORD = "INFO:Model:Starting update";

  std::mutex _mutex;
  std::vector<std::string_view> _awaited;
  QEventLoop* _loop = nullptr;
  Clock::time_point _started;
};

double seconds(Clock::time_point time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: wizard_transfer PORT\n");
    return 2;
  }
  // As ymodemrunner sets itself up, without its log file.
  RecordWait wait;
  configure_logging(LogLevel::INFO, [&wait](const std::string& record) { wait.see(record); });
  apply_light_dark_blue_theme();
  const std::string port = argv[1];
  std::atomic<bool> plugged = false;
  YModelUpdateApp wizard(AppModelSeams{
      .enumerate_ports = [&] { return plugged ? PortList{port} : PortList{}; },
      .update_delay = 0ms,
  });
  wizard.Window()->show();
  const AppModel& model = wizard.Model();
  for (int press = 0; press < 3; ++press) wizard.go_next_state();  // Start, Continue, Continue
  plugged = true;
  wait.run({":View:Event FOUND_USB"}, 10s);
  if (model.State() != AppState::WAIT_START) {
    std::fprintf(stderr, "the wizard did not find the port\n");
    return 1;
  }
  const Clock::time_point pressed = Clock::now();
  wizard.go_next_state();  // Update
  wait.run({":View:Event SUCCESS", ":View:Event ABORTED"}, TRANSFER_LIMIT);
  const Clock::time_point shown = Clock::now();
  const bool completed = model.State() == AppState::COMPLETED;
  wizard.on_closing();
  std::fprintf(stderr, "pressed %.6f started %.6f shown %.6f state %s\n", seconds(pressed), seconds(wait.started()),
               seconds(shown), completed ? "COMPLETED" : "FAILED");
  return completed ? 0 : 1;
}
