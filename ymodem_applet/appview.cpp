// Building the window, rendering a screen, navigating, and handling the
// progress events on the UI thread.
#include "ymodem_applet/appview.h"

#include <QColor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QTimer>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/window/busyanimation.h"
#include "ymodem_applet/window/failure_text.h"
#include "ymodem_applet/engine/firmware_check.h"
#include "ymodem_applet/instructions.h"
#include "ymodem_applet/window/mainwindow.h"
#include "ymodem_applet/window/progress_event_queue.h"
#include "ymodem_applet/window/progress_fraction.h"
#include "ymodem_applet/window/progress_panel.h"
#include "ymodem_applet/engine/qtext.h"
#include "ymodem_applet/window/theme.h"
#include "ymodem_applet/window/window_images.h"
#include "ymodem_applet/window/windowgeometry.h"

namespace {

constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 540;
constexpr int IMAGE_PANEL_WIDTH = 600;
// As tall as the pictures, so that the window with its title bar fits a
// 1366 x 768 screen at 125 % above a panel.
constexpr int IMAGE_PANEL_HEIGHT = 270;
constexpr int LOGO_MARGIN = 20;
constexpr int LOGO_MARGIN_VERTICAL = 10;
constexpr int BOTTOM_MARGIN = 12;
constexpr int INSTRUCTION_ROW = 4;
// The reason wraps at the image panel's width, a few pixels under the
// instruction's text.
constexpr int REASON_WIDTH = IMAGE_PANEL_WIDTH;
constexpr int REASON_GAP = 4;
// How often the close looks whether the transfer it waits for has ended.
constexpr std::chrono::milliseconds CLOSE_POLL{20};
constexpr std::string_view TEXT_CLOSING = "Finishing the transfer before the window closes…";

// Where an instruction's text lies among its lines: the text is framed by
// blank lines above and below, which the reason may take.
struct InstructionLines {
  int total = 1;
  int leading_blank = 0;  // blank lines above the text
  int text_end = 0;       // the lines up to the text's last one
};

InstructionLines lines_of(const QString& text) {
  const QStringList lines = text.split('\n');
  InstructionLines result{static_cast<int>(lines.size()), 0, 0};
  bool text_seen = false;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().isEmpty()) {
      if (!text_seen) ++result.leading_blank;
      continue;
    }
    text_seen = true;
    result.text_end = i + 1;
  }
  return result;
}

// An ABORTED always carries its failure; one without is told as unexpected.
TransferFailure failure_of(const TransferEnded& end) {
  if (end.failure) return *end.failure;
  return unexpected_failure(std::runtime_error("The transfer failed without saying why"));
}

// The firmware folder, unless the working directory it lies in has gone.
std::optional<std::filesystem::path> firmware_directory_of(const AppModel& model) {
  try {
    return model.firmware_directory();
  } catch (const std::filesystem::filesystem_error&) {
    return std::nullopt;
  }
}

// A label's text, and the name a screen reader reads for it: without the
// line breaks and blanks that pad it on screen. A change of name is told to
// a screen reader, which so reads a changed status. A label of padding
// alone is hidden, keeping its place, so that a screen reader skips it.
void show_text(QLabel& label, const QString& text) {
  label.setText(text);
  const QString spoken = text.simplified();
  label.setAccessibleName(spoken);
  label.setVisible(!spoken.isEmpty());
}

void show_picture_text(QLabel& label, std::string_view image_name) {
  const PictureText words = picture_text(image_name);
  label.setAccessibleName(to_qstring(words.name));
  label.setAccessibleDescription(to_qstring(words.description));
}

void set_text_colour(QLabel& label, std::string_view colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, QColor(to_qstring(colour)));
  label.setPalette(palette);
}

}  // namespace

YModelUpdateApp::YModelUpdateApp() : YModelUpdateApp(AppModelSeams{}) {}

