// How much of a core the wizard's window uses while it waits for the
// remote's port (the port watcher enumerating the system's real ports once
// a second) and while the busy animation plays. Prints the figures.
//   window_cpu_bench [SECONDS]     run in a directory that holds assets/
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/appview.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/window/theme.h"

namespace {

using namespace std::chrono;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void run_events(milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

// Share of one core used by the whole process (all its threads) over `span`.
double core_share(milliseconds span) {
  const double cpu_before = cpu_seconds();
  const auto wall_before = steady_clock::now();
  run_events(span);
  const double wall = duration_cast<duration<double>>(steady_clock::now() - wall_before).count();
  return (cpu_seconds() - cpu_before) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  configure_logging(LogLevel::WARNING);
  apply_light_dark_blue_theme();
  const milliseconds measured{argc > 1 ? std::atoi(argv[1]) * 1000 : 10'000};

  // The real enumeration, plus a port that "appears" once the waiting has
  // been measured, so the wizard moves on as with a remote plugged in.
  std::atomic<bool> plugged = false;
  const AppModelSeams seams{
      .enumerate_ports =
          [&] {
            PortList ports = system_ports();
            if (plugged) ports.push_back("/dev/bench-remote-that-is-not-there");
            return ports;
          },
      // The transfer (which fails: the port is not there) starts after the animation's measurement.
      .update_delay = measured + 2s,
  };
  YModelUpdateApp wizard(seams);
  wizard.Window()->show();
  run_events(1s);
  for (int press = 0; press < 3; ++press) wizard.go_next_state();  // to WAIT_PORT
  run_events(1s);
  const double waiting = core_share(measured);

  plugged = true;
  while (wizard.Model().State() != AppState::WAIT_START) run_events(100ms);
  wizard.go_next_state();  // Update
  run_events(500ms);
  const double animating = core_share(measured);
  wizard.on_closing();

  std::printf("CPU while waiting for the port: %.2f%% of a core (goal: under 1%%)\n", waiting * 100);
  std::printf("CPU while the animation plays:  %.2f%% of a core (goal: under 5%%)\n", animating * 100);
  return 0;
}
