// The wizard's single window. It renders one screen of the screen table at
// a time on its screen view, forwards Next and Back to the application
// model, and shows the progress events that the model's workers report; it
// holds no transfer logic of its own.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/engine/logging.h"

class AppModel;
struct AppModelSeams;
class FirmwareCheck;
class FolderWatch;
class MainWindow;
class QTimer;
class QWidget;
class ProgressEventQueue;
class ScreenView;
class StopOffer;
struct TransferFailure;

// How long the window waits before it says more; tests shorten them.
struct WindowTimings {
  // On WAIT_PORT with nothing found, until the advice to plug in again.
  std::chrono::milliseconds replug_hint{10000};
  // A transfer's outcome, when the window was closed during it, before the window goes.
  std::chrono::milliseconds outcome_shown{2000};
  // From a close during a transfer until the window offers to stop it.
  std::chrono::milliseconds stop_offer{3000};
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
  // The close hook: shuts the model down, then lets the window go. During
  // a transfer the window first says that it waits for it, offers after a
  // few seconds (or at a second close) to stop it, and shows how it ended.
  void on_closing();
  // Any thread: hands the event to the UI thread and returns at once.
  void progress_cb(ProgressEvents event, const ProgressData& data);

  // The window; null once it has gone.
  QWidget* Window() const;
  const AppModel& Model() const;

 private:
  void handle_event(ProgressEvents event, const ProgressData& data);
  std::optional<std::string> apply_event(ProgressEvents event, const ProgressData& data);
  void show_transfer_status(const std::string& status);
  void show_not_answering();
  bool advance_on_port(const PortFound& found);
  void show_result(AppState state);
  void show_failure(const TransferFailure& failure);
  // False when the firmware folder's place cannot be had (its working folder has gone).
  bool check_firmware();
  void check_firmware_before_start();
  void show_firmware_check();
  void show_refused_set(const TransferFailure& problem);
  void wait_for_transfer_end();
  void offer_to_stop();
  void stop_transfer();
  void close_after_outcome();
  void close_window();
  void start_replug_hint(AppState state);
  void show_replug_hint();
  void run_guarded(const std::function<void()>& work);
  void request_close();

  // Declared first, so it outlives the model, whose workers post to it
  // until they have ended.
  std::unique_ptr<ProgressEventQueue> _events;
  // Hands its results over through _events, so it goes before them.
  std::unique_ptr<FirmwareCheck> _firmware_check;
  std::unique_ptr<MainWindow> app;
  // Its Qt objects belong to the window.
  std::unique_ptr<FolderWatch> _firmware_watch;
  // The last check refused the set; Start checks it again.
  bool _set_refused = false;
  // Start was pressed on a refused set: it leads on once the set passes.
  bool _start_awaits_check = false;
  // The widgets inside the window; goes before it.
  std::unique_ptr<ScreenView> _view;
  // The transfer's last status text, shown again once the remote answers.
  std::string _transfer_status;
  bool _answer_awaited = false;
  WindowTimings _timings;
  // Owned by the window; runs only while WAIT_PORT is shown.
  QTimer* _replug_hint = nullptr;
  // Owned by the window; runs from a close during a transfer until the offer.
  QTimer* _stop_offer_delay = nullptr;
  // Refers to the window; goes before it.
  std::unique_ptr<StopOffer> _stop_offer;
  std::unique_ptr<AppModel> _appModel;
  Logger _logger{"View"};
  std::exception_ptr _failure;
  bool _closing = false;
  // The transfer that a close waits for has told its end.
  bool _awaited_end_shown = false;
};