YModelUpdateApp::YModelUpdateApp(AppModelSeams seams, WindowTimings timings)
    : _events(std::make_unique<ProgressEventQueue>([this](ProgressEvents event, const ProgressData& data) {
        run_guarded([&] { handle_event(event, data); });
      })),
      _firmware_check(std::make_unique<FirmwareCheck>(
          [this] { _events->post([this] { run_guarded([this] { show_firmware_problem(); }); }); })),
      _timings(timings) {
  app = std::make_unique<MainWindow>([this] { request_close(); });
  app->setWindowTitle(to_qstring(TEXT_APP));
  start_first_pictures();
  _appModel = std::make_unique<AppModel>(
      [this](ProgressEvents event, const ProgressData& data) { progress_cb(event, data); }, std::move(seams),
      [this](ymodem::WarningKind kind) {
        if (kind != ymodem::WarningKind::no_answer) return;
        _events->post([this] { run_guarded([this] { show_not_answering(); }); });
      });
  build_widgets();
  show_logo();
  _animation = std::make_unique<BusyAnimation>(*_image_panel);
  _replug_hint = new QTimer(app.get());
  _replug_hint->setSingleShot(true);
  QObject::connect(_replug_hint, &QTimer::timeout, _replug_hint,
                   [this] { run_guarded([this] { show_replug_hint(); }); });
  render_screen(AppState::WELCOME);
  _first_pictures.reset();
  settle_window();
  check_firmware();
}

YModelUpdateApp::~YModelUpdateApp() = default;

// Once the widgets are in place, the window's size is fixed, so that it can
// neither be resized nor maximised into a half-empty window: 900 pixels
// across, and 540 down or, where the screen's content needs more, as many
// as it needs; a reason takes room inside the content, never more. Then it
// is placed, knowing how tall it is.
void YModelUpdateApp::settle_window() {
  app->setFixedSize(WINDOW_WIDTH, std::max(WINDOW_HEIGHT, app->minimumSizeHint().height()));
  place_on_screen(*app, CenterWindowToDisplay(*app, WINDOW_WIDTH, WINDOW_HEIGHT));
}

// The logo and the first screen's picture are read while the fonts load
// and the widgets are made, and taken once they are.
void YModelUpdateApp::start_first_pictures() {
  const ScreenState& first = ScreenStateDict.at(AppState::WELCOME);
  _first_pictures = std::make_unique<ImagesAhead>(
      std::vector<ImagesAhead::Request>{{BRANDED_LOGO, std::nullopt}, {first.ImagePath().value(), first.ImageSize()}},
      app->devicePixelRatio());
}

QPixmap YModelUpdateApp::picture(std::string_view image_name, std::optional<PixelSize> resize) {
  if (_first_pictures) {
    if (std::optional<QPixmap> made = _first_pictures->take(image_name, resize)) return std::move(*made);
  }
  return displayable_image(image_name, app->devicePixelRatio(), resize);
}

// Before the first screen's picture: a start without pictures names the
// logo, the window's topmost picture.
void YModelUpdateApp::show_logo() {
  _logo->setPixmap(picture(BRANDED_LOGO));
  show_picture_text(*_logo, BRANDED_LOGO);
}

QWidget* YModelUpdateApp::Window() const { return app.get(); }

const AppModel& YModelUpdateApp::Model() const { return *_appModel; }

void YModelUpdateApp::build_widgets() {
  _grid = new QGridLayout(app.get());
  _grid->setSpacing(0);
  // Only a strip along the bottom, so nothing sits on the window's edge.
  _grid->setContentsMargins(0, 0, 0, BOTTOM_MARGIN);
  // No row or column stretches: the grid keeps the size of its contents,
  // in the top-left corner where the logo belongs.
  _grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // A grid has no margins per cell, and a label's own margins do not count
  // towards the size it asks for; a box around the logo carries them.
  auto* logo_box = new QWidget(app.get());
  auto* logo_margins = new QHBoxLayout(logo_box);
  logo_margins->setContentsMargins(LOGO_MARGIN, LOGO_MARGIN_VERTICAL, 0, LOGO_MARGIN_VERTICAL);
  _logo = new QLabel(logo_box);
  _logo->setObjectName("logo");
  logo_margins->addWidget(_logo);
  _grid->addWidget(logo_box, 0, 0, 1, 2, Qt::AlignCenter);

  const QFont text_font = make_font(TEXT_FONT);
  const QFont button_font = make_font(BUTTON_FONT);
  _bold_label = add_text_label("header", make_font(HEADING_FONT), 1);
  _image_panel = new QLabel(app.get());
  _image_panel->setObjectName("image_panel");
  _image_panel->setFixedSize(IMAGE_PANEL_WIDTH, IMAGE_PANEL_HEIGHT);
  _image_panel->setAlignment(Qt::AlignCenter);
  _grid->addWidget(_image_panel, 2, 2, 2, 3, Qt::AlignCenter);
  add_instruction_area(text_font);
  _status_label = add_text_label("status", text_font, BUTTON_DEFAULT_ROW);
  set_text_colour(*_status_label, STATUS_COLOUR);

  // Made after the status line, so they are drawn over it in the row they share.
  _next_button = add_button("next_button", button_font, &YModelUpdateApp::go_next_state, 4);
  _back_button = add_button("back_button", button_font, &YModelUpdateApp::go_back_state, 3);
  _back_button->setEnabled(false);
  // Enter and Return press the focused button, and Next when none has the
  // focus; Tab goes from left to right.
  _back_button->setAutoDefault(true);
  _next_button->setAutoDefault(true);
  _next_button->setDefault(true);
  QWidget::setTabOrder(_back_button, _next_button);
  QWidget::setTabOrder(_next_button, _failure_label);
}

