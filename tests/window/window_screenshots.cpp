// Saves a picture of every wizard screen as the window shows it, for
// looking at by eye: window_screenshots OUTPUT_DIR, started in a directory
// that holds assets/, whose pictures it then uses from a run folder of its
// own (under Xvfb or the offscreen platform; QT_SCALE_FACTOR=2 shows a
// screen scaled to 200 %). Besides the screens: the failure screen
// with several reasons, one of them from a real transfer to a port that is
// not there, the focus on a Next button, WELCOME once the firmware folder
// has been checked, UPDATING at 0 % and 40 % and with a remote that does
// not answer, a window closing while its transfer is due, WELCOME once a
// refused set was mended while it showed, and the offer to stop an update
// that a close waits for.
// With WINDOW_SCREENSHOTS_WHOLE_SCREEN set (on a display with a window
// manager), each picture is of the whole screen, title bar and panels
// included, and each line says whether the window, title bar included, and
// its visible buttons lie inside the screen's free area; the tool then ends
// with status 3 when one does not.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include <unistd.h>

#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/appview.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/engine/transfer_failure.h"
#include "ymodem_applet/instructions.h"
#include "ymodem_applet/window/theme.h"

namespace {

// The port list the watcher reads on its thread while the pictures are
// taken on this one.
class SharedPorts {
 public:
  void plug_in(const std::string& port) {
    const std::lock_guard lock(_mutex);
    _ports.push_back(port);
  }
  std::function<PortList()> enumerate() {
    return [this] {
      const std::lock_guard lock(_mutex);
      return _ports;
    };
  }

