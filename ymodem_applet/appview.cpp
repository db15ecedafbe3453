// Navigating, handling the progress events on the UI thread, checking the
// firmware set on WELCOME, and closing the window once the transfer is done.
#include "ymodem_applet/appview.h"

#include <QEventLoop>
#include <QTimer>
#include <utility>

#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/engine/failure_sentence.h"
#include "ymodem_applet/engine/firmware_check.h"
#include "ymodem_applet/engine/qtext.h"
#include "ymodem_applet/instructions.h"
#include "ymodem_applet/window/folder_watch.h"
#include "ymodem_applet/window/mainwindow.h"
#include "ymodem_applet/window/progress_event_queue.h"
#include "ymodem_applet/window/progress_fraction.h"
#include "ymodem_applet/window/progress_panel.h"
#include "ymodem_applet/window/screen_view.h"
#include "ymodem_applet/window/stop_offer.h"
#include "ymodem_applet/window/window_images.h"

namespace {

constexpr std::string_view TEXT_CLOSING = "Finishing the transfer before the window closes…";
constexpr std::string_view TEXT_STOPPING = "Stopping the update…";
// Under the reason on WELCOME, while the set is refused.
constexpr std::string_view TEXT_MEND_SET = "Once the folder is put right, press Start: the set is checked again.";
constexpr std::string_view TEXT_CHECKING_SET = "Checking the firmware set again…";
constexpr std::string_view TEXT_STILL_REFUSED = "Checked again: the firmware set still cannot be sent.";

// An ABORTED always carries its failure; one without is told as unexpected.
TransferFailure failure_of(const TransferEnded& end) {
  if (end.failure) return *end.failure;
  return unexpected_failure(std::runtime_error("The transfer failed without saying why"));
}

// The pictures of every screen, the logo and the icon.
std::vector<std::string_view> every_picture() {
  std::vector<std::string_view> pictures{BRANDED_LOGO, FAV_ICON};
  for (const auto& [state, screen] : ScreenStateDict) {
    if (screen.ImagePath()) pictures.push_back(*screen.ImagePath());
  }
  return pictures;
}

// The firmware folder, unless the working directory it lies in has gone.
std::optional<std::filesystem::path> firmware_directory_of(const AppModel& model) {
  try {
    return model.firmware_directory();
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

}  // namespace

YModelUpdateApp::YModelUpdateApp() : YModelUpdateApp(AppModelSeams{}) {}

YModelUpdateApp::YModelUpdateApp(AppModelSeams seams, WindowTimings timings)
    : _events(std::make_unique<ProgressEventQueue>([this](ProgressEvents event, const ProgressData& data) {
        run_guarded([&] { handle_event(event, data); });
      })),
      _firmware_check(std::make_unique<FirmwareCheck>(
          [this] { _events->post([this] { run_guarded([this] { show_firmware_check(); }); }); })),
      _timings(timings) {
  check_pictures(every_picture());
  app = std::make_unique<MainWindow>([this] { request_close(); });
  app->setWindowTitle(to_qstring(TEXT_APP));
  _firmware_watch = std::make_unique<FolderWatch>(*app, [this] { run_guarded([this] { check_firmware(); }); });
  _appModel = std::make_unique<AppModel>(
      [this](ProgressEvents event, const ProgressData& data) { progress_cb(event, data); }, std::move(seams),
      [this](ymodem::WarningKind kind) {
        if (kind != ymodem::WarningKind::no_answer) return;
        _events->post([this] { run_guarded([this] { show_not_answering(); }); });
      });
  // A window that is closing waits for its transfer and takes no more steps.
  _view = std::make_unique<ScreenView>(
      *app, ScreenView::Commands{[this] { if (!_closing) run_guarded([this] { go_next_state(); }); },
                                 [this] { if (!_closing) run_guarded([this] { go_back_state(); }); }});
  _replug_hint = new QTimer(app.get());
  _replug_hint->setSingleShot(true);
  QObject::connect(_replug_hint, &QTimer::timeout, _replug_hint,
                   [this] { run_guarded([this] { show_replug_hint(); }); });
  _stop_offer = std::make_unique<StopOffer>(*app, [this] { run_guarded([this] { stop_transfer(); }); });
  _stop_offer_delay = new QTimer(app.get());
  _stop_offer_delay->setSingleShot(true);
  QObject::connect(_stop_offer_delay, &QTimer::timeout, _stop_offer_delay,
                   [this] { run_guarded([this] { offer_to_stop(); }); });
  render_screen(AppState::WELCOME);
  _view->settle_window();
  check_firmware();
}

YModelUpdateApp::~YModelUpdateApp() = default;

QWidget* YModelUpdateApp::Window() const { return app.get(); }

const AppModel& YModelUpdateApp::Model() const { return *_appModel; }

void YModelUpdateApp::render_screen(AppState state) {
  // Only WELCOME tells the set's check.
  if (state != AppState::WELCOME) _firmware_watch->stop();
  _transfer_status.clear();
  _answer_awaited = false;
  _view->render(state, _appModel->update_delay());
  start_replug_hint(state);
}

void YModelUpdateApp::go_next_state() {
  if (_appModel->State() == AppState::WELCOME && _set_refused) return check_firmware_before_start();
  const AppState state = next(_appModel->State());
  render_screen(state);
  _logger.info("New state " + std::string(name(state)));
  _appModel->change_state(state);
}

void YModelUpdateApp::go_back_state() {
  const AppState state = prev(_appModel->State());
  render_screen(state);
  _appModel->change_state(state);
  if (state == AppState::WELCOME) check_firmware();
}

void YModelUpdateApp::show() {
  app->show();
  // Loaded once the window is on screen: the first paint does not need it.
  QTimer::singleShot(0, app.get(), [this] {
    run_guarded([this] { app->setWindowIcon(displayable_image(FAV_ICON, app->devicePixelRatio())); });
  });
}

void YModelUpdateApp::run() {
  QEventLoop loop;
  QObject::connect(app.get(), &QObject::destroyed, &loop, &QEventLoop::quit);
  show();
  loop.exec();
  if (_failure) std::rethrow_exception(std::exchange(_failure, nullptr));
}

void YModelUpdateApp::destroy() { _appModel->destroy(); }

void YModelUpdateApp::on_closing() {
  // Asked again while the transfer goes on: the offer comes at once.
  if (std::exchange(_closing, true)) return offer_to_stop();
  // A transfer whose end is still to come is waited for; any other is
  // done or closing its port, which the model's shut-down waits for.
  if (_appModel->State() == AppState::UPDATING && _appModel->transfer_running()) return wait_for_transfer_end();
  close_window();
}

// The transfer may take a minute to end, or longer on a remote that has
// stopped answering. Meanwhile the window says why it stays and goes on
// drawing, and after a few seconds offers to stop the update, as an
// installer asks before it quits mid-write. The transfer's events are
// handled as ever, so that its outcome is logged and shown before the
// window goes.
void YModelUpdateApp::wait_for_transfer_end() {
  _view->show_status(TEXT_CLOSING);
  _view->refresh();
  _stop_offer_delay->start(_timings.stop_offer);
}

void YModelUpdateApp::offer_to_stop() {
  _stop_offer_delay->stop();
  if (!_awaited_end_shown && _appModel->transfer_running()) _stop_offer->show();
}

void YModelUpdateApp::stop_transfer() {
  _appModel->stop_transfer();
  _view->show_status(TEXT_STOPPING);
  _view->refresh();
}

// The outcome stays on screen for a moment; the window then goes.
void YModelUpdateApp::close_after_outcome() {
  _awaited_end_shown = true;
  _stop_offer_delay->stop();
  _stop_offer->withdraw();
  QTimer::singleShot(_timings.outcome_shown, _events.get(), [this] {
    if (app) close_window();
  });
}

void YModelUpdateApp::close_window() {
  // Events that the workers hand over while the model waits for them are
  // never handled.
  _events->close();
  destroy();
  // The view and the offer refer to the window's widgets, so they go
  // first; the animation's pending tick goes with the window.
  _stop_offer.reset();
  _view.reset();
  app.reset();
}

void YModelUpdateApp::progress_cb(ProgressEvents event, const ProgressData& data) { _events->post(event, data); }

void YModelUpdateApp::handle_event(ProgressEvents event, const ProgressData& data) {
  const std::optional<std::string> logged = apply_event(event, data);
  if (!logged) return;
  _view->refresh();
  _logger.info("Event " + std::string(name(event)) + " with data " + *logged);
}

// The event's steps; returns the data as the log shows it, or nothing when
// the event was rejected.
std::optional<std::string> YModelUpdateApp::apply_event(ProgressEvents event, const ProgressData& data) {
  switch (event) {
    case ProgressEvents::UPDATE_PP: {
      const BytesSent& bytes = std::get<BytesSent>(data);
      const std::optional<double> fraction = accepted_fraction(bytes.file_fraction, _logger);
      if (!fraction) return std::nullopt;
      _view->progress().on_bytes_sent(bytes);
      show_transfer_status(_transfer_status);
      return to_text(*fraction);
    }
    case ProgressEvents::UPDATE_STATE:
      show_transfer_status(to_text(data));
      _view->progress().on_file_started();
      break;
    case ProgressEvents::ABORTED:
      show_result(AppState::FAILED);
      show_failure(failure_of(std::get<TransferEnded>(data)));
      if (_closing) close_after_outcome();
      break;
    case ProgressEvents::FOUND_USB:
      if (!advance_on_port(std::get<PortFound>(data))) return std::nullopt;
      break;
    case ProgressEvents::SUCCESS:
      show_result(AppState::COMPLETED);
      _view->show_status({});
      if (_closing) close_after_outcome();
      break;
  }
  return to_text(data);
}

// An answer from the remote ends the wait that the status line told of.
void YModelUpdateApp::show_transfer_status(const std::string& status) {
  const bool changed = status != _transfer_status || std::exchange(_answer_awaited, false);
  _transfer_status = status;
  if (changed) _view->show_status(status);
}

// The sender waits and tries again by itself; the person is told that the
// wait goes on, so that it is not taken for hung.
void YModelUpdateApp::show_not_answering() {
  if (_appModel->State() != AppState::UPDATING) return;
  _answer_awaited = true;
  _view->show_status(TEXT_NOT_ANSWERING);
  _view->progress().on_remote_silent();
  _view->refresh();
}

bool YModelUpdateApp::advance_on_port(const PortFound& found) {
  _view->show_status("Connecting to port:" + found.port);
  if (_appModel->State() != AppState::WAIT_PORT) {
    _logger.error("Got usb event when not in waiting port state, check your statemachine");
    return false;
  }
  go_next_state();
  return true;
}

// The result screens follow the transfer from whatever screen is shown.
void YModelUpdateApp::show_result(AppState state) {
  // Stopped first, so that the animation ends even when the result
  // screen's image fails to load.
  _view->stop_animation();
  render_screen(state);
  _appModel->change_state(state);
}

void YModelUpdateApp::show_failure(const TransferFailure& failure) {
  _view->show_reason(failure_sentence(failure, running_firmware_owner()));
}

// Each time WELCOME is entered, so that a set that cannot be sent is told
// before the person prepares a remote, and again when its folder changes
// or Start is pressed on a refused set; in the background, since hashing a
// large set takes a while.
bool YModelUpdateApp::check_firmware() {
  const std::optional<std::filesystem::path> directory = firmware_directory_of(*_appModel);
  if (directory) _firmware_check->start(*directory);
  return directory.has_value();
}

// Where the folder's place cannot be had any more, Start leads on: the
// transfer then tells why, as when it could not be had from the start.
void YModelUpdateApp::check_firmware_before_start() {
  if (!check_firmware()) {
    _set_refused = false;
    return go_next_state();
  }
  _start_awaits_check = true;
  _view->refuse_next();
  _view->show_status(TEXT_CHECKING_SET);
  _view->refresh();
}

// Only where the person has not yet gone on to prepare a remote. A set
// that passes after it was refused clears the reason and lets Start lead on.
void YModelUpdateApp::show_firmware_check() {
  const std::optional<FirmwareSet> set = _firmware_check->take_result();
  if (!set || _closing || _appModel->State() != AppState::WELCOME) return;
  if (const std::optional<std::filesystem::path> directory = firmware_directory_of(*_appModel)) {
    _firmware_watch->watch(*directory);
  }
  const bool start_awaited = std::exchange(_start_awaits_check, false);
  const bool was_refused = std::exchange(_set_refused, set->problem.has_value());
  if (was_refused || start_awaited) render_screen(AppState::WELCOME);
  if (set->problem) {
    show_refused_set(*set->problem);
    if (start_awaited) _view->show_status(TEXT_STILL_REFUSED);
  } else if (start_awaited) {
    return go_next_state();
  }
  _view->refresh();
}

// Start stays there: once the folder is mended, it checks the set again.
void YModelUpdateApp::show_refused_set(const TransferFailure& problem) {
  std::string sentence = failure_sentence(problem, running_firmware_owner());
  if (!sentence.ends_with('.')) sentence += '.';
  _view->show_reason(sentence + " " + std::string(TEXT_MEND_SET));
}

// Each visit to WAIT_PORT waits afresh; leaving it stops the wait.
void YModelUpdateApp::start_replug_hint(AppState state) {
  _replug_hint->stop();
  if (state == AppState::WAIT_PORT) _replug_hint->start(_timings.replug_hint);
}

void YModelUpdateApp::show_replug_hint() {
  _view->show_replug_hint();
  _view->refresh();
}

void YModelUpdateApp::run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    // Qt cannot carry an exception through its event loop: the window
    // closes and run() rethrows the first failure.
    if (!_failure) _failure = std::current_exception();
    request_close();
  }
}

void YModelUpdateApp::request_close() {
  // Queued, so the window is never deleted inside one of its own handlers.
  QMetaObject::invokeMethod(
      _events.get(),
      [this] {
        if (app) on_closing();
      },
      Qt::QueuedConnection);
}