QLabel* YModelUpdateApp::add_text_label(const char* name, const QFont& font, int row) {
  auto* label = new QLabel(app.get());
  label->setObjectName(name);
  QSizePolicy keeps_place = label->sizePolicy();
  keeps_place.setRetainSizeWhenHidden(true);
  label->setSizePolicy(keeps_place);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  _grid->addWidget(label, row, 2, 1, 3, Qt::AlignCenter);
  return label;
}

// The instructions and the reason share one place in the grid, as tall as
// the tallest instruction, so that the layout is the same on every screen
// whatever the reason's length; fit_reason() arranges the two.
void YModelUpdateApp::add_instruction_area(const QFont& font) {
  _instruction_area = new QWidget(app.get());
  _instructions_label = new QLabel(_instruction_area);
  QSizePolicy keeps_place = _instructions_label->sizePolicy();
  keeps_place.setRetainSizeWhenHidden(true);
  _instructions_label->setSizePolicy(keeps_place);
  _instructions_label->setObjectName("instructions");
  _instructions_label->setFont(font);
  _instructions_label->setTextFormat(Qt::PlainText);
  _instructions_label->setAlignment(Qt::AlignCenter);
  // Counted in lines, not laid out: laying out every text would hold up the
  // first paint. fit_reason() widens the place for a wider instruction.
  std::ptrdiff_t lines = 1;
  for (const auto& [state, screen] : ScreenStateDict) {
    lines = std::max(lines, std::ranges::count(screen.Instruction(), '\n') + 1);
  }
  _instruction_area->setFixedSize(REASON_WIDTH, static_cast<int>(lines) * _instructions_label->fontMetrics().lineSpacing());
  _grid->addWidget(_instruction_area, INSTRUCTION_ROW, 2, 2, 3, Qt::AlignCenter);

  _failure_label = new QLabel(_instruction_area);
  _failure_label->setObjectName("failure_reason");
  _failure_label->setFont(font);
  set_text_colour(*_failure_label, FAILURE_COLOUR);
  _failure_label->setTextFormat(Qt::RichText);
  _failure_label->setWordWrap(true);
  _failure_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // A person can copy a command or a path out of it and open the log file
  // from it, by mouse, or by keyboard after Next (Tab, then Enter); a click
  // leaves the keyboard's focus on Next.
  _failure_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
  _failure_label->setFocusPolicy(Qt::TabFocus);
  QObject::connect(_failure_label, &QLabel::linkActivated, _failure_label,
                   [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
  _progress = std::make_unique<ProgressPanel>(*_instruction_area, font);
}

// The reason, or the transfer's progress, takes the place of the
// instruction's blank lines under its text; where it needs more room, the
// text moves up into its blank lines above. Without either the instruction
// stands centred in its place.
void YModelUpdateApp::fit_reason() {
  const QSize text = _instructions_label->sizeHint();
  if (text.width() > _instruction_area->width() || text.height() > _instruction_area->height()) {
    _instruction_area->setFixedSize(_instruction_area->size().expandedTo(text));
  }
  const QSize area = _instruction_area->size();
  const InstructionLines lines = lines_of(_instructions_label->text());
  const int line_height = text.height() / std::max(1, lines.total);
  const int text_top = (area.height() - text.height()) / 2;
  const int text_bottom = text_top + lines.text_end * line_height;
  const bool progress = !_progress->widget().isHidden();
  QWidget& under_text = progress ? _progress->widget() : *_failure_label;
  const int reason_height = progress                           ? _progress->widget().sizeHint().height()
                            : _failure_label->text().isEmpty() ? 0
                                                               : _failure_label->heightForWidth(REASON_WIDTH);
  const int lacking = reason_height == 0 ? 0 : reason_height + REASON_GAP - (area.height() - text_bottom);
  const int shift = std::clamp(lacking, 0, lines.leading_blank * line_height);
  _instructions_label->setGeometry((area.width() - text.width()) / 2, text_top - shift, text.width(), text.height());
  const int reason_top = std::min(text_bottom - shift + REASON_GAP, area.height() - reason_height);
  under_text.setGeometry((area.width() - REASON_WIDTH) / 2, reason_top, REASON_WIDTH, reason_height);
}

QPushButton* YModelUpdateApp::add_button(const char* name, const QFont& font, void (YModelUpdateApp::*command)(),
                                         int column) {
  auto* button = new QPushButton(app.get());
  button->setObjectName(name);
  button->setFont(font);
  button->setStyleSheet(button_style());
  QObject::connect(button, &QPushButton::clicked, button,
                   [this, command] { run_guarded([this, command] { (this->*command)(); }); });
  _grid->addWidget(button, BUTTON_DEFAULT_ROW, column, Qt::AlignCenter);
  return button;
}

void YModelUpdateApp::render_screen(AppState state) {
  const ScreenState& screen = ScreenStateDict.at(state);
  const std::string_view image = screen.ImagePath().value();
  debug_trace(image);
  show_status(QString());
  _failure_label->clear();
  // Out of the focus chain while it has nothing to say.
  _failure_label->hide();
  _next_button->setAccessibleDescription(QString());
  show_text(*_instructions_label, to_qstring(screen.Instruction()));
  _transfer_status.clear();
  _answer_awaited = false;
  if (state == AppState::UPDATING) {
    _progress->start(_appModel->update_delay());
  } else {
    _progress->hide();
  }
  fit_reason();
  show_text(*_bold_label, to_qstring(screen.Header()));
  const ButtonVisual& back = screen.BackButton();
  if (!back.Text().empty()) debug_trace(std::to_string(back.YGrid()) + " " + std::to_string(back.XGrid()));
  place_button(*_back_button, back);
  place_button(*_next_button, screen.NextButton());
  focus_next_button();
  // After the texts, so that on the first screen the picture has been
  // made meanwhile.
  _image_panel->setPixmap(picture(image, screen.ImageSize()));
  show_picture_text(*_image_panel, image);
  start_replug_hint(state);
  if (state == AppState::UPDATING) {
    _animation->start(image_resource_path(image));
  } else if (state == AppState::COMPLETED || state == AppState::FAILED) {
    _animation->stop();
  }
}

void YModelUpdateApp::place_button(QPushButton& button, const ButtonVisual& visual) {
  _grid->removeWidget(&button);
  if (visual.Text().empty()) {
    button.hide();
    return;
  }
  button.setEnabled(visual.Enable() == "enabled");
  button.setText(to_qstring(visual.Text()));
  _grid->addWidget(&button, visual.YGrid(), visual.XGrid(), Qt::AlignCenter);
  button.show();
}

// Space, Enter and Return then press Next. Where Next cannot be pressed no
// button keeps the focus, so that a key meant for Next presses nothing else:
// a screen reader is then led to what the screen is about, the transfer's
// progress or why Start cannot be pressed.
void YModelUpdateApp::focus_next_button() {
  if (!_next_button->isHidden() && _next_button->isEnabled()) {
    _next_button->setFocus(Qt::OtherFocusReason);
  } else if (!_progress->widget().isHidden()) {
    _progress->focus();
  } else if (!_failure_label->text().isEmpty()) {
    _failure_label->setFocus(Qt::OtherFocusReason);
  } else if (QWidget* focused = app->focusWidget()) {
    focused->clearFocus();
  }
}

// The status line's changes reach a screen reader as changes of its name.
void YModelUpdateApp::show_status(const QString& text) { show_text(*_status_label, text); }

void YModelUpdateApp::go_next_state() {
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
  // A second request, while the first waits for the transfer, adds nothing.
  if (std::exchange(_closing, true)) return;
  if (_appModel->transfer_running()) finish_transfer_visibly();
  // Events that the workers hand over while the model waits for them are
  // never handled.
  _events->close();
  destroy();
  // The animation's pending tick goes with the window.
  _animation.reset();
  app.reset();
}

// The transfer may take a minute to end. Meanwhile the window says why it
// stays and goes on drawing, the busy animation too, so that it is not taken
// for hung; the person's input waits unanswered and is dropped with the
// window. The transfer's events are handled as ever, so that its outcome is
// logged, and shown for a moment before the window goes.
void YModelUpdateApp::finish_transfer_visibly() {
  show_status(to_qstring(TEXT_CLOSING));
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!_appModel->transfer_running()) loop.quit();
  });
  poll.start(CLOSE_POLL);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  poll.stop();
  // The transfer's last events were handed over before it ended.
  QCoreApplication::sendPostedEvents(_events.get());
  QTimer::singleShot(_timings.outcome_shown, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void YModelUpdateApp::progress_cb(ProgressEvents event, const ProgressData& data) { _events->post(event, data); }

void YModelUpdateApp::handle_event(ProgressEvents event, const ProgressData& data) {
  const std::optional<std::string> logged = apply_event(event, data);
  if (!logged) return;
  refresh();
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
      _progress->on_bytes_sent(bytes);
      show_transfer_status(_transfer_status);
      return to_text(*fraction);
    }
    case ProgressEvents::UPDATE_STATE:
      show_transfer_status(to_text(data));
      _progress->on_file_started();
      break;
    case ProgressEvents::ABORTED:
      show_result(AppState::FAILED);
      show_failure(failure_of(std::get<TransferEnded>(data)));
      break;
    case ProgressEvents::FOUND_USB:
      if (!advance_on_port(std::get<PortFound>(data))) return std::nullopt;
      break;
    case ProgressEvents::SUCCESS:
      show_result(AppState::COMPLETED);
      show_status(QString());
      break;
  }
  return to_text(data);
}

