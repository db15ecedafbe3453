// Starts a program and prints, in milliseconds, how long it took until a
// top-level window with the given title appeared on the X display:
//   first_map TITLE PROGRAM [ARGUMENTS...]
// The program's output is discarded, and the program is ended once its
// window is there. Without a window manager the program's
// windows are direct children of the root window, so their mapping shows
// in the root's substructure events.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto LIMIT = std::chrono::seconds(30);

bool titled(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return false;
  const bool same = std::strcmp(name, title) == 0;
  XFree(name);
  return same;
}

// Waits for the window; false on time-out.
bool wait_for_map(Display* display, const char* title, Clock::time_point start) {
  const int fd = ConnectionNumber(display);
  while (Clock::now() - start < LIMIT) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && titled(display, event.xmap.window, title)) return true;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval wait{0, 100000};
    select(fd + 1, &readable, nullptr, nullptr, &wait);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_map TITLE PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first_map: cannot open the X display\n");
    return 2;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  const bool mapped = wait_for_map(display, argv[1], start);
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);
  if (!mapped) {
    std::fprintf(stderr, "first_map: no window titled \"%s\" within %lld s\n", argv[1],
                 static_cast<long long>(LIMIT.count()));
    return 1;
  }
  std::printf("%.1f\n", elapsed);
  return 0;
}
