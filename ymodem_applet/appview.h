// The wizard's single window. It renders one screen of the screen table at
// a time, forwards Next and Back to the application model, and shows the
// progress events that the model's workers report; it holds no transfer
// logic of its own.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>
#include <filesystem>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/screenconstants.h"

class AppModel;
struct AppModelSeams;
class BusyAnimation;
class ButtonVisual;
class FirmwareCheck;
class ImagesAhead;
class MainWindow;
class QFont;
class QGridLayout;
class QLabel;
class QPixmap;
class QPushButton;
class QString;
class QTimer;
class QWidget;
class ProgressEventQueue;
class ProgressPanel;
struct TransferFailure;

// How long the window waits before it says more; tests shorten them.
struct WindowTimings {
  // On WAIT_PORT with nothing found, until the advice to plug in again.
  std::chrono::milliseconds replug_hint{10000};
  // A transfer's outcome, when the window was closed during it, before the window goes.
  std::chrono::milliseconds outcome_shown{2000};
};

class YModelUpdateApp {
 public:
  // Builds the window and renders the welcome screen; it shows once run()
  // runs. Throws when one of the start-up images cannot be opened.
  YModelUpdateApp();
  explicit YModelUpdateApp(AppModelSeams seams, WindowTimings timings = {});
  ~YModelUpdateApp();
  YModelUpdateApp(const YModelUpdateApp&) = delete;
  YModelUpdateApp& operator=(const YModelUpdateApp&) = delete;

  void render_screen(AppState state);
  // The Next button; also taken when the remote's port shows up.
  void go_next_state();
  // The Back button.
  void go_back_state();
  // Shows the window; its icon follows once the window is on screen.
  void show();
  // Shows the window and runs its event loop until the window has gone.
  // A failure of a button command or of an event's handling closes the
  // window and is rethrown here.
  void run();
  // Shuts the application model down, waiting for its workers; the window stays.
  void destroy();
  // The close hook: shuts the model down, then lets the window go. While
  // it waits for a transfer, the window says so and goes on drawing, then
  // shows how the transfer ended.
  void on_closing();
  // Any thread: hands the event to the UI thread and returns at once.
  void progress_cb(ProgressEvents event, const ProgressData& data);

  // The window; null once it has gone.
  QWidget* Window() const;
  const AppModel& Model() const;

 private:
  void start_first_pictures();
  QPixmap picture(std::string_view image_name, std::optional<PixelSize> resize = std::nullopt);
  void build_widgets();
  void show_logo();
  void settle_window();
  QLabel* add_text_label(const char* name, const QFont& font, int row);
  void add_instruction_area(const QFont& font);
  void fit_reason();
  QPushButton* add_button(const char* name, const QFont& font, void (YModelUpdateApp::*command)(), int column);
  void place_button(QPushButton& button, const ButtonVisual& visual);
  void focus_next_button();
  void show_status(const QString& text);
  void handle_event(ProgressEvents event, const ProgressData& data);
  std::optional<std::string> apply_event(ProgressEvents event, const ProgressData& data);
  void show_transfer_status(const std::string& status);
  void show_not_answering();
  bool advance_on_port(const PortFound& found);
  void show_result(AppState state);
  void show_failure(const TransferFailure& failure);
  void show_reason(const std::string& sentence);
  void check_firmware();
  void show_firmware_problem();
  void finish_transfer_visibly();
  void start_replug_hint(AppState state);
  void show_replug_hint();
  void refresh();
  void run_guarded(const std::function<void()>& work);
  void request_close();

  // Declared first, so it outlives the model, whose workers post to it
  // until they have ended.
  std::unique_ptr<ProgressEventQueue> _events;
  // Hands its results over through _events, so it goes before them.
  std::unique_ptr<FirmwareCheck> _firmware_check;
  std::unique_ptr<MainWindow> app;
  // The first screen's pictures, made while the window is built.
  std::unique_ptr<ImagesAhead> _first_pictures;
  // Owned by the window.
  QGridLayout* _grid = nullptr;
  QLabel* _logo = nullptr;
  QLabel* _bold_label = nullptr;
  QLabel* _image_panel = nullptr;
  // The instructions and, in place of their blank lines, the reason.
  QWidget* _instruction_area = nullptr;
  QLabel* _instructions_label = nullptr;
  QLabel* _status_label = nullptr;
  // The transfer's last status text, shown again once the remote answers.
  std::string _transfer_status;
  bool _answer_awaited = false;
  std::unique_ptr<ProgressPanel> _progress;
  // Why the update failed, or why the firmware set cannot be sent, in a
  // person's words; empty on every other screen.
  QLabel* _failure_label = nullptr;
  QPushButton* _next_button = nullptr;
  QPushButton* _back_button = nullptr;
  std::unique_ptr<BusyAnimation> _animation;
  WindowTimings _timings;
  // Owned by the window; runs only while WAIT_PORT is shown.
  QTimer* _replug_hint = nullptr;
  std::unique_ptr<AppModel> _appModel;
  Logger _logger{"View"};
  std::exception_ptr _failure;
  bool _closing = false;
};