// An answer from the remote ends the wait that the status line told of.
void YModelUpdateApp::show_transfer_status(const std::string& status) {
  const bool changed = status != _transfer_status || std::exchange(_answer_awaited, false);
  _transfer_status = status;
  if (changed) show_status(to_qstring(status));
}

// The sender waits and tries again by itself; the person is told that the
// wait goes on, so that it is not taken for hung.
void YModelUpdateApp::show_not_answering() {
  if (_appModel->State() != AppState::UPDATING) return;
  _answer_awaited = true;
  show_status(to_qstring(TEXT_NOT_ANSWERING));
  refresh();
}

bool YModelUpdateApp::advance_on_port(const PortFound& found) {
  show_status("Connecting to port:" + to_qstring(found.port));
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
  _animation->stop();
  render_screen(state);
  _appModel->change_state(state);
}

void YModelUpdateApp::show_failure(const TransferFailure& failure) {
  show_reason(failure_sentence(failure, running_firmware_owner()));
}

// A screen reader reads the reason with the button that has the focus.
void YModelUpdateApp::show_reason(const std::string& sentence) {
  const std::optional<std::filesystem::path> log = log_file_path();
  _failure_label->setText(reason_markup(sentence, log));
  // Read without the joiners that keep the path on one line.
  _failure_label->setAccessibleName(
      to_qstring(sentence + (log ? " Details: " + ymodem::utf8_text(*log) : std::string())));
  _failure_label->show();
  _next_button->setAccessibleDescription(to_qstring(sentence));
  fit_reason();
}