 private:
  std::mutex _mutex;
  PortList _ports;
};

void settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

const char* status_text(AppState state) {
  switch (state) {
    case AppState::UPDATING:
      return "Sending 1 of 3";
    case AppState::WARNING:
    case AppState::PUT_DUT_INUP:
    case AppState::WAIT_PORT:
    case AppState::WAIT_START:
      return "Connecting to port:/dev/ttyACM0";
    default:
      return nullptr;
  }
}

const bool WHOLE_SCREEN = qEnvironmentVariableIsSet("WINDOW_SCREENSHOTS_WHOLE_SCREEN");
int misfits = 0;

std::string text_of(const QRect& rect) {
  return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" + std::to_string(rect.x()) + "+" +
         std::to_string(rect.y());
}

// Whether the window's frame and each button shown lie in the free area.
std::string fit_of(const QWidget& window) {
  const QRect available = window.screen()->availableGeometry();
  std::string misfit;
  if (!available.contains(window.frameGeometry())) misfit += " window";
  for (const QPushButton* button : window.findChildren<QPushButton*>()) {
    const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
    if (button->isVisible() && !available.contains(global)) misfit += " " + button->text().toStdString();
  }
  if (!misfit.empty()) ++misfits;
  return " frame " + text_of(window.frameGeometry()) + " in " + text_of(available) +
         (misfit.empty() ? ": fits" : ": DOES NOT FIT:" + misfit);
}

bool save(YModelUpdateApp& wizard, const QDir& out, const std::string& base) {
  settle(150);
  const QString file = out.filePath(QString::fromStdString(base) + ".png");
  QWidget& window = *wizard.Window();
  const QPixmap picture = WHOLE_SCREEN ? window.screen()->grabWindow(0) : window.grab();
  if (!picture.save(file)) {
    std::cerr << "Cannot write " << file.toStdString() << '\n';
    return false;
  }
  std::cout << file.toStdString() << " " << window.width() << "x" << window.height()
            << (WHOLE_SCREEN ? fit_of(window) : "") << '\n';
  return true;
}

// A status as the window shows one: the label is hidden while it is empty,
// as after each screen's render.
void show_status(QLabel& status, const QString& text) {
  status.setText(text);
  status.setVisible(true);
}

// UPDATING as the transfer moves it: at its start, 40 % through the batch,
// and waiting for a remote that does not answer.
bool save_progress(YModelUpdateApp& wizard, QLabel& status, const QDir& out) {
  wizard.render_screen(AppState::UPDATING);
  wizard.progress_cb(ProgressEvents::UPDATE_STATE, FileStarted{0, 2, "stack.bin", 500, 1000});
  if (!save(wizard, out, "updating_0_percent")) return false;
  wizard.progress_cb(ProgressEvents::UPDATE_PP, BytesSent{0.8, 400, 1000});
  if (!save(wizard, out, "updating_40_percent")) return false;
  show_status(status, QString::fromUtf8(TEXT_NOT_ANSWERING.data(), static_cast<qsizetype>(TEXT_NOT_ANSWERING.size())));
  return save(wizard, out, "updating_no_answer");
}

// Reasons as the transfer gives them: short, naming a folder, and long.
const std::pair<const char*, TransferFailure> FAILURES[]{
    {"failed_never_answered",
     {FailureKind::no_start_request, "The receiver did not ask for the start of the transfer within 60 s", {},
      std::nullopt}},
    {"failed_no_files", {FailureKind::no_files, "No valid files found!", "firmwarebins", std::nullopt}},
    {"failed_no_permission",
     port_not_opened({"/dev/ttyACM0", PortOpenCause::no_permission, "Permission denied", "dialout",
                      PortOwnership{"root", "dialout", 20, 0660}})},
    {"failed_long_reason",
     {FailureKind::unexpected_error,
      "An unexpected error ended the transfer: the serial driver reported an input/output error while the "
      "device was being reset, and the read that followed found the port closed by the operating system",
      "the serial driver reported an input/output error while the device was being reset, and the read that "
      "followed found the port closed by the operating system",
      std::nullopt}},
};

bool save_failures(YModelUpdateApp& wizard, const QDir& out) {
  for (const auto& [base, failure] : FAILURES) {
    wizard.progress_cb(ProgressEvents::ABORTED, TransferEnded{TransferOutcome::failed, failure});
    if (!save(wizard, out, base)) return false;
  }
  return true;
}

// From a result screen through the wizard to a transfer whose port has
// gone by the time it opens.
bool save_port_failure(YModelUpdateApp& wizard, SharedPorts& ports, const QDir& out) {
  wizard.go_next_state();
  wizard.go_next_state();
  ports.plug_in("/dev/ttyACM9");
  settle(1500);
  wizard.Window()->findChild<QPushButton*>("next_button")->click();
  settle(500);
  return save(wizard, out, "failed_port_not_found");
}

// A second window whose transfer is due in a few seconds, closed on its
// UPDATING screen: the picture is taken while the close waits.
bool save_closing(const QDir& out) {
  SharedPorts ports;
  YModelUpdateApp wizard(
      AppModelSeams{.enumerate_ports = ports.enumerate(), .update_delay = std::chrono::milliseconds(3000)});
  wizard.Window()->show();
  for (int i = 0; i < 3; ++i) wizard.go_next_state();
  ports.plug_in("/dev/ttyACM9");
  settle(1500);
  wizard.Window()->findChild<QPushButton*>("next_button")->click();
  bool saved = false;
  QTimer::singleShot(800, wizard.Window(), [&] { saved = save(wizard, out, "closing"); });
  wizard.Window()->close();
  while (wizard.Window()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return saved;
}

// WELCOME with the refused set mended while it shows: the folder's change
// is seen, the set checked again and the reason gone. The file made here
// goes again afterwards, and the folder with it when it was made here.
bool save_mended(YModelUpdateApp& wizard, const QDir& out) {
  const std::filesystem::path folder = std::filesystem::current_path() / "firmwarebins";
  const bool made_folder = std::filesystem::create_directory(folder);
  const std::filesystem::path file = folder / "screenshot_stack.bin";
  std::ofstream(file) << std::string(3000, 'x');
  settle(1500);
  const bool saved = save(wizard, out, "welcome_mended");
  std::filesystem::remove(file);
  if (made_folder) std::filesystem::remove(folder);
  settle(1500);
  return saved;
}

// A second window closed while its transfer is scheduled far ahead: after
// its delay the close offers to stop the update. The picture is of that
// offer; the update is then stopped and the window goes.
bool save_close_offer(const QDir& out) {
  SharedPorts ports;
  YModelUpdateApp wizard(
      AppModelSeams{.enumerate_ports = ports.enumerate(), .update_delay = std::chrono::milliseconds(60000)},
      WindowTimings{.outcome_shown = std::chrono::milliseconds(500), .stop_offer = std::chrono::milliseconds(500)});
  wizard.Window()->show();
  for (int i = 0; i < 3; ++i) wizard.go_next_state();
  ports.plug_in("/dev/ttyACM9");
  settle(1500);
  wizard.Window()->findChild<QPushButton*>("next_button")->click();
  settle(300);
  wizard.Window()->close();
  settle(1200);
  const bool saved = save(wizard, out, "close_offer");
  if (auto* stop = wizard.Window()->findChild<QPushButton*>("stop_update_button")) stop->click();
  while (wizard.Window()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return saved;
}

bool save_focus(YModelUpdateApp& wizard, const QDir& out) {
  QApplication::setActiveWindow(wizard.Window());
  wizard.render_screen(AppState::WAIT_START);
  return save(wizard, out, "wait_start_focus");
}

}  // namespace

// A folder of the tool's own to run in, with the pictures of the folder it
// was started in: the firmware folder that the wizard checks, and that a
// picture mends, is then this run's alone, never the source tree's that
// other tests look at meanwhile.
class RunFolder {
 public:
  RunFolder() : _started_in(std::filesystem::current_path()) {
    _path = std::filesystem::temp_directory_path() / ("window-screenshots-" + std::to_string(::getpid()));
    std::filesystem::create_directories(_path);
    std::filesystem::create_directory_symlink(_started_in / "assets", _path / "assets");
    std::filesystem::current_path(_path);
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::current_path(_started_in, ignored);
    std::filesystem::remove_all(_path, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

 private:
  std::filesystem::path _started_in;
  std::filesystem::path _path;
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: window_screenshots OUTPUT_DIR\n";
    return 2;
  }
  apply_light_dark_blue_theme();
  const std::filesystem::path out_path = std::filesystem::absolute(argv[1]);
  const RunFolder run_folder;
  const QDir out(QString::fromStdString(out_path.string()));
  // So that the reasons end with their "Details:" link.
  log_to_file(out_path / "updater.log");
  // No port appears until the last picture, whose transfer starts at once.
  SharedPorts ports;
  YModelUpdateApp wizard(
      AppModelSeams{.enumerate_ports = ports.enumerate(), .update_delay = std::chrono::milliseconds(0)});
  wizard.show();
  auto* status = wizard.Window()->findChild<QLabel*>("status");
  // WELCOME once the firmware folder has been checked: a folder without
  // firmware files shows why it cannot be sent.
  settle(500);
  if (!save(wizard, out, "welcome_checked")) return 1;
  if (!save_mended(wizard, out)) return 1;
  for (int value = 0; value < static_cast<int>(AppState::END_ENUM); ++value) {
    const auto state = static_cast<AppState>(value);
    wizard.render_screen(state);
    const std::string base = QString::fromLatin1(name(state).data()).toLower().toStdString();
    if (!save(wizard, out, base)) return 1;
    // The longest status text each screen can carry, to see it beside the buttons.
    if (const char* text = status_text(state)) {
      show_status(*status, QString::fromLatin1(text));
      if (!save(wizard, out, base + "_status")) return 1;
    }
  }
  const bool saved = save_progress(wizard, *status, out) && save_failures(wizard, out) && save_focus(wizard, out) &&
                     save_port_failure(wizard, ports, out) && save_closing(out) && save_close_offer(out);
  if (!saved) return 1;
  return misfits == 0 ? 0 : 3;
}