// Each time WELCOME is entered, so that a set that cannot be sent is told
// before the person prepares a remote; in the background, since hashing a
// large set takes a while.
void YModelUpdateApp::check_firmware() {
  if (const std::optional<std::filesystem::path> directory = firmware_directory_of(*_appModel)) {
    _firmware_check->start(*directory);
  }
}

void YModelUpdateApp::show_firmware_problem() {
  const std::optional<FirmwareSet> set = _firmware_check->take_result();
  if (!set || !set->problem) return;
  // Only where the person has not yet gone on to prepare a remote.
  if (_appModel->State() != AppState::WELCOME) return;
  show_failure(*set->problem);
  // Preparing a remote would be in vain: the set would be refused again.
  _next_button->setEnabled(false);
  focus_next_button();
  refresh();
}

// Each visit to WAIT_PORT waits afresh; leaving it stops the wait.
void YModelUpdateApp::start_replug_hint(AppState state) {
  _replug_hint->stop();
  if (state == AppState::WAIT_PORT) _replug_hint->start(_timings.replug_hint);
}

void YModelUpdateApp::show_replug_hint() {
  show_text(*_instructions_label, to_qstring(TEXT_PLUG_IN_AGAIN));
  fit_reason();
  refresh();
}

void YModelUpdateApp::refresh() {
  // Lays out, then carries out at once only the drawing that is pending,
  // without running other events: a progress fraction, which changes
  // nothing on screen, costs no repaint of the whole window.
  _grid->activate();
  QCoreApplication::sendPostedEvents(app.get(), QEvent::UpdateRequest);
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
